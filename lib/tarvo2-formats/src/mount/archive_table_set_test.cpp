#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::mount {
namespace {

using namespace testing;  // NOLINT: fixture writers
using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class ArchiveTableSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_.push_archive_table(mounted_qar(
        "base0.qar", {raw_entry("Data\\Shared.txt", "base0"),
                      raw_entry("data\\only0.txt", "0"),
                      {"data\\broken.bin", {0x10, 0xFB, 0, 0, 9, 0xFC}, 0, std::nullopt},
                      packed_entry("data\\packed.txt", "fifteen bytes!!")}));
    set_.push_archive_table(mounted_qar(
        "base1.qar",
        {raw_entry("data\\shared.txt", "base1"), raw_entry("data\\hashed.txt", "hashed"),
         raw_entry("data\\broken.bin", "fine here"),
         raw_entry("data\\raw15.txt", "fifteen bytes!!")},
        QarLayout::kQos4));
    dlc_ = set_.mount_archive(mounted_qar(
        "dlc.qar", {raw_entry("data\\shared.txt", "runtime"), raw_entry("data\\dlc.txt", "dlc")},
        QarLayout::kKq));
    write_file(root_.file("loose/data/shared.txt"), bytes_of("loose"));
    write_file(root_.file("loose/Sub/Loose.TXT"), bytes_of("fifteen bytes!!"));
    write_file(root_.file("secret.txt"), bytes_of("outside"));
    set_.set_loose_file_root(root_.file("loose"));
    set_.install_replacement_file("Data\\Replaced.txt", bytes_of("fifteen bytes!!"));
  }

  ScratchDir root_;
  ArchiveTableSet set_;
  std::shared_ptr<const qar::MountedArchive> dlc_;
};

TEST_F(ArchiveTableSetTest, ReadsFromTheFirstSourceInSearchOrder) {
  const std::pair<const char*, const char*> found[] = {
      {"data/replaced.TXT", "fifteen bytes!!"},  // replacement files first, case folded
      {"data/shared.txt", "base0"},              // the first base archive, name case folded
      {"data\\hashed.txt", "hashed"},
      {"data\\dlc.txt", "dlc"},              // run-time archives after the base ones
      {"sub/loose.txt", "fifteen bytes!!"},  // loose root, host letter case ignored
  };
  for (const auto& [path, expected] : found) {
    auto read = set_.read_game_file(path);
    ASSERT_TRUE(read.ok()) << path << ": " << read.error().message();
    EXPECT_EQ(text(*read), expected) << path;
    EXPECT_TRUE(set_.game_file_exists(path)) << path;
  }
  const std::pair<const char*, const char*> missing[] = {
      {"DATA\\hashed.txt", "DATA\\hashed.txt"},  // hash keys take the bytes as they are
      {"data/none/x.bin", "data\\none\\x.bin"},
      {"..\\secret.txt", "..\\secret.txt"},  // never outside the loose root
      {"/secret.txt", "\\secret.txt"},
  };
  for (const auto& [path, shown] : missing) {
    auto read = set_.read_game_file(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().message(), std::string("QAR entry not found: ") + shown);
    EXPECT_FALSE(set_.game_file_exists(path)) << path;
  }
}

TEST_F(ArchiveTableSetTest, AFailedReadDoesNotFallThroughToLaterArchives) {
  auto read = set_.read_game_file("data\\broken.bin");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(),
            "invalid Vlorex stream: SizeMismatch { declared: 9, actual: 0 }");
}

