#include "engine/tarvo-data/src/scoring/native_scoring.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>

namespace tarvo::data::scoring {
namespace {

constexpr const char* kFloat = "KX::Reflection::Float";

std::string word_text(float v) {
  return fmt::format("{:08X}", std::bit_cast<std::uint32_t>(v));
}

// Four unused words, knots x, values y.
std::string curve_text(const std::array<float, 8>& x, const std::array<float, 8>& y) {
  std::string out = "00000000 00000000 00000000 00000000";
  for (float v : x) out += " " + word_text(v);
  for (float v : y) out += " " + word_text(v);
  return out;
}

collections::Collection scorable(std::string name, std::uint32_t enumeration) {
  collections::FieldMap f;
  f["Hash_B2383F16252DFE8E"] = {"KX::Reflection::UInt32", fmt::format("{:08X}", enumeration), {}};
  f["Hash_843613E915014627"] = {"KX::Reflection::Text", "Label " + name, {}};
  f["Hash_937F62AE5C1ED284"] = {"KX::Reflection::Int32", "00000007", {}};
  f["TrickType"] = {"Enum", "00000003", {}};
  f["Hash_DC7F402E5680BA02"] = {kFloat, word_text(2.5f), {}};
  f["Hash_2E90BC04042A0B5A"] = {"T", "0000000A", {}};
  f["Hash_D34A84B044B60CE3"] = {"T", "0000000B", {}};
  return {"Hash_6918469984A8C596", std::move(name), "", std::move(f), "", ""};
}

std::vector<collections::Collection> scoring_data() {
  const std::string ramp = curve_text({0, 1, 2, 3, 4, 5, 6, 7}, {0, 10, 20, 30, 40, 50, 60, 70});
  collections::FieldMap block;
  for (std::size_t i = 0; i < kScoringBlockFields.size(); ++i) {
    block[std::string(kScoringBlockFields[i])] =
        i < kScoringBlockCurves ? collections::Field{"Curve", ramp, {}}
                                : collections::Field{kFloat, word_text(static_cast<float>(i)), {}};
  }
  collections::FieldMap tuning;
  tuning["Hash_59D91EAABF033A24"] = {"Curve", ramp, {}};
  tuning["Hash_263B277F8CA17126"] = {"Curve", ramp, {}};
  for (std::size_t i = 0; i < kScoringSingleValueFields.size(); ++i) {
    tuning[std::string(kScoringSingleValueFields[i])] = {
        kFloat, word_text(0.5f * static_cast<float>(i)), {}};
  }
  std::vector<collections::Collection> list;
  list.push_back(scorable("ollie", 128));
  list.push_back(scorable("nollie", 127));
  list.push_back({"Hash_546C36B656038E04", "default", "", block, "", ""});
  list.push_back({"Hash_349215E2E817703C", "default", "", tuning, "", ""});
  return list;
}

TEST(NativeScoring, BuildsScorablesInTableOrderAndTheBlock) {
  const auto defs =
      scoring::build_native_scoring_definitions(collections::StockCollections(1, scoring_data()));
  ASSERT_TRUE(defs) << defs.error();
  ASSERT_EQ(defs->scorables.size(), 2u);
  const NativeScorable& nollie = defs->scorables[0];
  EXPECT_EQ(nollie.name, "nollie");
  EXPECT_EQ(nollie.index, 127u);
  EXPECT_EQ(nollie.category, 4u);
  EXPECT_EQ(nollie.kind, 1u);
  EXPECT_EQ(nollie.label, "Label nollie");
  EXPECT_EQ(nollie.integer_value, 7u);
  EXPECT_EQ(nollie.trick_type, 3u);
  EXPECT_EQ(nollie.float_value, 2.5f);
  EXPECT_EQ(nollie.word_b, 11u);
  EXPECT_EQ(nollie.packed_name, pack_engine_fast_string30("NOLLIE"));
  EXPECT_EQ(defs->scorables[1].index, 128u);
  EXPECT_EQ(defs->block_curves.size(), 19u);
  EXPECT_EQ(defs->block_curves.rbegin()->first, 1440u);
  EXPECT_EQ(defs->block_values.size(), 43u);
  EXPECT_EQ(defs->block_values.begin()->first, 1520u);
  EXPECT_EQ(defs->block_values.rbegin()->first, 1688u);
  EXPECT_EQ(defs->block_values.at(1688), 61.0f);
  EXPECT_EQ(defs->values[13], 6.5f);
}

TEST(NativeScoring, Failures) {
  auto with = [](auto change) {
    std::vector<collections::Collection> list = scoring_data();
    change(list);
    return scoring::build_native_scoring_definitions(
               collections::StockCollections(1, std::move(list)))
        .error();
  };
  EXPECT_EQ(with([](auto& l) { l[0].fields["Hash_B2383F16252DFE8E"].data = "00000005"; }),
            "Scorable ollie: enum 128 disagrees with QLT 5");
  EXPECT_EQ(
      with([](auto& l) { l[1].fields["Hash_843613E915014627"].type = "KX::Reflection::Int32"; }),
      "Invalid scorable label nollie");
  EXPECT_EQ(with([](auto& l) { l.erase(l.begin(), l.begin() + 2); }),
            "No native scorable definitions in owned QLT data");
  EXPECT_EQ(with([](auto& l) {
              l[3].fields["Hash_263B277F8CA17126"].data =
                  curve_text({0, 1, 2, 4, 3, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0});
            }),
            "Invalid native scoring curve Hash_263B277F8CA17126");
  EXPECT_EQ(with([](auto& l) { l[0].fields.erase("TrickType"); }),
            "Missing stock field Hash_6918469984A8C596/ollie/TrickType");
}

TEST(NativeScoring, CurveEvaluation) {
  std::map<std::uint16_t, ScoringCurve> curves;
  curves[80] = {0, 1, 2, 2, 4, 5, 6, 7, 0, 10, 20, 25, 40, 50, 60, 70};
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 0, 1.0f), std::nullopt);
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 80, -1.0f), 0.0f);
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 80, 7.0f), 70.0f);
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 80, 0.5f), 5.0f);
  // At a repeated knot the later knot's value holds.
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 80, 2.0f), 25.0f);
  EXPECT_EQ(evaluate_native_scoring_curve(curves, 80, 3.0f), 32.5f);
}

}  // namespace
}  // namespace tarvo::data::scoring
