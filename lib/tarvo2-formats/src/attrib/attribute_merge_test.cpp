#include "lib/tarvo2-formats/src/attrib/attribute_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::formats::attrib {
namespace {

using testing::AttribFiles;
using testing::AttribWriter;

std::vector<std::uint8_t> with_string_chunk(std::vector<std::uint8_t> database) {
  const std::vector<std::uint8_t> payload = {'s', 't', 'r', 0};
  const auto chunk = testing::write_chunk("StrN", payload);
  database.insert(database.end(), chunk.begin(), chunk.end());
  return database;
}

// A database with one data file; `data_bytes` extra bytes in the data file
// come before a text that a pointer in the database file points at, and
// `area_bytes` extra bytes in the data area move the exports.
AttribFiles database(std::uint64_t key, std::size_t data_bytes, std::size_t area_bytes) {
  AttribWriter w;
  const auto page = w.add_dependency("own.bin", key);
  w.append_zeros(page, static_cast<std::uint32_t>(data_bytes), 1);
  const auto text = w.append_text(page, "text");
  w.append_zeros(0, static_cast<std::uint32_t>(area_bytes), 1);
  const auto slot = w.append_zeros(0, 4);
  w.relocate(slot, text);
  w.add_class(key, {{.key = 1, .size = 4}});
  AttribFiles files = w.build();
  files.database = with_string_chunk(std::move(files.database));
  return files;
}

AttributeDatabaseBytes bytes_of(const AttribFiles& files) {
  return {files.database, files.data_files.at(0).second};
}

std::size_t data_area_start(std::span<const std::uint8_t> bytes) {
  const auto chunks = scan_attribute_chunks(bytes).value();
  for (const auto& chunk : chunks) {
    if (chunk.tag == chunk_tag("DatN")) return chunk.payload_start;
  }
  return 0;
}

std::size_t next_congruent(std::size_t at, std::size_t to) {
  while (at % 128 != to % 128) ++at;
  return at;
}

TEST(AttributeMerge, MovesDataAreasExportsAndPointers) {
  const AttribFiles a = database(0xA, 300, 200);
  const AttribFiles b = database(0xB, 5, 7);
  const auto merged =
      merge_attribute_databases(bytes_of(a), bytes_of(b), "skater.qlt", "skater.bin");
  ASSERT_TRUE(merged.ok()) << merged.error().message();

  const auto fa = parse_attribute_database_file(a.database).value();
  const auto fb = parse_attribute_database_file(b.database).value();
  const auto out = parse_attribute_database_file(merged->database).value();

  ASSERT_EQ(out.dependencies.size(), 1u);
  EXPECT_EQ(out.dependencies[0].name, "skater.bin");
  EXPECT_EQ(out.dependencies[0].identifier, 0xAu);

  // Each data area keeps its position modulo 128.
  const std::size_t a_at = next_congruent(data_area_start(merged->database), fa.data_start);
  const std::size_t b_at = next_congruent(a_at + (fa.data_end - fa.data_start), fb.data_start);
  const auto a_shift = static_cast<std::int64_t>(a_at - fa.data_start);
  const auto b_shift = static_cast<std::int64_t>(b_at - fb.data_start);
  ASSERT_EQ(out.exports.size(), 2u);
  EXPECT_EQ(out.exports[0].offset, fa.exports[0].offset + a_shift);
  EXPECT_EQ(out.exports[1].key, 0xBu);
  EXPECT_EQ(out.exports[1].offset, fb.exports[0].offset + b_shift);

  // The data files are joined with the first padded to 128 bytes.
  const std::size_t first_length = a.data_files[0].second.size();
  const std::size_t padded = (first_length + 127) / 128 * 128;
  ASSERT_EQ(merged->data.size(), padded + b.data_files[0].second.size());

  // The second database's pointer into its data file moved by the padded
  // length of the first data file; both still reach their texts.
  const std::size_t lengths[2] = {merged->database.size(), merged->data.size()};
  const auto fixups = build_pointer_fixup_map(out, lengths).value();
  const auto original_b =
      build_pointer_fixup_map(
          fb, std::vector<std::size_t>{b.database.size(), b.data_files[0].second.size()})
          .value();
  ASSERT_EQ(original_b.size(), 2u);  // the class table and the text
  std::size_t texts = 0;
  for (std::size_t i = 0; i < fixups.size(); ++i) {
    const auto& target = fixups.targets()[i];
    if (target.page != 1) continue;
    const std::string text(reinterpret_cast<const char*>(merged->data.data() + target.value), 4);
    EXPECT_EQ(text, "text");
    ++texts;
  }
  EXPECT_EQ(texts, 2u);
  const auto& b_text =
      original_b.targets()[0].page == 1 ? original_b.targets()[0] : original_b.targets()[1];
  ASSERT_EQ(b_text.page, 1);
  bool moved = false;
  for (std::size_t i = 0; i < fixups.size(); ++i) {
    moved |= fixups.targets()[i].page == 1 && fixups.targets()[i].value == b_text.value + padded;
  }
  EXPECT_TRUE(moved);
}

TEST(AttributeMerge, RejectsInputsOutsideTheSplitLayout) {
  const AttribFiles good = database(0xA, 0, 0);
  AttribWriter two;
  two.add_dependency("one.bin", 1);
  two.add_dependency("two.bin", 2);
  const AttribFiles two_files = two.build();
  AttribFiles no_strings = database(0xA, 0, 0);
  // Drop the string chunk at the end.
  no_strings.database.erase(no_strings.database.end() - 12, no_strings.database.end());

  const auto two_database = with_string_chunk(two_files.database);
  const AttributeDatabaseBytes two_deps{two_database, {}};
  const auto first = merge_attribute_databases(two_deps, bytes_of(good), "a", "b");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), AttributeFileError::invalid_chunk_payload(chunk_tag("DepN")));
  const auto second = merge_attribute_databases(bytes_of(good), two_deps, "a", "b");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), AttributeFileError::invalid_chunk_payload(chunk_tag("DepN")));
  const auto strings = merge_attribute_databases(bytes_of(no_strings), bytes_of(good), "a", "b");
  ASSERT_FALSE(strings.ok());
  EXPECT_EQ(strings.error(), AttributeFileError::missing_chunk(chunk_tag("StrN")));
}

}  // namespace
}  // namespace tarvo2::formats::attrib