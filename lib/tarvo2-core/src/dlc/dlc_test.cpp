#include "lib/tarvo2-core/src/dlc/dlc.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_content_names.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_pack.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_scan.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_strings.hpp"
#include "lib/tarvo2-core/src/dlc/unlock_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"
#include "lib/tarvo2-formats/testing/localization_writer.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-formats/testing/stfs_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::core::dlc {
namespace {

using formats::mount::ArchiveTableSet;
using formats::qar::MountedArchive;
using formats::testing::bytes_of;
using formats::testing::QarFixtureEntry;
using formats::testing::QarLayout;
using formats::testing::raw_entry;
using formats::testing::ScratchDir;
using formats::testing::StfsWriterFile;
using formats::testing::StfsWriterPackage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes qar(std::vector<QarFixtureEntry> entries, QarLayout layout = QarLayout::kNamed) {
  formats::testing::QarWriterOptions options;
  options.layout = layout;
  return formats::testing::write_qar(entries, options).bytes;
}

// An archive holding each name, with the name as its content.
Bytes qar_of_names(std::initializer_list<const char*> names) {
  std::vector<QarFixtureEntry> entries;
  for (const char* name : names) entries.push_back(raw_entry(name, name));
  return qar(std::move(entries));
}

MountedArchive memory_archive(Bytes bytes) {
  auto archive =
      formats::qar::open_archive(formats::testing::memory_source("memory.qar", std::move(bytes)));
  if (!archive) throw std::runtime_error(archive.error().message());
  return std::move(*archive);
}

StfsWriterFile package_file(std::string name, Bytes data, std::int16_t parent = -1) {
  StfsWriterFile file;
  file.name = std::move(name);
  file.data = std::move(data);
  file.parent = parent;
  return file;
}

StfsWriterPackage game_package(std::vector<StfsWriterFile> files) {
  StfsWriterPackage package;
  package.title_id = kGameTitleId;
  package.content_type = kDlcContentType;
  package.files = std::move(files);
  return package;
}

std::string write_package(const ScratchDir& dir, std::string_view name,
                          const StfsWriterPackage& package) {
  const std::string path = dir.file(name);
  formats::testing::write_bytes_file(path, formats::testing::build_stfs_package(package));
  return path;
}

TEST(DlcLinkError, Texts) {
  EXPECT_EQ(DlcLinkError::unreadable("x: gone").message(), "cannot be read (x: gone)");
  EXPECT_EQ(DlcLinkError::not_this_game().message(), "is not Tarvo 2 downloadable content");
  EXPECT_EQ(DlcLinkError::not_dlc_file().message(), "is not a Tarvo 2 downloadable content file");
}

TEST(DlcNames, ContentNamesMarkPackArchives) {
  const std::pair<const char*, bool> cases[] = {
      {"data\\unlocks\\x.unlock", true},
      {"DATA/UNLOCKS/Retrofit.UNLOCK", true},
      {"data\\db\\dlc_x.qlt", true},
      {"data\\db\\.qlt", true},
      {"data\\content\\world\\stream\\", true},  // 26 characters
      {"data\\content\\world\\strea", false},
      {"data\\qar\\render.qar", false},
      {"data\\unlocks\\x.txt", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_dlc_content_name(name), expected) << name;
}

TEST(DlcNames, ScansTakeFilesLyingDirectlyInTheirFolder) {
  struct Case {
    const char* name;
    bool database, subtitles, language;
  };
  const Case cases[] = {
      {"data\\db\\dlc_x.qlt", true, false, false},
      {"DATA/DB/DLC_X.QLT", true, false, false},
      {"data\\db\\sub\\x.qlt", false, false, false},
      {"data\\db\\.qlt", true, false, false},
      {"data\\db\\qlt", false, false, false},
      {"data\\fe\\subtitles\\dlc1.qar", false, true, false},
      {"data\\fe\\languages\\english\\dlc1.bin", false, false, true},
      {"DATA\\FE\\LANGUAGES\\ENGLISH\\DLC1HISTOGRAM.BIN", false, false, true},
      {"data\\fe\\languages\\english\\extra.bin", false, false, false},
      {"data\\fe\\languages\\french\\dlc1.bin", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_dlc_database_name(c.name), c.database) << c.name;
    EXPECT_EQ(is_dlc_subtitle_archive_name(c.name), c.subtitles) << c.name;
    EXPECT_EQ(is_dlc_language_file_name(c.name), c.language) << c.name;
  }
}

TEST(DlcPacks, IdentifiedByMarkerNameInTableOrder) {
  const std::vector<MountedArchive> retrofit = {
      memory_archive(qar_of_names({"data/UNLOCKS/RETROFIT.unlock"}))};
  ASSERT_NE(identify_dlc_pack(retrofit), nullptr);
  EXPECT_EQ(identify_dlc_pack(retrofit)->title, "Retrofit Pack");

  // The pack table's order decides, not the archives'.
  const std::vector<MountedArchive> both = {
      memory_archive(qar_of_names({"data\\unlocks\\lensman.unlock"})),
      memory_archive(qar_of_names({"x", "data\\db\\dlc_tresko_money_cup.qlt"}))};
  EXPECT_EQ(identify_dlc_pack(both)->title, "Tresko Money Cup Pack");

  // Only names count: a hash-keyed table holding the marker's path is no pack.
  const std::vector<MountedArchive> hashed = {
      memory_archive(qar({raw_entry("data\\unlocks\\retrofit.unlock", "x")}, QarLayout::kQos4))};
  EXPECT_EQ(identify_dlc_pack(hashed), nullptr);
}

TEST(DlcPacks, ArchiveFileNameIsTheLastHostPathComponent) {
  ScratchDir dir;
  const std::string path = dir.file("World.QAR");
  formats::testing::write_bytes_file(path, qar_of_names({"a"}));
  auto archive = formats::qar::open_archive_at_path(path, false);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(archive_file_name_lower(*archive), "world.qar");
}

std::vector<std::pair<std::string, Bytes>> language_files(
    std::initializer_list<const char*> names) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const char* name : names) out.emplace_back(name, bytes_of(name));
  return out;
}

