#include "engine/tarvo-data/src/linked_assets.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

namespace tarvo::data {
namespace {

class CountingSource : public LinkedAssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::atomic<int> reads{0};

  tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read(
      std::string_view relative) override {
    ++reads;
    const auto it = files.find(relative);
    if (it == files.end()) {
      return tarvo2::base::Err(
          AssetIoError{AssetIoErrorKind::kNotFound, "no " + std::string(relative)});
    }
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

std::string text_of(const SharedBytes& bytes) {
  return std::string(bytes->begin(), bytes->end());
}

class LinkedAssets : public ::testing::Test {
 protected:
  void TearDown() override { install_linked_asset_source(nullptr); }
};

TEST_F(LinkedAssets, ParsesKeysAndRejectsBadPaths) {
  struct Case {
    std::string path;
    bool under_root;
    std::string key_or_error;
  };
  const Case cases[] = {
      {"private/stock/x.json", false, ""},
      {"__tarvo3_linked__", false, ""},
      {"__tarvo3_linked__/assets/private/stock/data/anim/OnBoard.abin", true,
       "private/stock/data/anim/OnBoard.abin"},
      {"__tarvo3_linked__//assets/private//game.json/", true, "private/game.json"},
      {"__tarvo3_linked__/assets/private/stock/a:b", false, "Invalid linked asset key"},
      {"__tarvo3_linked__/assets/private/a\\b", false, "Invalid linked asset key"},
      {"__tarvo3_linked__/assets/private/../x", false, "Invalid linked asset path"},
      {"__tarvo3_linked__/assets/./x", false, "Invalid linked asset path"},
      {"__tarvo3_linked__/assets/private/\xff", false, "Non-UTF-8 linked asset path"},
      {"__tarvo3_linked__/assets", false, "Invalid linked asset key"},
      {"__tarvo3_linked__/assets/", false, "Invalid linked asset key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto parsed = parse_linked_asset_key(c.path);
    if (c.key_or_error.empty() || c.under_root) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      EXPECT_EQ(parsed->under_root, c.under_root);
      EXPECT_EQ(parsed->key, c.key_or_error);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind, AssetIoErrorKind::kInvalidData);
      EXPECT_EQ(parsed.error().message(), c.key_or_error);
    }
  }
}

TEST_F(LinkedAssets, RecognisesTheRootExactlyOrAtTheEnd) {
  EXPECT_TRUE(is_linked_asset_root("__tarvo3_linked__/assets"));
  EXPECT_TRUE(is_linked_asset_root("__tarvo3_linked__\\assets\\"));
  EXPECT_FALSE(is_linked_asset_root("x/__tarvo3_linked__/assets"));
  EXPECT_FALSE(is_linked_asset_root("__tarvo3_linked__/assets/private"));
  EXPECT_TRUE(ends_with_linked_asset_root("/home/u/__tarvo3_linked__/assets/"));
  EXPECT_FALSE(ends_with_linked_asset_root("/home/u/assets"));
}

TEST_F(LinkedAssets, ServesTheBuiltInManifestWithoutASource) {
  EXPECT_EQ(kBuiltInGameManifest.size(), 159u);
  auto bytes = read_engine_asset_shared(join_asset_path(kLinkedAssetRoot, "private/game.json"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(text_of(*bytes), kBuiltInGameManifest);
}

TEST_F(LinkedAssets, MissingAssetsAreNotFound) {
  auto other = read_engine_asset(join_asset_path(kLinkedAssetRoot, "private/other.json"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind, AssetIoErrorKind::kNotFound);
  EXPECT_EQ(other.error().message(), "Linked Tarvo 3 asset missing: private/other.json");
  // A stock path with no source installed.
  auto stock = read_linked_asset("private/stock/a.json");
  ASSERT_FALSE(stock.has_value());
  EXPECT_EQ(stock.error().message(), "Linked Tarvo 3 asset missing: private/stock/a.json");
  EXPECT_FALSE(engine_asset_exists(join_asset_path(kLinkedAssetRoot, "private/stock/a.json")));
}

TEST_F(LinkedAssets, ReadsEachLinkedFileOnceUntilReplaced) {
  auto source = std::make_shared<CountingSource>();
  source->files["data/a.bin"] = "abc";
  EXPECT_EQ(install_linked_asset_source(source), kLinkedAssetRoot);
  const std::string path = join_asset_path(kLinkedAssetRoot, "private/stock/data/a.bin");

  auto first = read_engine_asset_shared(path);
  auto second = read_engine_asset_shared(path);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(source->reads, 1);
  auto text = read_engine_asset_text(path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "abc");
  EXPECT_EQ(source->reads, 1);

  // A failed read is not cached: it is tried again.
  EXPECT_FALSE(read_linked_asset("private/stock/none").has_value());
  EXPECT_FALSE(read_linked_asset("private/stock/none").has_value());
  EXPECT_EQ(source->reads, 3);

  // A new source brings a fresh cache; the old buffer stays valid.
  auto replacement = std::make_shared<CountingSource>();
  replacement->files["data/a.bin"] = "xyz";
  install_linked_asset_source(replacement);
  auto third = read_engine_asset_shared(path);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(text_of(*third), "xyz");
  EXPECT_EQ(text_of(*first), "abc");
}

TEST_F(LinkedAssets, ReadsHostPathsAndChecksText) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "linked_assets_host";
  std::filesystem::create_directories(dir);
  const auto good = (dir / "good.txt").string();
  const auto bad = (dir / "bad.txt").string();
  std::ofstream(good) << "hello";
  std::ofstream(bad) << "\xc3\x28";

  EXPECT_TRUE(engine_asset_exists(good));
  EXPECT_FALSE(engine_asset_exists((dir / "none").string()));
  auto text = read_engine_asset_text(good);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "hello");
  auto invalid = read_engine_asset_text(bad);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().kind, AssetIoErrorKind::kInvalidData);
  auto absent = read_engine_asset((dir / "none").string());
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().kind, AssetIoErrorKind::kNotFound);
}

}  // namespace
}  // namespace tarvo::data
