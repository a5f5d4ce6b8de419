#include "lib/tarvo2-core/src/dlc/dlc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/stfs_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::core {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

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

TEST(DlcPacks, IdentifiedByMarkerInTableOrder) {
  const std::vector<std::vector<std::string>> retrofit = {{"data/UNLOCKS/RETROFIT.unlock"}};
  ASSERT_NE(identify_dlc_pack(retrofit), nullptr);
  EXPECT_EQ(identify_dlc_pack(retrofit)->title, "Retrofit Pack");

  // The pack table's order decides, not the archives'.
  const std::vector<std::vector<std::string>> both = {{"data\\unlocks\\lensman.unlock"},
                                                      {"x", "data\\db\\dlc_tresko_money_cup.qlt"}};
  EXPECT_EQ(identify_dlc_pack(both)->title, "Tresko Money Cup Pack");

  const std::vector<std::vector<std::string>> unknown = {{"data\\content\\world\\stream\\voq\\x.bin"}};
  EXPECT_EQ(identify_dlc_pack(unknown), nullptr);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> language_files(
    std::initializer_list<const char*> names) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const char* name : names) out.emplace_back(name, bytes_of(name));
  return out;
}

std::vector<std::pair<std::string, std::string>> as_text(const std::vector<DlcLanguageTable>& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : pairs) {
    out.emplace_back(std::string(p.histogram.begin(), p.histogram.end()),
                     std::string(p.table.begin(), p.table.end()));
  }
  return out;
}

TEST(DlcLanguageFiles, PairsHistogramsWithTablesInScanOrder) {
  EXPECT_THAT(as_text(pair_dlc_language_files(
                  language_files({"dlc1.bin", "dlc1HISTOGRAM.bin", "dlc2HISTOGRAM.bin", "dlc2.bin"}))),
              ElementsAre(Pair("dlc1HISTOGRAM.bin", "dlc1.bin"), Pair("dlc2HISTOGRAM.bin", "dlc2.bin")));
  EXPECT_THAT(as_text(pair_dlc_language_files(
                  language_files({"dlc_a.bin", "dlc_b.bin", "dlc_bHISTOGRAM.bin"}))),
              ElementsAre(Pair("dlc_bHISTOGRAM.bin", "dlc_b.bin")));
  // Lower-case "histogram" is a string table; the last one stays unpaired.
  EXPECT_THAT(as_text(pair_dlc_language_files(language_files({"dlc_histogram.bin", "dlcx.bin"}))),
              ElementsAre());
}

DlcScanArchive scan_archive(std::vector<std::string> names, std::vector<std::size_t> unreadable = {}) {
  DlcScanArchive archive;
  archive.entry_names = names;
  archive.read_entry = [names, unreadable](std::size_t i) -> std::optional<std::vector<std::uint8_t>> {
    if (std::find(unreadable.begin(), unreadable.end(), i) != unreadable.end()) return std::nullopt;
    return bytes_of(names[i]);
  };
  return archive;
}

std::vector<std::string> as_strings(const std::vector<std::vector<std::uint8_t>>& all) {
  std::vector<std::string> out;
  for (const auto& bytes : all) out.emplace_back(bytes.begin(), bytes.end());
  return out;
}