std::vector<std::pair<std::string, std::string>> as_text(
    const std::vector<DlcLanguageTable>& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : pairs) out.emplace_back(text_of(p.histogram), text_of(p.table));
  return out;
}

TEST(DlcLanguageFiles, PairsHistogramsWithTablesInScanOrder) {
  EXPECT_THAT(
      as_text(pair_dlc_language_files(
          language_files({"dlc1.bin", "dlc1HISTOGRAM.bin", "dlc2HISTOGRAM.bin", "dlc2.bin"}))),
      ElementsAre(Pair("dlc1HISTOGRAM.bin", "dlc1.bin"), Pair("dlc2HISTOGRAM.bin", "dlc2.bin")));
  EXPECT_THAT(as_text(pair_dlc_language_files(
                  language_files({"dlc_a.bin", "dlc_b.bin", "dlc_bHISTOGRAM.bin"}))),
              ElementsAre(Pair("dlc_bHISTOGRAM.bin", "dlc_b.bin")));
  // Lower-case "histogram" is a string table; the last one stays unpaired.
  EXPECT_THAT(as_text(pair_dlc_language_files(language_files({"dlc_histogram.bin", "dlcx.bin"}))),
              IsEmpty());
}

TEST(UnlockList, ParsesKeywordLines) {
  const auto parsed =
      parse_unlock_list(bytes_of("GESTURES, Wave ,x\r\n"
                                 "gestures,Wave\n"
                                 "GESTURES Wave\n"
                                 "\n"
                                 "EGGS,\r"
                                 "NOPE,x\n"
                                 "CLOTHING_SPONSOR,\tWAVE ,x\t"));
  EXPECT_THAT(parsed, ElementsAre(Pair(UnlockKind::kGestures, unlock_name_hash("Wave ,x")),
                                  Pair(UnlockKind::kEggs, 0xFFFFFFFFu),
                                  Pair(UnlockKind::kClothingSponsor, unlock_name_hash("Wave ,x"))));
}

