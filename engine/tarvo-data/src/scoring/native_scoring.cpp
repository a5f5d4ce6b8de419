#include "engine/tarvo-data/src/scoring/native_scoring.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <set>

namespace tarvo::data::scoring {

using tarvo2::base::Err;

namespace {

constexpr std::string_view kScorableClass = "Hash_6918469984A8C596";
constexpr std::string_view kBlockClass = "Hash_546C36B656038E04";
constexpr std::string_view kCurveClass = "Hash_349215E2E817703C";
constexpr std::string_view kEnumField = "Hash_B2383F16252DFE8E";
constexpr std::string_view kLabelField = "Hash_843613E915014627";
constexpr std::uint16_t kCurveBytes = 80;
constexpr std::uint16_t kFirstValueOffset = kScoringBlockCurves * kCurveBytes;  // 1520

ScoringCurve curve_from_words(const std::array<std::uint32_t, 20>& words) {
  ScoringCurve curve{};
  for (std::size_t i = 0; i < 16; ++i) curve[i] = std::bit_cast<float>(words[4 + i]);
  return curve;
}

// One word of a field, whatever its type.
collections::StockResult<std::uint32_t> read_untyped_word(const collections::StockCollections& set,
                                                          std::string_view name,
                                                          std::string_view field) {
  const collections::Field* found =
      TARVO2_TRY(find_stock_attribute(set, kScorableClass, name, field));
  return collections::read_stock_word(*found);
}

}  // namespace

collections::StockResult<ScoringCurve> read_native_scoring_curve(
    const collections::StockCollections& set, std::string_view field) {
  const ScoringCurve curve =
      curve_from_words(TARVO2_TRY(collections::read_stock_curve_words(set, kCurveClass, field)));
  bool valid = std::all_of(curve.begin(), curve.end(), [](float v) { return std::isfinite(v); });
  for (std::size_t i = 1; valid && i < 8; ++i) valid = curve[i] >= curve[i - 1];
  if (!valid) return Err(fmt::format("Invalid native scoring curve {}", field));
  return curve;
}

collections::StockResult<NativeScoringDefinitions> build_native_scoring_definitions(
    const collections::StockCollections& set) {
  std::set<std::string> defined;
  for (const std::string& key : collections::scorable_collection_keys(set.collections()))
    defined.insert(key);

  NativeScoringDefinitions out;
  for (std::size_t position = 0; position < kScorableTable.size(); ++position) {
    const ScorableRow& row = kScorableTable[position];
    if (!defined.contains(collections::canonical_stock_name(row.name))) continue;
    const std::uint32_t enumeration = TARVO2_TRY(read_untyped_word(set, row.name, kEnumField));
    if (enumeration != position) {
      return Err(fmt::format("Scorable {}: enum {} disagrees with QLT {}", row.name, position,
                             enumeration));
    }
    const collections::Field* label =
        TARVO2_TRY(find_stock_attribute(set, kScorableClass, row.name, kLabelField));
    if (label->type != "KX::Reflection::Text") {
      return Err(fmt::format("Invalid scorable label {}", row.name));
    }
    NativeScorable s;
    s.label = label->data;
    s.name = std::string(row.name);
    s.index = static_cast<std::uint32_t>(position);
    s.category = row.category;
    s.kind = row.kind;
    s.packed_name = pack_engine_fast_string30(row.name);
    s.integer_value = TARVO2_TRY(
        collections::read_stock_int32(set, kScorableClass, row.name, "Hash_937F62AE5C1ED284"));
    s.trick_type = TARVO2_TRY(read_untyped_word(set, row.name, "TrickType"));
    s.float_value = TARVO2_TRY(
        collections::read_stock_float(set, kScorableClass, row.name, "Hash_DC7F402E5680BA02"));
    s.word_a = TARVO2_TRY(read_untyped_word(set, row.name, "Hash_2E90BC04042A0B5A"));
    s.word_b = TARVO2_TRY(read_untyped_word(set, row.name, "Hash_D34A84B044B60CE3"));
    out.scorables.push_back(std::move(s));
  }
  if (out.scorables.empty()) {
    return Err(std::string("No native scorable definitions in owned QLT data"));
  }

  for (std::size_t i = 0; i < kScoringBlockFields.size(); ++i) {
    const std::string_view field = kScoringBlockFields[i];
    if (i < kScoringBlockCurves) {
      const auto offset = static_cast<std::uint16_t>(i * kCurveBytes);
      out.block_curves.insert_or_assign(
          offset, curve_from_words(
                      TARVO2_TRY(collections::read_stock_curve_words(set, kBlockClass, field))));
    } else {
      const auto offset =
          static_cast<std::uint16_t>(kFirstValueOffset + 4 * (i - kScoringBlockCurves));
      out.block_values.insert_or_assign(
          offset, TARVO2_TRY(collections::read_stock_float(set, kBlockClass, "default", field)));
    }
  }
  out.first_curve = TARVO2_TRY(read_native_scoring_curve(set, "Hash_59D91EAABF033A24"));
  out.second_curve = TARVO2_TRY(read_native_scoring_curve(set, "Hash_263B277F8CA17126"));
  for (std::size_t i = 0; i < kScoringSingleValueFields.size(); ++i) {
    out.values[i] = TARVO2_TRY(
        collections::read_stock_float(set, kCurveClass, "default", kScoringSingleValueFields[i]));
  }
  return out;
}

std::optional<float> evaluate_native_scoring_curve(
    const std::map<std::uint16_t, ScoringCurve>& curves, std::uint16_t offset, float x) {
  const auto it = curves.find(offset);
  if (it == curves.end()) return std::nullopt;
  const ScoringCurve& c = it->second;
  const float* xs = c.data();
  const float* ys = c.data() + 8;
  if (x < xs[0]) return ys[0];
  if (x >= xs[7]) return ys[7];
  std::size_t r = 7;
  for (std::size_t i = 1; i < 7; ++i) {
    if (x < xs[i]) {
      r = i;
      break;
    }
  }
  const float d = xs[r] - xs[r - 1];
  if (d <= 0.0f) return ys[r];
  return std::fma((ys[r] - ys[r - 1]) / d, x - xs[r - 1], ys[r - 1]);
}

}  // namespace tarvo::data::scoring
