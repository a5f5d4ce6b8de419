#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "engine/tarvo-data/src/linked_assets.hpp"
#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::physics_skeleton {
namespace {

using namespace tarvo::data::testing;

const std::string kIdentity(64, 'c');

struct BoneSpec {
  std::string name;
  std::map<std::size_t, std::uint32_t> words;  // word index -> value
};

Bytes physics_payload(const std::vector<BoneSpec>& bones) {
  Bytes out;
  out.u32(static_cast<std::uint32_t>(bones.size())).zeros(12);
  for (const BoneSpec& bone : bones) {
    Bytes b;
    for (std::size_t w = 0; w < 23; ++w) b.u32(bone.words.count(w) ? bone.words.at(w) : 0);
    b.name(bone.name, 5);
    out.append(b);
  }
  return out;
}

std::vector<std::uint8_t> bank_with(
    const std::vector<std::pair<std::string, std::vector<BoneSpec>>>& skeletons) {
  AbinWriter w;
  w.add(42, "OTHER", Bytes{}.zeros(16));
  for (const auto& [name, bones] : skeletons) w.add(5, name, physics_payload(bones));
  return w.finish();
}

class OnBoardSource : public LinkedAssetSource {
 public:
  std::vector<std::uint8_t> bank;
  tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read(
      std::string_view relative) override {
    if (relative != "data/anim/OnBoard.abin") {
      return tarvo2::base::Err(AssetIoError{AssetIoErrorKind::kNotFound, "absent"});
    }
    return bank;
  }
};

class StockPhysicsSkeleton : public ::testing::Test {
 protected:
  void TearDown() override { install_linked_asset_source(nullptr); }

  tarvo2::base::Result<PhysicsSkeleton, std::string> load_linked(
      std::vector<std::uint8_t> bank, std::string_view name = "PHYS_TPOSE") {
    auto source = std::make_shared<OnBoardSource>();
    source->bank = std::move(bank);
    const std::string root = install_linked_asset_source(source);
    return load_stock_onboard_bank(join_asset_path(root, "private/stock/physics-skeletons.json"),
                                   kIdentity, name);
  }
};

TEST_F(StockPhysicsSkeleton, ConvertsTheLinkedBank) {
  const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
  auto skeleton = load_linked(
      bank_with({{"PHYS_TPOSE", {{"ROOT", {{8, two}, {15, two}}}, {"SPINE", {}}}}}), "phys_tpose");
  ASSERT_TRUE(skeleton.has_value()) << skeleton.error();
  EXPECT_EQ(skeleton->name, "PHYS_TPOSE");
  EXPECT_EQ(skeleton->source_offset, 48u + 64u);
  ASSERT_EQ(skeleton->bones.size(), 2u);
  EXPECT_EQ(skeleton->bones[1].source_offset, 48u + 64u + 64u + 112u);
  EXPECT_EQ(bone_words_8_to_10(skeleton->bones[0])[0], 2.0f);
  EXPECT_EQ(bone_words_12_to_15(skeleton->bones[0])[3], 2.0f);
  EXPECT_EQ(bone_words_16_to_18(skeleton->bones[0])[2], 0.0f);
}

TEST_F(StockPhysicsSkeleton, ChecksTheChosenSkeleton) {
  const std::uint32_t nan = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
  std::vector<BoneSpec> too_many(256, BoneSpec{});
  for (std::size_t i = 0; i < too_many.size(); ++i) too_many[i].name = "B" + std::to_string(i);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<BoneSpec>>> skeletons;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"nan in word 11 is not checked", {{"PHYS_TPOSE", {{"A", {{11, nan}}}}}}, ""},
      {"nan in word 12",
       {{"PHYS_TPOSE", {{"A", {}}, {"B", {{12, nan}}}}}},
       "Invalid or repeated stock physics bone B"},
      {"repeated bone",
       {{"PHYS_TPOSE", {{"ROOT", {}}, {"ROOT", {}}}}},
       "Invalid or repeated stock physics bone ROOT"},
      {"no bones", {{"PHYS_TPOSE", {}}}, "Invalid stock physical bone count"},
      {"256 bones", {{"PHYS_TPOSE", too_many}}, "Invalid stock physical bone count"},
      {"absent", {{"OTHER", {{"A", {}}}}}, "Required stock physics skeleton PHYS_TPOSE is absent"},
      {"duplicate skeletons",
       {{"PHYS_TPOSE", {{"A", {}}}}, {"PHYS_TPOSE", {{"A", {}}}}},
       "Converted physics skeleton has unresolved duplicate names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = load_linked(bank_with(c.skeletons));
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error();
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), c.error);
    }
  }
}