TEST(UnlockList, HashFoldsCapitalsAndReadsLatin1AsUtf8) {
  EXPECT_EQ(unlock_name_hash(""), 0xFFFFFFFFu);
  EXPECT_EQ(unlock_name_hash("A"), 64u);
  EXPECT_EQ(unlock_name_hash("a"), 64u);
  EXPECT_EQ(unlock_name_hash("Wave ,x"), 0xC6E409D6u);
  // U+00E9 is the bytes C3 A9, each taken as a signed byte.
  EXPECT_EQ(unlock_name_hash("\xC3\xA9"), 0xFFFFF38Bu);
  EXPECT_THAT(parse_unlock_list(bytes_of("CLOTHING,\xE9")),
              ElementsAre(Pair(UnlockKind::kClothing, 0xFFFFF38Bu)));
}

TEST(DlcLinking, KnownPackKeepsOnlyArchivesWithPackContent) {
  ScratchDir dir;
  const std::string path = write_package(
      dir, "pack",
      game_package({
          package_file("readme.txt", qar_of_names({"data\\db\\dlc_tresko_money_cup.qlt"})),
          package_file("Base.QAR", qar_of_names({"data\\misc\\x.bin"})),
          package_file("dlc.qar", qar_of_names({"data/db/DLC_TRESKO_MONEY_CUP.qlt"})),
      }));
  auto linked = parse_stfs_package(path);
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->path, path);
  EXPECT_EQ(linked->marker, "data\\db\\dlc_tresko_money_cup.qlt");
  EXPECT_EQ(linked->title, "Tresko Money Cup Pack");
  EXPECT_EQ(linked->description, "The Tresko Money Cup course, its contests and its challenges.");
  ASSERT_EQ(linked->archives.size(), 1u);
  EXPECT_EQ(archive_file_name_lower(linked->archives[0]), "dlc.qar");
  EXPECT_EQ(linked->archives[0].path(), path);
}

TEST(DlcLinking, UnknownPackIsNamedByItsHeader) {
  ScratchDir dir;
  StfsWriterPackage package = game_package(
      {package_file("World.qar", qar_of_names({"data\\content\\world\\stream\\voq\\a.bin"})),
       package_file("two.qar", qar_of_names({"data\\db\\extra.qlt"}))});
  package.display_names[1] = u"New District";
  package.descriptions[0] = u"A new part of the city.";
  auto linked = parse_stfs_package(write_package(dir, "pack", package));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->marker, "world.qar");
  EXPECT_EQ(linked->title, "New District");
  EXPECT_EQ(linked->description, "A new part of the city.");
  EXPECT_EQ(linked->archives.size(), 2u);

  package.display_names[1].clear();
  EXPECT_EQ(parse_stfs_package(write_package(dir, "pack", package))->title, "world.qar");
}

TEST(DlcLinking, RefusesPackagesOfOtherGamesOrWithoutContent) {
  ScratchDir dir;
  const Bytes content = qar_of_names({"data\\unlocks\\retrofit.unlock"});
  StfsWriterPackage other = game_package({package_file("a.qar", content)});
  other.title_id = 0x11111111;
  StfsWriterPackage wrong_type = game_package({package_file("a.qar", content)});
  wrong_type.content_type = 1;
  StfsWriterPackage in_folder =
      game_package({package_file("sub", {}), package_file("a.qar", content, 0)});
  in_folder.files[0].directory = true;
  StfsWriterPackage no_content =
      game_package({package_file("a.qar", qar_of_names({"data\\x.bin"}))});
  StfsWriterPackage no_archive = game_package({package_file("a.qa", content)});
  for (const StfsWriterPackage* package :
       {&other, &wrong_type, &in_folder, &no_content, &no_archive}) {
    auto linked = parse_stfs_package(write_package(dir, "pack", *package));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, DlcLinkError::Kind::kNotThisGame);
  }
}

