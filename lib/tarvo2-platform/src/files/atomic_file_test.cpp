#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::platform::files {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / (std::string("tarvo2-atomic-") + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(AtomicFile, ReplacesTheOldFileAndLeavesNoTemporary) {
  const fs::path path = folder_ / "config.json";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  ASSERT_TRUE(write_file_atomically(path, "new"));
  EXPECT_EQ(contents(path), "new");
  EXPECT_FALSE(fs::exists(folder_ / "config.json.tmp"));
}

TEST_F(AtomicFile, AFailureKeepsTheOldFileAndNamesThePath) {
  const fs::path path = folder_ / "config.json";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  // A folder where the temporary file must go: the write cannot start.
  fs::create_directories(folder_ / "config.json.tmp");
  const auto written = write_file_atomically(path, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().path, folder_ / "config.json.tmp");
  EXPECT_NE(written.error().message().find("config.json.tmp: "), std::string::npos);
  EXPECT_EQ(contents(path), "old");
}

TEST_F(AtomicFile, NewFilesNeverReplaceAnOlderOne) {
  const fs::path path = folder_ / "report.txt";
  ASSERT_TRUE(write_new_file(path, "first"));
  const auto again = write_new_file(path, "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, std::errc::file_exists);
  EXPECT_EQ(contents(path), "first");
}

}  // namespace
}  // namespace tarvo2::platform::files
