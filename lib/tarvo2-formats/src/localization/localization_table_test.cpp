#include "lib/tarvo2-formats/src/localization/localization_table.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/localization_writer.hpp"

namespace tarvo2::formats::localization {
namespace {

using testing::put_u32_le;
using testing::StringTableContents;
using testing::write_character_table;
using testing::write_string_table;

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(LocalizationTable, ReadsEntriesWithTheirZeroByteAndFindsThemById) {
  const auto file = write_string_table(
      {"Global", {{7, "Quit"}, {0x80000000, ""}, {0xFFFFFFFF, "\xC3\xA9t\xC3\xA9"}}});
  auto table = parse_localization_table(file);
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_EQ(table->category, "Global");
  ASSERT_EQ(localized_entries(*table).size(), 3u);
  EXPECT_EQ(text_of(table->entries[0].bytes), std::string("Quit\0", 5));
  EXPECT_EQ(text_of(table->entries[1].bytes), std::string("\0", 1));

  // Unsigned order: 0xFFFFFFFF is the largest id.
  EXPECT_EQ(text_of(*find_localized_entry(*table, 0xFFFFFFFF)),
            std::string("\xC3\xA9t\xC3\xA9\0", 6));
  EXPECT_EQ(text_of(*find_localized_entry(*table, 7)), std::string("Quit\0", 5));
  for (std::uint32_t absent : {0u, 6u, 8u, 0x7FFFFFFFu}) {
    EXPECT_FALSE(find_localized_entry(*table, absent)) << absent;
  }

  const auto single_file = write_string_table({"X", {{5, "a"}}});
  auto single = parse_localization_table(single_file);
  ASSERT_TRUE(single);
  EXPECT_TRUE(find_localized_entry(*single, 5));
  EXPECT_FALSE(find_localized_entry(*single, 4));
  EXPECT_FALSE(find_localized_entry(*single, 6));
}

TEST(LocalizationTable, TakesTextsFromAnyOffsetInTheTextArea) {
  auto file = write_string_table({"FrontEnd", {{1, "Hello"}, {2, "x"}}});
  put_u32_le(file, 8 + 28 + 12, 3);  // second entry points into "Hello"
  auto table = parse_localization_table(file);
  ASSERT_TRUE(table);
  EXPECT_EQ(text_of(table->entries[1].bytes), std::string("lo\0", 3));
}

TEST(LocalizationTable, ReadsTheCategoryNameUpToItsFirstZeroByte) {
  const auto full_name = write_string_table({"ABCDEFGHIJKLMNOP", {}});
  auto whole = parse_localization_table(full_name);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->category, "ABCDEFGHIJKLMNOP");

  auto file = write_string_table({"", {}});
  file[21] = 'Z';  // after a leading zero byte: ignored
  auto empty = parse_localization_table(file);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->category, "");
  EXPECT_EQ(file.size(), 36u);  // a body of exactly 28 bytes
  EXPECT_TRUE(empty->entries.empty());
}

TEST(LocalizationTable, RejectsFilesThatDoNotHoldTogether) {
  const auto base = write_string_table({"Global", {{1, "ab"}, {2, "cd"}}});
  // Offsets: body 8; count 8; entry array 12; text area 16; entries at 36.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"3 bytes", [](auto& f) { f.resize(3); }, "Bounds"},
      {"tag", [](auto& f) { put_u32_le(f, 0, 0x00039001); }, "ChunkId(233473)"},
      {"7 bytes", [](auto& f) { f.resize(7); }, "Bounds"},
      {"body past file", [](auto& f) { f.pop_back(); }, "Bounds"},
      {"body size huge", [](auto& f) { put_u32_le(f, 4, 0xFFFFFFFF); }, "Bounds"},
      {"body 27",
       [](auto& f) {
         put_u32_le(f, 4, 27);
         put_u32_le(f, 8, 0);
       },
       "Bounds"},
      {"category", [](auto& f) { f[20] = 0xC3; }, "CategoryName"},
      {"count", [](auto& f) { put_u32_le(f, 8, 0xFFFFFFFF); }, "Bounds"},
      {"entry array", [](auto& f) { put_u32_le(f, 12, 0xFFFFFFF8); }, "Bounds"},
      {"text area", [](auto& f) { put_u32_le(f, 16, 51); }, "Bounds"},
      {"same id", [](auto& f) { put_u32_le(f, 44, 1); }, "RecordOrder"},
      {"descending", [](auto& f) { put_u32_le(f, 36, 3); }, "RecordOrder"},
      {"text past body", [](auto& f) { put_u32_le(f, 48, 7); }, "Bounds"},
      {"text at body end", [](auto& f) { put_u32_le(f, 48, 6); }, "UnterminatedString"},
      {"last text unterminated", [](auto& f) { f.back() = 'e'; }, "UnterminatedString"},
      {"order checked before bounds",
       [](auto& f) {
         put_u32_le(f, 44, 1);
         put_u32_le(f, 48, 99);
       },
       "RecordOrder"},
  };
  ASSERT_TRUE(parse_localization_table(base));
  for (const auto& c : cases) {
    auto file = base;
    c.edit(file);
    auto table = parse_localization_table(file);
    ASSERT_FALSE(table) << c.what;
    EXPECT_EQ(table.error().message(), "invalid Localizer data: " + c.message) << c.what;
  }
}

TEST(LocalizationBlock, CopiesTheCharacterCodesOut) {
  const std::uint16_t codes[] = {0x0041, 0xFFFF, 0x3042};
  auto read = read_localization_block(write_character_table(codes));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, (std::vector<std::uint16_t>{0x0041, 0xFFFF, 0x3042}));

  auto empty = read_localization_block(write_character_table({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(LocalizationBlock, RejectsBadTagsAndSizes) {
  const std::uint16_t codes[] = {1, 2};
  const auto base = write_character_table(codes);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"tag", [](auto& f) { put_u32_le(f, 0, 0x00039000); }, "ChunkId(233472)"},
      {"short", [](auto& f) { f.resize(2); }, "Bounds"},
      {"body past file", [](auto& f) { put_u32_le(f, 4, 9); }, "Bounds"},
      {"body under 4", [](auto& f) { put_u32_le(f, 4, 3); }, "Bounds"},
      {"count past body", [](auto& f) { put_u32_le(f, 8, 3); }, "Bounds"},
      {"count huge", [](auto& f) { put_u32_le(f, 8, 0xFFFFFFFF); }, "Bounds"},
  };
  for (const auto& c : cases) {
    auto file = base;
    c.edit(file);
    auto read = read_localization_block(file);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message(), "invalid Localizer data: " + c.message) << c.what;
  }
}

}  // namespace
}  // namespace tarvo2::formats::localization