TEST(DlcLinking, DamagedPackagesAndArchivesAreUnreadable) {
  ScratchDir dir;
  // A damaged second archive fails the whole package.
  auto second_bad = parse_stfs_package(write_package(
      dir, "a",
      game_package({package_file("good.qar", qar_of_names({"data\\unlocks\\retrofit.unlock"})),
                    package_file("bad.qar", formats::testing::patched(bytes_of("junk"), 12,
                                                                      {0, 0, 0, 16}))})));
  ASSERT_FALSE(second_bad);
  EXPECT_EQ(second_bad.error().message(),
            "cannot be read (invalid KX QAR archive: UnknownMagic([106, 117, 110, 107]))");

  StfsWriterPackage bad_header =
      game_package({package_file("a.qar", qar_of_names({"data\\db\\x.qlt"}))});
  bad_header.descriptor_size = 0;
  auto header = parse_stfs_package(write_package(dir, "b", bad_header));
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().message(),
            "cannot be read (invalid content package header: volume descriptor)");

  // An archive whose table claims nearly 4 GiB: refused by the source's
  // length before anything that size is allocated.
  auto huge = parse_stfs_package(write_package(
      dir, "c",
      game_package(
          {package_file("a.qar", formats::testing::patched(qar_of_names({"data\\db\\x.qlt"}), 12,
                                                           {0xFF, 0xFF, 0xFF, 0xF0}))})));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, DlcLinkError::Kind::kUnreadable);

  // A package file that claims more blocks than the package holds.
  StfsWriterPackage overlong =
      game_package({package_file("a.qar", qar_of_names({"data\\db\\x.qlt"}))});
  overlong.files[0].declared_size = 40 * 4096;
  overlong.files[0].declared_allocated_blocks = 40;
  overlong.allocated_blocks = 100;
  auto truncated = parse_stfs_package(write_package(dir, "d", overlong));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, DlcLinkError::Kind::kUnreadable);
}

TEST(DlcLinking, LooseFiles) {
  ScratchDir dir;
  auto link_file = [&](const Bytes& bytes) {
    const std::string path = dir.file("loose");
    formats::testing::write_bytes_file(path, bytes);
    return parse_stfs_package(path);
  };
  auto retro = link_file(qar_of_names({"x", "DATA\\Unlocks\\RetroFit.Unlock"}));
  ASSERT_TRUE(retro) << retro.error().message();
  EXPECT_EQ(retro->title, "Retrofit Pack");
  EXPECT_EQ(retro->marker, "data\\unlocks\\retrofit.unlock");
  EXPECT_EQ(retro->archives.size(), 1u);

  for (const Bytes& bytes :
       {qar_of_names({"data\\db\\other.qlt"}), Bytes(100, 'x'), Bytes{'C', 'O', 'N'}}) {
    auto linked = link_file(bytes);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, DlcLinkError::Kind::kNotDlcFile);
  }

  auto missing = parse_stfs_package(dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot be read (No such file or directory (os error 2))");
}

// A game folder whose first archive holds `data\db\base.qlt` and a
// subtitle archive, neither of which the scans may report.
ArchiveTableSet open_game(const ScratchDir& dir) {
  formats::testing::GameFolderOptions options;
  options.extra[0] = {raw_entry("data\\db\\base.qlt", "base"),
                      raw_entry("data\\fe\\subtitles\\base.qar", "base"),
                      raw_entry("data\\content\\shared.txt", "base")};
  formats::testing::write_game_folder(dir.file("game"), options);
  auto tables = formats::mount::open_archive_tables(dir.file("game"));
  if (!tables) throw std::runtime_error(tables.error().message());
  return std::move(*tables);
}

