#include "lib/tarvo2-core/src/dlc/dlc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvo2::core
