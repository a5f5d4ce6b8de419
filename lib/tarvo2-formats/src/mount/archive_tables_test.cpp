#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::mount {
namespace {

using namespace testing;  // NOLINT: fixture writers

std::string text(const std::vector<std::uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

TEST(ArchiveTables, MountsAllTwentyInListOrderWhateverTheirLetterCase) {
  for (const bool mixed_case : {false, true}) {
    ScratchDir root;
    GameFolderOptions options;
    options.mixed_case_names = mixed_case;
    options.extra[1] = {raw_entry("shared\\both.bin", "miscboot")};
    options.extra[11] = {raw_entry("shared\\both.bin", "miscload")};
    const auto written = write_game_folder(root.path(), options);

    auto set = open_archive_tables(root.path());
    ASSERT_TRUE(set.ok()) << set.error().message();
    ASSERT_EQ(set->base_archives().size(), 20u);
    for (unsigned p = 0; p < 20; ++p) {
      EXPECT_EQ(set->base_archives()[p].path(), written.at(p));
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
  ScratchDir root;
  GameFolderOptions options;
  for (unsigned p = 0; p < 20; ++p) {
    if (p != 3) options.omit.insert(p);
  }
  write_game_folder(root.path(), options);
  auto set = open_archive_tables(root.path());
  ASSERT_TRUE(set.ok()) << set.error().message();
  ASSERT_EQ(set->base_archives().size(), 1u);
  EXPECT_EQ(text(*set->read_game_file("tarvo2\\archive.txt")), "data\\db\\db.qar");
}

TEST(ArchiveTables, FailsWithoutArchivesOrWithOneBrokenArchive) {
  ScratchDir empty;
  auto none = open_archive_tables(empty.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(),
            "no Tarvo 2 archive tables were available under TARVO2_GAME_ROOT");

  ScratchDir root;
  GameFolderOptions options;
  options.sidecars = false;
  const auto written = write_game_folder(root.path(), options);
  std::filesystem::resize_file(written.at(13), 30);  // anim.qar cut inside its table
  auto broken = open_archive_tables(root.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), written.at(13) + ": failed to fill whole buffer");
}

TEST(ArchiveTables, RowPathsJoinTheRootIgnoringCase) {
  ScratchDir root;
  GameFolderOptions options;
  options.mixed_case_names = true;
  write_game_folder(root.path(), options);
  EXPECT_EQ(archive_table_path(kArchiveTableRows[0], root.path()),
            root.file("DATA/qar/RENDER.QAR"));
  // Rows that do not exist still get a path, spelt as the list has it.
  ScratchDir empty;
  EXPECT_EQ(archive_table_path(kArchiveTableRows[3], empty.path()), empty.file("data/db/db.qar"));
}

TEST(ArchiveTables, MountsFromADiscImageLikeAFolder) {
  const WrittenQar render = write_qar(
      std::vector{raw_entry("shaders\\sky.bin", "sky shader bytes")}, {QarLayout::kNamed});
  WrittenQar scene =
      write_qar(std::vector{packed_entry("scene\\city.xml", "<city>...</city>")}, {QarLayout::kKq});
  const std::string scene_table(
      scene.bytes.begin(), scene.bytes.begin() + static_cast<std::ptrdiff_t>(scene.table_length));
  std::fill(scene.bytes.begin(), scene.bytes.begin() + 4,
            std::uint8_t{0});  // only the sidecar is good
  const WrittenQar db = write_qar(std::vector{raw_entry("data\\db\\skater.bin", "skater database")},
                                  {QarLayout::kQos4});

  ScratchDir dir;
  write_xdvdfs_image(
      dir.file("Game.ISO"),
      {XdvdfsItem::file("default.xex", "XEX2"),
       XdvdfsItem::dir("DATA",
                       {XdvdfsItem::dir("QAR", {XdvdfsItem::file("Render.qar", text(render.bytes)),
                                                XdvdfsItem::file("SCENE.QAR", text(scene.bytes)),
                                                XdvdfsItem::file("scene.qh", scene_table)}),
                        XdvdfsItem::dir("db", {XdvdfsItem::file("DB.qar", text(db.bytes))})})});

  auto set = open_archive_tables(dir.file("Game.ISO"));
  ASSERT_TRUE(set.ok()) << set.error().message();
  ASSERT_EQ(set->base_archives().size(), 3u);
  EXPECT_EQ(text(*set->read_game_file("shaders/sky.bin")), "sky shader bytes");
  EXPECT_EQ(text(*set->read_game_file("scene\\city.xml")), "<city>...</city>");
  auto range = set->read_game_file_range("data\\db\\skater.bin", 7, 15);
  ASSERT_TRUE(range.ok()) << range.error().message();
  EXPECT_EQ(text(range->bytes), "database");
  EXPECT_EQ(range->logical_length, 15u);
}

}  // namespace
}  // namespace tarvo2::formats::mount