// Bytes whose every position differs from its neighbours'.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return out;
}

TEST(DlcMounting, MountedPackFilesAreReadThroughThePackage) {
  ScratchDir dir;
  ArchiveTableSet tables = open_game(dir);
  // Over 170 blocks, so the entry's bytes are interrupted by a hash table.
  const Bytes big = pattern(900 * 1024);
  QarFixtureEntry big_entry{"data\\content\\world\\stream\\voq\\big.bin", big, 0, {}};
  const std::string path = write_package(
      dir, "pack",
      game_package({package_file(
          "dlc.qar", qar({raw_entry("data\\unlocks\\retrofit.unlock", "GESTURES,Wave"),
                          formats::testing::packed_entry("data\\db\\dlc_x.qlt", "packed database"),
                          raw_entry("data\\content\\shared.txt", "pack"), big_entry}))}));
  auto linked = parse_stfs_package(path);
  ASSERT_TRUE(linked) << linked.error().message();
  std::vector<std::shared_ptr<const MountedArchive>> mounted;
  for (MountedArchive& archive : linked->archives)
    mounted.push_back(tables.mount_archive(std::move(archive)));

  EXPECT_EQ(text_of(*tables.read_game_file("data/db/dlc_x.qlt")), "packed database");
  EXPECT_EQ(*tables.read_game_file("data\\content\\world\\stream\\voq\\big.bin"), big);
  auto range =
      tables.read_game_file_range("data\\content\\world\\stream\\voq\\big.bin", 690000, 700000);
  ASSERT_TRUE(range) << range.error().message();
  EXPECT_EQ(range->bytes, Bytes(big.begin() + 690000, big.begin() + 700000));
  EXPECT_THAT(parse_unlock_list(*tables.read_game_file("data\\unlocks\\retrofit.unlock")),
              ElementsAre(Pair(UnlockKind::kGestures, unlock_name_hash("Wave"))));
  // The base archives come first.
  EXPECT_EQ(text_of(*tables.read_game_file("data\\content\\shared.txt")), "base");

  for (const auto& archive : mounted) tables.unmount_archive(archive);
  EXPECT_FALSE(tables.game_file_exists("data\\db\\dlc_x.qlt"));
}

TEST(DlcMounting, FragmentedPackageFileIsFollowedBlockByBlock) {
  ScratchDir dir;
  const Bytes data = pattern(10000);
  StfsWriterPackage package = game_package({package_file(
      "dlc.qar", qar({raw_entry("data\\unlocks\\lensman.unlock", ""),
                      QarFixtureEntry{"data\\content\\world\\stream\\voq\\a.bin", data, 0, {}}}))});
  package.files[0].blocks = {3, 1, 2};
  auto linked = parse_stfs_package(write_package(dir, "pack", package));
  ASSERT_TRUE(linked) << linked.error().message();
  ArchiveTableSet tables = formats::mount::new_archive_table_set();
  tables.mount_archive(std::move(linked->archives[0]));
  EXPECT_EQ(*tables.read_game_file("data\\content\\world\\stream\\voq\\a.bin"), data);
}

TEST(DlcMounting, PackageInsideADiscImage) {
  ScratchDir dir;
  StfsWriterPackage package = game_package(
      {package_file("dlc.qar", qar({raw_entry("data\\db\\dlc_tarvo1_classic.qlt", "classic")}))});
  const Bytes bytes = formats::testing::build_stfs_package(package);
  formats::testing::write_xdvdfs_image(
      dir.file("disc.iso"),
      {formats::testing::XdvdfsItem::dir(
          "DLC", {formats::testing::XdvdfsItem::file("Classic.CON",
                                                     std::string(bytes.begin(), bytes.end()))})});
  auto linked = parse_stfs_package(dir.file("disc.iso/dlc/classic.con"));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->title, "Velmo Classic Pack");
  ArchiveTableSet tables = formats::mount::new_archive_table_set();
  tables.mount_archive(std::move(linked->archives[0]));
  EXPECT_EQ(text_of(*tables.read_game_file("data\\db\\dlc_tarvo1_classic.qlt")), "classic");
}

