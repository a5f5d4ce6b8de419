#include "engine/tarvo-data/src/quelt/load_stock_collections.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/tarvo-data/testing/quelt_writer.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo::data::quelt {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class MapSource : public LinkedAssetSource {
 public:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::vector<std::string> reads;

  tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read(
      std::string_view relative) override {
    reads.emplace_back(relative);
    const auto it = files.find(relative);
    if (it == files.end()) {
      return tarvo2::base::Err(AssetIoError{AssetIoErrorKind::kNotFound, "not here"});
    }
    return it->second;
  }
};

class LoadStockCollections : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process and test: the tests run in parallel processes, and a
    // time-based seed can be the same for two of them started together.
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("stock-collections-{}-{}", tarvo2::platform::process::current_process_id(),
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "private/stock");
  }
  void TearDown() override {
    install_linked_asset_source(nullptr);
    std::filesystem::remove_all(root_);
  }
  void write_document(std::string_view text) {
    std::ofstream(root_ / "private/stock/skater-collections.json") << text;
  }
  collections::StockResult<collections::StockCollections> load() {
    return load_stock_collections(root_.string());
  }

  std::filesystem::path root_;
};

std::string collection(std::string_view class_name, std::string_view key) {
  return fmt::format(
      R"({{"class":"{}","key":"{}","parent":"","fields":{{}},"source":"","sha256":""}})",
      class_name, key);
}

TEST_F(LoadStockCollections, ReadsTheDocumentUnderAHostRoot) {
  write_document(fmt::format(R"({{"version":1,"collections":[{},{}]}})", collection("A", "k"),
                             collection("B", "k")));
  const auto set = load();
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->version(), 1u);
  EXPECT_EQ(set->collections().size(), 2u);

  write_document(R"({"version":1,"collections":[]})");
  ASSERT_TRUE(load());
}

TEST_F(LoadStockCollections, DocumentFailures) {
  write_document(fmt::format(R"({{"version":2,"collections":[{}]}})", collection("A", "k")));
  EXPECT_EQ(load().error(), "Unsupported skater collections version 2");

  const std::string hashed = collections::canonical_stock_name("k");
  write_document(fmt::format(R"({{"version":1,"collections":[{},{}]}})", collection("A", "k"),
                             collection("A", hashed)));
  EXPECT_EQ(load().error(), "Duplicate collection A/" + hashed);

  write_document(R"({"version":1})");
  EXPECT_THAT(load().error(), StartsWith("missing field `collections` at line 1"));

  std::filesystem::remove(root_ / "private/stock/skater-collections.json");
  EXPECT_THAT(load().error(),
              StartsWith((root_ / "private/stock/skater-collections.json").string() + ": "));
}

TEST_F(LoadStockCollections, ConvertsTheLinkedDatabases) {
  testing::QueltDatabaseWriter w;
  w.add_class("Skater", {{"Speed", "KX::Reflection::Float"}});
  w.add_collection("pro", "Skater", "", {{"Speed", 0x3F800000}});
  const testing::QueltFiles files = w.build();
  auto source = std::make_shared<MapSource>();
  source->files["data/db/skaterschema.qlt"] = files.schema_qlt;
  source->files["data/db/skatercollections.qlt"] = files.collections_qlt;
  source->files["data/db/skatercollections.bin"] = files.collections_bin;
  const std::string root = install_linked_asset_source(source);

  // The schema's data file is missing: the load stops there.
  const auto missing = quelt::load_stock_collections(root);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            join_asset_path(root, "private/stock/data/db/skaterschema.bin") + ": not here");
  EXPECT_EQ(source->reads.size(), 2u);

  source->files["data/db/skaterschema.bin"] = files.schema_bin;
  install_linked_asset_source(source);
  const auto set = load_stock_collections(root);
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->collections().size(), 1u);
  EXPECT_EQ(set->collections()[0].key, "pro");
  EXPECT_EQ(collections::read_stock_float(*set, "Skater", "pro", "Speed").value(), 1.0f);
}

}  // namespace
}  // namespace tarvo::data::quelt