TEST_F(StockPhysicsSkeleton, ConversionFailures) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bank;
    std::string error;
  };
  auto patched = [](std::vector<std::uint8_t> bank, std::size_t at, std::uint32_t value) {
    Bytes b{std::move(bank)};
    b.set_u32(at, value);
    return b.data;
  };
  const auto good = bank_with({{"PHYS_TPOSE", {{"A", {}}}}});
  AbinWriter empty;
  auto long_bones = bank_with({{"PHYS_TPOSE", {{"A", {}}}}});
  const Case cases[] = {
      {"short", {0, 0}, "Truncated animation bank at 0x0"},
      {"shorter than the format word", {0, 0, 0, 48, 0}, "Truncated animation bank at 0x4"},
      {"format", patched(good, 4, 2), "Invalid animation bank"},
      {"total past the file", patched(good, 0, static_cast<std::uint32_t>(good.size() + 16)),
       "Invalid animation bank"},
      {"record of 40", patched(good, 48, 40), "Invalid ABIN record"},
      {"record of 56", patched(good, 48, 56), "Invalid ABIN record"},
      {"no skeletons", empty.finish(), "No physics skeletons in animation bank"},
      {"bones past the file", patched(good, 112 + 48, 2), "Truncated physics skeleton record"},
      {"bone name digit", patched(good, 112 + 64 + 92, 0xFFFFFFFF), "Invalid FastString digit"},
      {"skeleton name padding", patched(good, 112 + 16, 1), "Invalid FastString padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto converted = convert_physics_skeleton_bank(c.bank, kIdentity);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error(), c.error);
  }
  // Bones may run past their record as long as they stay in the file; a
  // record ending exactly at the total size is accepted.
  Bytes extended{good};
  extended.zeros(112);
  extended.set_u32(112 + 48, 2);
  auto past_record = convert_physics_skeleton_bank(extended.data, kIdentity);
  ASSERT_TRUE(past_record.has_value()) << past_record.error();
  EXPECT_EQ(past_record->skeletons[0].bones.size(), 2u);
  EXPECT_EQ(past_record->source_sha256, kIdentity);

  // Padding ends only its own word.
  EXPECT_EQ(decode_bank_name(Bytes{}.u32(0).u32(0x357C0B58).data, 0, 2).value(), "ABC");
}

TEST_F(StockPhysicsSkeleton, ReadsTheDocumentOutsideTheLinkedRoot) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "physics_doc/private/stock";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "physics-skeletons.json").string();
  std::string words = "[";
  for (int i = 0; i < 28; ++i) words += (i ? ",0" : "0");
  words += "]";
  auto write = [&](std::string_view version, std::string_view digest) {
    std::ofstream(path) << fmt::format(
        R"({{"version":{},"source_sha256":"{}","skeletons":[{{"name":"PHYS_TPOSE","source_offset":64,"bones":[{{"name":"ROOT","source_offset":128,"words":{}}},{{"name":"Root","source_offset":240,"words":{}}}]}}]}})",
        version, digest, words, words);
  };
  write("1", kIdentity);
  auto loaded = load_stock_onboard_bank(path, kIdentity, "PHYS_TPOSE");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->bones.size(), 2u);  // "ROOT" and "Root" differ
  EXPECT_EQ(loaded->bones[1].source_offset, 240u);

  for (auto [version, digest] :
       {std::pair<std::string, std::string>{"2", kIdentity}, {"1", std::string(64, 'C')}}) {
    write(version, digest);
    EXPECT_EQ(load_stock_onboard_bank(path, kIdentity, "PHYS_TPOSE").error(),
              "Physics skeleton bank identity or format differs from animation data");
  }
  auto missing = load_stock_onboard_bank("/nonexistent/private/stock/x.json", kIdentity, "P");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("/nonexistent/private/stock/x.json: "))
      << missing.error();
}

}  // namespace
}  // namespace tarvo::data::physics_skeleton