std::vector<std::string> as_strings(const std::vector<Bytes>& all) {
  std::vector<std::string> out;
  for (const Bytes& bytes : all) out.push_back(text_of(bytes));
  return out;
}

TEST(DlcContent, ScansSeeOnlyRunTimeArchivesInMountOrder) {
  ScratchDir dir;
  ArchiveTableSet tables = open_game(dir);
  EXPECT_THAT(collect_dlc_archives(tables), IsEmpty());
  EXPECT_THAT(collect_dlc_subtitle_archives(tables), IsEmpty());
  EXPECT_THAT(collect_dlc_language_tables(tables), IsEmpty());

  QarFixtureEntry broken{"data\\fe\\subtitles\\broken.qar", bytes_of("chunkref!"), 0, {}};
  tables.mount_archive(
      memory_archive(qar({raw_entry("data\\db\\b.qlt", ""), raw_entry("data\\db\\sub\\x.qlt", ""),
                          raw_entry("data\\fe\\subtitles\\s1.qar", "s1"), broken})));
  tables.mount_archive(memory_archive(
      qar({raw_entry("DATA/DB/DLC_X.QLT", ""), raw_entry("data\\db\\b.qlt", ""),
           formats::testing::packed_entry("data\\fe\\subtitles\\s2.qar", "s2 unpacked"),
           raw_entry("data\\fe\\languages\\english\\dlc1.bin", "table"),
           raw_entry("data\\fe\\languages\\english\\dlc1HISTOGRAM.bin", "histogram")})));

  EXPECT_THAT(collect_dlc_archives(tables),
              ElementsAre("data\\db\\b.qlt", "DATA\\DB\\DLC_X.QLT", "data\\db\\b.qlt"));
  EXPECT_THAT(as_strings(collect_dlc_subtitle_archives(tables)), ElementsAre("s1", "s2 unpacked"));
  EXPECT_THAT(as_text(collect_dlc_language_tables(tables)),
              ElementsAre(Pair("histogram", "table")));
}

TEST(DlcContent, LoadsTextsThatDecodeCompletely) {
  using formats::testing::write_character_table;
  using formats::testing::write_string_table;
  std::vector<std::uint16_t> codes(256, 0);
  codes[0x80] = 0x00E9;  // é
  codes[0x81] = 1;       // a row lead; row 1 holds nothing
  const std::string long_text(kDlcStringUnitLimit, 'a');
  const Bytes table = write_string_table(
      {"Dlc", {{1, "Caf\x80"}, {2, "bad\x81\x90"}, {3, long_text}, {4, ""}, {5, "unknown\x90"}}});
  const Bytes histogram = write_character_table(codes);
  const Bytes second_table = write_string_table({"Dlc", {{9, "second"}}});

  ArchiveTableSet tables = formats::mount::new_archive_table_set();
  tables.mount_archive(memory_archive(qar({
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_a.bin", table, 0, {}},
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_aHISTOGRAM.bin", histogram, 0, {}},
      // A pair whose character table is broken gives nothing.
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_bHISTOGRAM.bin", bytes_of("junk"), 0, {}},
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_b.bin", second_table, 0, {}},
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_c.bin", second_table, 0, {}},
      QarFixtureEntry{"data\\fe\\languages\\english\\dlc_cHISTOGRAM.bin", histogram, 0, {}},
  })));
  EXPECT_THAT(load_dlc_strings(tables),
              ElementsAre(DlcString{1, u"Caf\u00E9"}, DlcString{4, u""},
                          DlcString{5, u"unknown\u0090"}, DlcString{9, u"second"}));
}

}  // namespace
}  // namespace tarvo2::core::dlc