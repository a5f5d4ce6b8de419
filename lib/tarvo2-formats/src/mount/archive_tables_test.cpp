#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"

namespace tarvo2::formats {
namespace {

using namespace testing;  // NOLINT: fixture writers

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(ArchiveTables, MountsAllTwentyInListOrderWhateverTheirLetterCase) {
  for (const bool mixed_case : {false, true}) {
    TempFolder root;
    GameFolderOptions options;
    options.mixed_case_names = mixed_case;
    options.extra[1] = {raw_entry("shared\\both.bin", "miscboot")};
    options.extra[11] = {raw_entry("shared\\both.bin", "miscload")};
    const auto written = write_game_folder(root.path(), options);

    auto set = open_archive_tables(root.path().string());
    ASSERT_TRUE(set.ok()) << set.error().message();
    ASSERT_EQ(set->base_archives().size(), 20u);
    for (unsigned p = 0; p < 20; ++p) {
      EXPECT_EQ(set->base_archives()[p].path(), written.at(p).string());
      // Each archive's own file; the sidecar rows have broken tables of their
      // own, so these reads also show that their `.qh` tables were used.
      auto only = set->read_game_file("tarvo2\\only_" + std::to_string(p) + ".txt");
      ASSERT_TRUE(only.ok()) << p << ": " << only.error().message();
      EXPECT_EQ(text(*only), std::to_string(p));
    }
    EXPECT_EQ(text(*set->read_game_file("tarvo2\\archive.txt")), "data\\qar\\render.qar");
    EXPECT_EQ(text(*set->read_game_file("shared/both.bin")), "miscboot");
    EXPECT_FALSE(set->loose_file_root().has_value());
    EXPECT_TRUE(set->list_mounted_archives().empty());
  }
}

TEST(ArchiveTables, MissingArchivesAreSkipped) {
  TempFolder root;
  GameFolderOptions options;
  for (unsigned p = 0; p < 20; ++p) {
    if (p != 3) options.omit.insert(p);
  }
  write_game_folder(root.path(), options);
  auto set = open_archive_tables(root.path().string());
  ASSERT_TRUE(set.ok()) << set.error().message();
  ASSERT_EQ(set->base_archives().size(), 1u);
  EXPECT_EQ(text(*set->read_game_file("tarvo2\\archive.txt")), "data\\db\\db.qar");
}

TEST(ArchiveTables, FailsWithoutArchivesOrWithOneBrokenArchive) {
  TempFolder empty;
  auto none = open_archive_tables(empty.path().string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(),
            "no Tarvo 2 archive tables were available under TARVO2_GAME_ROOT");

  TempFolder root;
  GameFolderOptions options;
  options.sidecars = false;
  const auto written = write_game_folder(root.path(), options);
  std::filesystem::resize_file(written.at(13), 30);  // anim.qar cut inside its table
  auto broken = open_archive_tables(root.path().string());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), written.at(13).string() + ": failed to fill whole buffer");
}

TEST(ArchiveTables, RowPathsJoinTheRootIgnoringCase) {
  TempFolder root;
  GameFolderOptions options;
  options.mixed_case_names = true;
  write_game_folder(root.path(), options);
  EXPECT_EQ(archive_table_path(kArchiveTableRows[0], root.path().string()),
            (root.path() / "DATA" / "qar" / "RENDER.QAR").string());
  // Rows that do not exist still get a path, spelt as the list has it.
  TempFolder empty;
  EXPECT_EQ(archive_table_path(kArchiveTableRows[3], empty.path().string()),
            (empty.path() / "data" / "db" / "db.qar").string());
}

}  // namespace
}  // namespace tarvo2::formats
