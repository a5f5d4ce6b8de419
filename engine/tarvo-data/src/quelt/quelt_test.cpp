#include "engine/tarvo-data/src/quelt/quelt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/tarvo-data/src/sha256_hex.hpp"
#include "engine/tarvo-data/testing/quelt_writer.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::quelt {
namespace {

using tarvo2::formats::attrib::hash_name64;
using testing::be32;
using testing::ByteVector;
using ::testing::HasSubstr;
using testing::QueltDatabaseWriter;
using testing::QueltFiles;

ByteVector cat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

QueltResult<std::vector<collections::Collection>> parse(const QueltFiles& f) {
  return parse_engine_attribute_database(f.schema_qlt, f.schema_bin, f.collections_qlt,
                                         f.collections_bin);
}

TEST(QueltChunks, WalksChunksAndStopsAtEnd) {
  const ByteVector qlt =
      cat({testing::quelt_chunk("Vers", {1, 2, 3}),
           testing::quelt_chunk("ExpN", testing::export_chunk_data({{1, 2, 3, 4}})),
           testing::quelt_chunk("EndC", {}), ByteVector{0xFF, 0xFF}});
  const auto file = read_quelt_chunks(qlt, {});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->exports, (std::vector<QueltExport>{{1, 2, 3, 4}}));

  // Without an end chunk the walk ends with the file.
  EXPECT_TRUE(read_quelt_chunks(testing::quelt_chunk("Abcd", {}), {}));
}

TEST(QueltChunks, FramingErrors) {
  ByteVector short_length = testing::quelt_chunk("Abcd", {});
  short_length[7] = 7;
  ByteVector past_end = testing::quelt_chunk("Abcd", {0, 0});
  past_end[7] = 11;
  ByteVector export_count = testing::quelt_chunk("ExpN", testing::export_chunk_data({{}}));
  ASSERT_EQ(export_count.size(), 40u);
  const ByteVector one_export = export_count;
  export_count[15] = 2;
  struct Case {
    ByteVector qlt;
    std::string message;
  };
  const Case cases[] = {
      {short_length, "Invalid Quendal chunk length"},
      {past_end, "Truncated Quendal record at 0x0, size 11"},
      {cat({one_export, ByteVector{'E', 'n'}}), "Truncated Quendal record at 0x28, size 4"},
      {export_count, "Invalid QLT export count"},
      {testing::quelt_chunk("PtrN", testing::fixup_chunk_data({{0, 5, 0, 0}})),
       "Unknown QLT pointer kind 5"},
      {testing::quelt_chunk("PtrN", testing::fixup_chunk_data({{6, 1, 0, 0}})),
       "Truncated Quendal record at 0x6, size 4"},
  };
  EXPECT_TRUE(read_quelt_chunks(one_export, {}));
  for (const Case& c : cases) {
    const auto file = read_quelt_chunks(c.qlt, ByteVector(8, 0xAA));
    ASSERT_FALSE(file) << c.message;
    EXPECT_EQ(file.error(), c.message);
  }
}

TEST(QueltChunks, FixupsPatchTheSelectedFile) {
  const ByteVector fixups = cat({
      testing::quelt_chunk("PtrN", testing::fixup_chunk_data({
                                       {0, 3, 0, 0x1122334455667788ULL},  // bin
                                       {0, 2, 0, 0},                      // now the qlt
                                       {4, 1, 0, 0},  // zero this chunk's length
                                       {0, 0, 0, 0},  // end of list
                                       {0, 5, 0, 0},  // never read
                                   })),
  });
  // A second chunk patches the bin again.
  const ByteVector second =
      testing::quelt_chunk("PtrN", testing::fixup_chunk_data({{4, 3, 0, 0xAABBCCDD}}));
  ByteVector qlt = cat({fixups, second});
  // The first chunk's own length word gets zeroed after it was read.
  const auto file = read_quelt_chunks(qlt, ByteVector(8, 0));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->bin, (ByteVector{0x55, 0x66, 0x77, 0x88, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(file->qlt[7], 0);
  EXPECT_EQ(file->qlt.size(), qlt.size());
}

TEST(QueltNames, HarvestsTerminatedIdentifierRuns) {
  std::string bin = std::string("ab") + '\0' + "a" + '\0' + "9abc" + '\0' + "x y-z.w/v:u_1" + '\0' +
                    "open" + std::string(200, 'q') + '\0' + "tail";
  std::vector<std::string> names;
  harvest_quelt_names({reinterpret_cast<const std::uint8_t*>(bin.data()), bin.size()}, names);
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "abc", "x y-z.w/v:u_1", std::string(181, 'q')}));
}