TEST(DlcScans, VisitArchivesThenEntriesInOrder) {
  const std::vector<DlcScanArchive> archives = {
      scan_archive({"data\\db\\b.qlt", "", "data\\fe\\subtitles\\s1.qar", "data\\fe\\subtitles\\bad.qar"},
                   {3}),
      scan_archive({"DATA/DB/DLC_X.QLT", "data\\db\\b.qlt", "data\\fe\\subtitles\\s2.qar",
                    "data\\fe\\languages\\english\\dlc1.bin",
                    "data\\fe\\languages\\english\\dlc1HISTOGRAM.bin"}),
  };
  EXPECT_THAT(collect_dlc_archives(archives),
              ElementsAre("data\\db\\b.qlt", "DATA\\DB\\DLC_X.QLT", "data\\db\\b.qlt"));
  EXPECT_THAT(as_strings(collect_dlc_subtitle_archives(archives)),
              ElementsAre("data\\fe\\subtitles\\s1.qar", "data\\fe\\subtitles\\s2.qar"));
  EXPECT_THAT(as_text(collect_dlc_language_tables(archives)),
              ElementsAre(Pair("data\\fe\\languages\\english\\dlc1HISTOGRAM.bin",
                               "data\\fe\\languages\\english\\dlc1.bin")));
  EXPECT_TRUE(collect_dlc_archives({}).empty());
}