TEST_F(ArchiveTableSetTest, RangeReadsOfEverySource) {
  struct Case {
    const char* path;
    std::uint64_t start, end;
    std::string result;  // the bytes, or the error text
    qar::StorageKind kind = qar::StorageKind::kRaw;
  };
  const Case cases[] = {
      {"data\\raw15.txt", 0, 0, "", qar::StorageKind::kRaw},
      {"data\\packed.txt", 0, 0, "", qar::StorageKind::kPacked},
      {"data\\packed.txt", 8, 13, "bytes", qar::StorageKind::kPacked},
      {"sub\\loose.txt", 1, 4, "ift"},
      {"data\\replaced.txt", 8, 15, "bytes!!"},
  };
  for (const auto& c : cases) {
    auto range = set_.read_game_file_range(c.path, c.start, c.end);
    ASSERT_TRUE(range.ok()) << c.path << ": " << range.error().message();
    EXPECT_EQ(text(range->bytes), c.result) << c.path;
    EXPECT_EQ(range->logical_length, 15u) << c.path;
    EXPECT_EQ(range->kind, c.kind) << c.path;
  }
  for (const char* path :
       {"data\\raw15.txt", "data\\packed.txt", "sub\\loose.txt", "data\\replaced.txt"}) {
    EXPECT_EQ(set_.read_game_file_range(path, 10, 20).error().message(),
              "QAR logical range 10..20 is outside 15 bytes")
        << path;
    EXPECT_EQ(set_.read_game_file_range(path, 20, 10).error().message(),
              "QAR logical range is reversed: 20..10")
        << path;
  }
  EXPECT_EQ(set_.read_game_file_range("data/none", 0, 0).error().message(),
            "QAR entry not found: data\\none");
}

TEST_F(ArchiveTableSetTest, RunTimeArchivesMountAndUnmountByIdentity) {
  ArchiveTableSet fresh;
  fresh.push_archive_table(mounted_qar("b.qar", {raw_entry("x", "x")}));
  EXPECT_TRUE(fresh.list_mounted_archives().empty());

  const auto first = set_.list_mounted_archives();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], dlc_);
  const auto twin =
      set_.mount_archive(mounted_qar("dlc.qar", {raw_entry("data\\dlc.txt", "twin")}));

  set_.unmount_archive(std::make_shared<const qar::MountedArchive>(*dlc_));  // equal, not the same
  EXPECT_EQ(set_.list_mounted_archives().size(), 2u);
  set_.unmount_archive(dlc_);
  EXPECT_EQ(set_.list_mounted_archives(), (std::vector{twin}));
  EXPECT_EQ(text(*set_.read_game_file("data\\dlc.txt")), "twin");
  // A reference taken earlier keeps the unmounted archive readable.
  EXPECT_EQ(text(*qar::read_archive_entry(*first[0], "data\\dlc.txt")), "dlc");
}

TEST_F(ArchiveTableSetTest, ReadsStayConsistentWhileArchivesComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        auto read = set_.read_game_file("data\\shared.txt");
        if (!read || text(*read) != "base0") ++bad;
        auto extra = set_.read_game_file("data\\extra.txt");
        if (extra && text(*extra) != "extra") ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    auto extra =
        set_.mount_archive(mounted_qar("extra.qar", {raw_entry("data\\extra.txt", "extra")}));
    set_.unmount_archive(extra);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(ArchiveTableSetTest, ListsLooseFoldersInFoldedNameOrder) {
  write_file(root_.file("loose/ui/b.xml"), bytes_of("b"));
  write_file(root_.file("loose/ui/A.xml"), bytes_of("a"));
  write_file(root_.file("loose/ui/c/z.bin"), bytes_of("z"));
  write_file(root_.file("loose/ui/D.bin"), bytes_of("d"));
  EXPECT_EQ(set_.list_game_folder("ui/"),
            (std::vector<std::string>{"ui\\A.xml", "ui\\b.xml", "ui\\c\\z.bin", "ui\\D.bin"}));
  // The folder's game path is kept as asked; the host folder is found ignoring case.
  EXPECT_EQ(set_.list_game_folder("UI").front(), "UI\\A.xml");
  EXPECT_TRUE(set_.list_game_folder("..").empty());
  EXPECT_TRUE(new_archive_table_set().list_game_folder("ui").empty());
}

TEST_F(ArchiveTableSetTest, ReplacementFileUnderAnEquivalentPathReplacesTheEarlierOne) {
  set_.install_replacement_file("data/REPLACED.txt", bytes_of("second"));
  for (const char* path : {"Data\\Replaced.txt", "data/replaced.txt"}) {
    auto read = set_.read_game_file(path);
    ASSERT_TRUE(read.ok()) << path << ": " << read.error().message();
    EXPECT_EQ(text(*read), "second") << path;
  }
  // A replacement file still comes before every archive.
  set_.install_replacement_file("DATA/Shared.TXT", bytes_of("replaced"));
  EXPECT_EQ(text(set_.read_game_file("data\\shared.txt").value()), "replaced");
}

}  // namespace
}  // namespace tarvo2::formats::mount