TEST(QueltNames, ResolvesKnownAndUnknownKeys) {
  QueltNameDictionary dictionary;
  add_quelt_name(dictionary, "Speed");
  EXPECT_EQ(resolve_quelt_name(dictionary, hash_name64("Speed")), "Speed");
  EXPECT_EQ(resolve_quelt_name(dictionary, 0), "");
  EXPECT_EQ(resolve_quelt_name(dictionary, 0x1F), "Hash_000000000000001F");
}

TEST(QueltText, ReadsTerminatedUtf8) {
  const ByteVector bin{'x', 'h', 'i', 0, 0xFF, 0, 'n', 'o'};
  EXPECT_EQ(read_quelt_text(bin, 0).value(), "");
  EXPECT_EQ(read_quelt_text(bin, 1).value(), "hi");
  EXPECT_EQ(read_quelt_text(bin, 4).error(), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(read_quelt_text(bin, 6).error(), "Unterminated QLT text at 0x6");
  EXPECT_EQ(read_quelt_text(bin, 8).error(), "Unterminated QLT text at 0x8");
  EXPECT_EQ(read_quelt_text(bin, 9).error(), "QLT text at 0x9 outside its bin");
}

TEST(QueltDatabase, ConvertsCollectionsToRecords) {
  QueltDatabaseWriter w;
  w.add_class("Skater", {
                            {"Speed", "KX::Reflection::Float", 4},
                            {"Small", "KX::Reflection::UInt8", 2},
                            {"Wide", "Math::Vector3", 8},
                            {"Label", "KX::Reflection::Text", 4},
                            {"Tags", "KX::Reflection::Text", 4, 0x01, 2},
                            {"Curve", "Trv::PointGraphData8", 4, 0x01, 3},
                            {"Laid", "KX::Reflection::Float", 4, 0x02, 0, 4},
                        });
  const std::uint32_t wide = w.add_bytes({1, 2, 3, 4, 5, 6, 7, 0xAB});
  const std::uint32_t label = w.add_text("PlainName");
  const std::uint32_t tag_a = w.add_text("A");
  const std::uint32_t tags = w.add_array(3, 4, 2, {be32(tag_a), be32(0)});
  const std::uint32_t curve = w.add_array(3, 4, 3, {be32(0x3F800000), be32(0x40000000)});
  const std::uint32_t layout = w.add_bytes({0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
  w.add_collection("base", "Skater", "",
                   {{"Speed", 0x3F800000},
                    {"Small", 0x00010000},
                    {"Wide", wide},
                    {"Label", label},
                    {"Tags", tags},
                    {"Curve", curve}},
                   layout);
  w.add_collection("child", "Skater", "base", {{"Speed", 0x40000000}});
  const QueltFiles files = w.build();

  const auto parsed = parse(files);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  const collections::Collection& base = (*parsed)[0];
  EXPECT_EQ(base.class_name, "Skater");
  EXPECT_EQ(base.key, "base");
  EXPECT_EQ(base.parent, "");
  EXPECT_EQ(base.source, "skatercollections.qlt");
  EXPECT_EQ(base.sha256, sha256_hex(files.collections_qlt));
  EXPECT_EQ(base.fields.at("Speed"),
            (collections::Field{"KX::Reflection::Float", "3F800000", std::nullopt}));
  EXPECT_EQ(base.fields.at("Small").data, "00010000");
  EXPECT_EQ(base.fields.at("Wide").data, "01020304050607AB");
  EXPECT_EQ(base.fields.at("Label").data, "PlainName");
  EXPECT_EQ(base.fields.at("Laid").data, "DEADBEEF");
  const collections::Field& tags_field = base.fields.at("Tags");
  EXPECT_EQ(tags_field.data, "00030002");
  EXPECT_EQ(tags_field.array, (collections::FieldArray{{"A", ""}, {}}));
  const collections::Field& curve_field = base.fields.at("Curve");
  EXPECT_EQ(curve_field.array, (collections::FieldArray{{}, {"3F800000", "40000000"}}));
  EXPECT_EQ((*parsed)[1].parent, "base");
  EXPECT_EQ((*parsed)[1].fields.size(), 1u);
}

TEST(QueltDatabase, UnknownNamesBecomeHashTextsAndTextValuesNameKeys) {
  QueltDatabaseWriter w;
  w.set_write_names(false);
  w.add_class("Skater", {{"Speed", "KX::Reflection::Float", 4}, {"Name", "KX::Reflection::Text"}});
  // A text value that is itself a collection's name names that key.
  w.add_collection("Hidden", "Skater", "Pro", {{"Speed", 1}});
  w.add_collection("Pro", "Skater", "", {{"Name", w.add_text("Pro")}});
  // The collections bin is harvested too, so keep the text out of it.
  const QueltFiles files = w.build();
  const auto parsed = parse(files);
  ASSERT_TRUE(parsed) << parsed.error();
  const collections::Collection& first = (*parsed)[0];
  EXPECT_EQ(first.class_name, fmt::format("Hash_{:016X}", hash_name64("Skater")));
  EXPECT_EQ(first.key, fmt::format("Hash_{:016X}", hash_name64("Hidden")));
  EXPECT_EQ(first.parent, "Pro");  // resolved after every collection was read
  EXPECT_EQ(first.fields.begin()->second.type, "KX::Reflection::Float");
}

TEST(QueltDatabase, ValueErrors) {
  struct Case {
    std::function<void(QueltDatabaseWriter&)> build;
    std::string message;
  };
  const Case cases[] = {
      {[](QueltDatabaseWriter& w) { w.add_collection("c", "Nope", "", {}); },
       fmt::format("Collection of unknown class {:016X}", hash_name64("Nope"))},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {});
         w.add_collection("c", "K", "", {{"Missing", 0}});
       },
       fmt::format("Unknown schema field {:x}", hash_name64("Missing"))},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {{"Big", "T", 64}});
         w.add_collection("c", "K", "", {{"Big", 8}});
       },
       "Truncated Quendal record at 0x8, size 64"},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {{"A", "T", 4, 0x01, 17}});
         w.add_collection("c", "K", "", {{"A", w.add_array(1, 4, 0, {})}});
       },
       "Invalid QLT array at 0x8"},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {{"A", "T", 8, 0x01}});
         w.add_collection("c", "K", "", {{"A", w.add_array(1, 4, 0, {})}});
       },
       "Invalid QLT array at 0x8"},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {{"A", "KX::Reflection::Text", 2, 0x01}});
         w.add_collection("c", "K", "", {{"A", w.add_array(1, 2, 0, {{0, 0}})}});
       },
       "Short QLT text item"},
      {[](QueltDatabaseWriter& w) {
         w.add_class("K", {{"T", "KX::Reflection::Text"}});
         w.add_collection("c", "K", "", {{"T", w.add_bytes({'n', 'o'}, 1)}});
       },
       "Unterminated QLT text at 0x8"},
  };
  for (const Case& c : cases) {
    QueltDatabaseWriter w;
    c.build(w);
    const auto parsed = parse(w.build());
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(QueltDatabase, ArraySlotsMustAllFitTheFile) {
  QueltDatabaseWriter w;
  w.add_class("K", {{"Arr", "T", 4, 0x01, 3}});
  const std::uint32_t at = w.add_array(3, 4, 3, {be32(1), be32(2)});
  ASSERT_EQ(at % 8, 0u);
  w.add_collection("c", "K", "", {{"Arr", at}});
  QueltFiles files = w.build();
  ASSERT_EQ(files.collections_bin.size(), at + 28u);
  auto parsed = parse(files);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)[0].fields.at("Arr").array->raw_items,
            (std::vector<std::string>{"00000001", "00000002"}));

  files.collections_bin.pop_back();
  parsed = parse(files);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), fmt::format("Truncated Quendal record at {:#x}, size 4", at + 24));
}

TEST(QueltDatabase, DecodedTextIsBoundedByTheInput) {
  // Many entries may point at one large value: the decoded text is capped
  // rather than growing with entries times value size.
  QueltDatabaseWriter w;
  std::vector<QueltDatabaseWriter::FieldSpec> fields;
  for (int i = 0; i < 64; ++i) fields.push_back({fmt::format("Big{}", i), "T", 65535});
  w.add_class("K", fields);
  const std::uint32_t big = w.add_bytes(ByteVector(65535, 0xAB));
  std::vector<QueltDatabaseWriter::EntrySpec> entries;
  for (int i = 0; i < 64; ++i) entries.push_back({fmt::format("Big{}", i), big});
  for (int c = 0; c < 10; ++c) w.add_collection(fmt::format("c{}", c), "K", "", entries);
  const auto parsed = parse(w.build());
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "QLT values exceed 67108864 bytes of text");
}

}  // namespace
}  // namespace tarvo::data::quelt