TEST(UnlockList, ParsesKeywordLines) {
  const auto parsed = parse_unlock_list(bytes_of(
      "GESTURES, Wave ,x\r\n"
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


// Linking, over a stand-in archive format: "ARCHIVE\n" followed by one entry
// name per line.
namespace linking {

using formats::testing::ScratchDir;
using formats::testing::StfsWriterFile;
using formats::testing::StfsWriterPackage;

struct FakeArchive {
  std::vector<std::string> names;
};

base::Result<FakeArchive, std::string> parse_fake(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!text.starts_with("ARCHIVE\n")) return base::Err(std::string("invalid archive: BadMagic"));
  FakeArchive archive;
  std::size_t pos = 8;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    archive.names.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return archive;
}

DlcArchiveAccess<FakeArchive> fake_access() {
  DlcArchiveAccess<FakeArchive> access;
  access.open_in_package = [](const formats::StfsFileSource& source) -> base::Result<FakeArchive, std::string> {
    auto reader = formats::open_stfs_file(source);
    if (!reader) return base::Err(reader.error().message());
    auto bytes = reader->read_to_end();
    if (!bytes) return base::Err(bytes.error().message());
    return parse_fake(*bytes);
  };
  access.open_at_path = [](const std::string& path) -> base::Result<FakeArchive, std::string> {
    auto bytes = formats::read_host_file(path);
    if (!bytes) return base::Err(bytes.error().message());
    return parse_fake(*bytes);
  };
  access.entry_names = [](const FakeArchive& archive) { return archive.names; };
  return access;
}

std::vector<std::uint8_t> archive_bytes(std::initializer_list<const char*> names) {
  std::string text = "ARCHIVE\n";
  for (const char* name : names) text += std::string(name) + "\n";
  text.pop_back();
  return {text.begin(), text.end()};
}

StfsWriterFile file(std::string name, std::vector<std::uint8_t> data, std::int16_t parent = -1) {
  StfsWriterFile f;
  f.name = std::move(name);
  f.data = std::move(data);
  f.parent = parent;
  return f;
}

StfsWriterPackage game_package(std::vector<StfsWriterFile> files) {
  StfsWriterPackage package;
  package.title_id = kGameTitleId;
  package.content_type = kDlcContentType;
  package.files = std::move(files);
  return package;
}

base::Result<BasicDlcPackage<FakeArchive>, DlcLinkError> link(const ScratchDir& dir,
                                                               const StfsWriterPackage& package) {
  const std::string path = dir.file("pack");
  formats::testing::write_bytes_file(path, formats::testing::build_stfs_package(package));
  return parse_stfs_package(path, fake_access());
}

TEST(DlcLinking, KnownPackIsNamedByItsMarker) {
  ScratchDir dir;
  auto linked = link(dir, game_package({
                              file("readme.txt", archive_bytes({"data\\db\\dlc_tresko_money_cup.qlt"})),
                              file("Base.QAR", archive_bytes({"data\\misc\\x.bin"})),
                              file("dlc.qar", archive_bytes({"data/db/DLC_TRESKO_MONEY_CUP.qlt"})),
                          }));
  ASSERT_TRUE(linked.ok()) << linked.error().message();
  EXPECT_EQ(linked->marker, "data\\db\\dlc_tresko_money_cup.qlt");
  EXPECT_EQ(linked->title, "Tresko Money Cup Pack");
  EXPECT_EQ(linked->archives.size(), 1u);  // the archive without content names is dropped
  EXPECT_EQ(linked->path, dir.file("pack"));
}

TEST(DlcLinking, UnknownPackIsNamedByItsHeader) {
  ScratchDir dir;
  StfsWriterPackage package =
      game_package({file("World.qar", archive_bytes({"data\\content\\world\\stream\\voq\\a.bin"}))});
  package.display_names[1] = u"New District";
  package.descriptions[0] = u"A new part of the city.";
  auto linked = link(dir, package);
  ASSERT_TRUE(linked.ok()) << linked.error().message();
  EXPECT_EQ(linked->marker, "world.qar");
  EXPECT_EQ(linked->title, "New District");
  EXPECT_EQ(linked->description, "A new part of the city.");

  package.display_names[1].clear();
  EXPECT_EQ(link(dir, package)->title, "world.qar");
}

TEST(DlcLinking, RefusesPackagesOfOtherGamesOrWithoutContent) {
  ScratchDir dir;
  const auto content = archive_bytes({"data\\unlocks\\retrofit.unlock"});
  StfsWriterPackage other = game_package({file("a.qar", content)});
  other.title_id = 0x11111111;
  StfsWriterPackage wrong_type = game_package({file("a.qar", content)});
  wrong_type.content_type = 1;
  StfsWriterPackage in_folder =
      game_package({file("sub", {}), file("a.qar", content, 0)});
  in_folder.files[0].directory = true;
  StfsWriterPackage no_content = game_package({file("a.qar", archive_bytes({"data\\x.bin"}))});
  for (const StfsWriterPackage* package : {&other, &wrong_type, &in_folder, &no_content}) {
    auto linked = link(dir, *package);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().kind, DlcLinkError::Kind::kNotThisGame);
  }
}

TEST(DlcLinking, DamagedArchiveFailsTheWholePackage) {
  ScratchDir dir;
  auto linked = link(dir, game_package({
                              file("good.qar", archive_bytes({"data\\unlocks\\retrofit.unlock"})),
                              file("bad.qar", {'j', 'u', 'n', 'k'}),
                          }));
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message(), "cannot be read (invalid archive: BadMagic)");
}

TEST(DlcLinking, LooseFiles) {
  ScratchDir dir;
  auto link_file = [&](std::vector<std::uint8_t> bytes) {
    const std::string path = dir.file("loose");
    formats::testing::write_bytes_file(path, bytes);
    return parse_stfs_package(path, fake_access());
  };
  auto retro = link_file(archive_bytes({"x", "DATA\\Unlocks\\RetroFit.Unlock"}));
  ASSERT_TRUE(retro.ok()) << retro.error().message();
  EXPECT_EQ(retro->title, "Retrofit Pack");
  EXPECT_EQ(retro->archives.size(), 1u);

  for (auto bytes : {archive_bytes({"data\\db\\other.qlt"}), std::vector<std::uint8_t>(100, 'x'),
                     std::vector<std::uint8_t>{'A', 'B', 'C'}}) {
    auto linked = link_file(bytes);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().kind, DlcLinkError::Kind::kNotDlcFile);
  }

  auto missing = parse_stfs_package(dir.file("missing"), fake_access());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "cannot be read (No such file or directory (os error 2))");
}

TEST(DlcLinking, DamagedPackageIsUnreadable) {
  ScratchDir dir;
  StfsWriterPackage package = game_package({file("a.qar", archive_bytes({"data\\db\\x.qlt"}))});
  package.descriptor_size = 0;
  auto linked = link(dir, package);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message(), "cannot be read (invalid content package header: volume descriptor)");
}

}  // namespace linking
}  // namespace
}  // namespace tarvo2::core
