#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/testing/challenge_database_fixture.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo2::core::challenge {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribLocation;
using formats::testing::AttribNodeSpec;
using formats::testing::AttribWriter;
using formats::testing::be32;
using formats::testing::be64;
using formats::testing::inline_node;
using formats::testing::layout_node;
using formats::testing::pointer_node;

constexpr std::uint64_t kClass = hash_name64("tuning");
constexpr std::uint64_t kBareClass = hash_name64("bare_class");
constexpr std::uint64_t kMain = hash_name64("main");
constexpr std::uint64_t kNoLayout = hash_name64("no_layout");
constexpr std::uint64_t kBase = hash_name64("base");
constexpr std::uint64_t kDerived = hash_name64("derived");

constexpr std::uint64_t kName = hash_name64("Name");
constexpr std::uint64_t kInlineName = hash_name64("InlineName");
constexpr std::uint64_t kWord = hash_name64("Word");
constexpr std::uint64_t kPadded = hash_name64("Padded");
constexpr std::uint64_t kPlain = hash_name64("Plain");
constexpr std::uint64_t kBlob = hash_name64("Blob");
constexpr std::uint64_t kLongBlob = hash_name64("LongBlob");
constexpr std::uint64_t kStatic = hash_name64("Static");
constexpr std::uint64_t kPair = hash_name64("Pair");
constexpr std::uint64_t kNoTerminator = hash_name64("NoTerminator");
constexpr std::uint64_t kBadText = hash_name64("BadText");
constexpr std::uint64_t kRecord = hash_name64("Record");
constexpr std::uint64_t kLaidText = hash_name64("LaidText");
constexpr std::uint64_t kLaidArray = hash_name64("LaidArray");

AttribNodeSpec with_flags(AttribNodeSpec node, std::uint8_t flags) {
  node.flags = flags;
  return node;
}

std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> list) {
  return list;
}

// Values of every storage kind. Page 1 ends with a text that has no
// terminator; page 2 ends with a 6-byte layout record, so its second slot
// runs past the block.
ChallengeAttributeDatabase values_database() {
  AttribWriter w;
  const std::uint16_t texts = w.add_dependency("texts.bin", 0x71);
  const std::uint16_t records = w.add_dependency("records.bin", 0x72);

  const auto slot_to = [&](AttribLocation target) {
    const auto slot = w.append_zeros(0, 4);
    w.relocate(slot, target);
    return slot;
  };
  const auto hello = w.append_text(texts, "hello");
  const auto inline_text = w.append_text(texts, "inline");
  const auto bad_text = w.append(texts, bytes({0xC3, 0x28, 0x00}));
  const auto blob_bytes = w.append(texts, bytes({'a', 'b', 'c', 'd', 'e'}));
  const auto ref_text = w.append_text(texts, "ref");
  const auto unterminated = w.append(texts, bytes({'a', 'b', 'c'}), 1);

  const auto title = w.append_text(records, "title");
  const auto layout = w.append(records, bytes({0, 0, 0, 0, 0xAB, 0xCD}));
  w.relocate(layout, title);

  const auto padded = w.append_array(
      0, 2, 4,
      [] {
        auto e = be32(10);
        const auto f = be32(20);
        e.insert(e.end(), f.begin(), f.end());
        return e;
      }(),
      true);
  const auto plain = w.append_array(0, 3, 2, bytes({0, 1, 0, 2, 0, 3}));
  const auto blob = w.append(0, bytes({0, 0, 0, 5, 0, 0, 0, 0}));
  w.relocate(blob.plus(4), blob_bytes);
  const auto long_blob = w.append(0, bytes({0, 0, 0, 100, 0, 0, 0, 0}));
  w.relocate(long_blob.plus(4), blob_bytes);
  auto pair = be64(0x1111);
  const auto second = be64(0x2222);
  pair.insert(pair.end(), second.begin(), second.end());
  const auto pair_at = w.append(0, pair);
  auto record = bytes({0, 0, 0, 0, 0, 0, 0, 42});
  const auto record_at = w.append(0, record);
  w.relocate(record_at, ref_text);
  const auto static_record = w.append(0, be64(0x0000'0000'0000'0777ULL));
  const auto base_layout = w.append_array(0, 2, 4, bytes({0, 0, 0, 1, 0, 0, 0, 2}));
  const auto derived_layout = w.append_array(0, 5, 1, bytes({1, 2, 3, 4, 5}));

  const std::vector<formats::testing::AttribDefinitionSpec> definitions = {
      {.key = kName, .size = 4},     {.key = kInlineName, .size = 4},
      {.key = kWord, .size = 4},     {.key = kPadded, .size = 4, .flags = 0x01},
      {.key = kPlain, .size = 2},    {.key = kBlob, .size = 8},
      {.key = kLongBlob, .size = 8}, {.key = kStatic, .size = 4},
      {.key = kPair, .size = 16},    {.key = kNoTerminator, .size = 4},
      {.key = kBadText, .size = 4},  {.key = kRecord, .size = 8},
      {.key = kLaidText, .size = 4}, {.key = kLaidArray, .size = 4},
  };
  const std::uint32_t class_at = w.add_class(kClass, definitions);
  w.relocate({0, class_at + 24}, static_record);
  w.add_class(kBareClass, definitions);

  AttribNodeSpec inline_name;
  inline_name.key = kInlineName;
  inline_name.flags = formats::testing::kNodeInline;
  inline_name.word = 1;
  inline_name.target = inline_text;
  AttribNodeSpec static_node;
  static_node.key = kStatic;
  static_node.flags = formats::testing::kNodeClassStatic;
  static_node.word = 4;

  w.add_collection({.collection = kMain,
                    .class_key = kClass,
                    .nodes = {pointer_node(kName, 0, slot_to(hello)), inline_name,
                              inline_node(kWord, 0, bytes({1, 2, 3, 4})),
                              pointer_node(kPadded, 0, padded, formats::testing::kNodeArray),
                              pointer_node(kPlain, 0, plain, formats::testing::kNodeArray),
                              pointer_node(kBlob, 0, blob), pointer_node(kLongBlob, 0, long_blob),
                              static_node, pointer_node(kPair, 0, pair_at),
                              pointer_node(kNoTerminator, 0, slot_to(unterminated)),
                              pointer_node(kBadText, 0, slot_to(bad_text)),
                              pointer_node(kRecord, 0, record_at), layout_node(kLaidText, 0, 0)},
                    .layout = layout});
  w.add_collection(
      {.collection = kNoLayout, .class_key = kClass, .nodes = {layout_node(kLaidText, 0, 0)}});
  w.add_collection({.collection = kMain, .class_key = kBareClass, .nodes = {static_node}});
  // An array kept in a layout record, inherited: the element is found in
  // the owner's record but counted in the requested collection's.
  w.add_collection(
      {.collection = kBase,
       .class_key = kClass,
       .nodes = {with_flags(layout_node(kLaidArray, 0, 0),
                            formats::testing::kNodeLayout | formats::testing::kNodeArray)},
       .layout = base_layout});
  w.add_collection(
      {.collection = kDerived, .class_key = kClass, .parent = kBase, .layout = derived_layout});
  return testing::load_one(w);
}

class ChallengeAttributeReads : public ::testing::Test {
 protected:
  ChallengeAttributeHandle find(std::uint64_t attribute, std::uint64_t collection = kMain,
                                std::uint64_t class_key = kClass) const {
    auto handle = find_challenge_attribute(db_, class_key, collection, attribute);
    if (!handle) ADD_FAILURE() << "attribute not found";
    return handle.value_or(ChallengeAttributeHandle{});
  }
  std::optional<std::uint32_t> u32_at(const std::optional<ChallengeDataLocation>& at) const {
    if (!at) return std::nullopt;
    const auto b = challenge_bytes_at(db_, *at, 4);
    if (!b) return std::nullopt;
    return base::load_u32_be(*b, 0);
  }

  ChallengeAttributeDatabase db_ = values_database();
};

TEST_F(ChallengeAttributeReads, Texts) {
  EXPECT_EQ(read_challenge_attribute_string(find(kName), 0), "hello");
  EXPECT_EQ(read_challenge_attribute_string(find(kInlineName), 0), "inline");
  EXPECT_EQ(read_challenge_attribute_string(find(kLaidText), 0), "title");
  EXPECT_EQ(
      read_optional_challenge_attribute_string(find_challenge_attribute(db_, kClass, kMain, kName)),
      "hello");
  EXPECT_EQ(read_optional_challenge_attribute_string(std::nullopt), std::nullopt);
  // No terminator before the block's end, and text that is not UTF-8.
  EXPECT_EQ(read_challenge_attribute_string(find(kNoTerminator), 0), std::nullopt);
  EXPECT_EQ(read_challenge_attribute_string(find(kBadText), 0), std::nullopt);
  // A slot without a fix-up.
  EXPECT_EQ(read_challenge_attribute_string(find(kWord), 0), std::nullopt);
}

TEST_F(ChallengeAttributeReads, ArraysPlaceElementsAfterTheHeaderAndItsPad) {
  const auto padded = find(kPadded);
  const auto header = challenge_attribute_array_location(padded);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(locate_challenge_attribute_value(padded, 0), header->plus(16));
  EXPECT_EQ(u32_at(locate_challenge_attribute_value(padded, 1)), 20u);
  EXPECT_EQ(locate_challenge_attribute_value(padded, 2), std::nullopt);
  EXPECT_EQ(challenge_attribute_count(padded), 2u);

  const auto plain = find(kPlain);
  EXPECT_EQ(locate_challenge_attribute_value(plain, 0),
            challenge_attribute_array_location(plain)->plus(8));
  EXPECT_EQ(read_challenge_attribute_bytes(plain, 2), bytes({0, 3}));
  EXPECT_EQ(challenge_attribute_count(plain), 3u);

  // A scalar counts 1 and ignores the index.
  EXPECT_EQ(challenge_attribute_count(find(kWord)), 1u);
  EXPECT_EQ(challenge_attribute_array_location(find(kWord)), std::nullopt);
  EXPECT_EQ(read_challenge_attribute_bytes(find(kWord), 5), bytes({1, 2, 3, 4}));
}

TEST_F(ChallengeAttributeReads, InheritedLaidOutArrayIsCountedInTheRequestedRecord) {
  const auto handle = find(kLaidArray, kDerived);
  EXPECT_EQ(handle.owner.collection_key, kBase);
  EXPECT_EQ(u32_at(locate_challenge_attribute_value(handle, 1)), 2u);
  EXPECT_EQ(challenge_attribute_count(handle), 5u);
}

TEST_F(ChallengeAttributeReads, StorageOutsideItsRecordIsAbsent) {
  // A laid-out node whose collection has no layout record.
  EXPECT_EQ(read_challenge_attribute_string(find(kLaidText, kNoLayout), 0), std::nullopt);
  // Class static values, with and without the class's static record.
  EXPECT_EQ(u32_at(locate_challenge_attribute_value(find(kStatic), 0)), 0x777u);
  EXPECT_EQ(locate_challenge_attribute_value(find(kStatic, kMain, kBareClass), 0), std::nullopt);
}

TEST_F(ChallengeAttributeReads, BlobsPairsAndBytes) {
  const auto blob = read_challenge_attribute_blob(find(kBlob));
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(std::string(blob->begin(), blob->end()), "abcde");
  EXPECT_EQ(read_challenge_attribute_blob(find(kLongBlob)), std::nullopt);
  EXPECT_EQ(read_challenge_attribute_key_pair(find(kPair), 0),
            (std::pair<std::uint64_t, std::uint64_t>{0x1111, 0x2222}));
  EXPECT_EQ(read_challenge_attribute_bytes(find(kRecord), 0), bytes({0, 0, 0, 0, 0, 0, 0, 42}));
}

TEST_F(ChallengeAttributeReads, LayoutRecordFields) {
  EXPECT_EQ(read_challenge_record_string(db_, kClass, kMain, 0), "title");
  EXPECT_EQ(read_challenge_record_u8(db_, kClass, kMain, 4), 0xAB);
  EXPECT_EQ(read_challenge_record_u8(db_, kClass, kMain, 6), 0);  // past the block
  // Slot 1 straddles the block's end.
  EXPECT_EQ(read_challenge_record_u32(db_, kClass, kMain, 1), 0u);
  EXPECT_EQ(read_challenge_record_u32(db_, kClass, kNoLayout, 0), 0u);
  EXPECT_EQ(read_challenge_record_string(db_, kClass, hash_name64("unknown"), 0), std::nullopt);
}

struct RecordingVisitor : ChallengeAttributeVisitor {
  std::string seen;
  std::vector<std::uint8_t> bytes;
  std::vector<ChallengeValueString> strings;
  std::uint64_t visit_text(std::string_view text) override {
    seen = "text " + std::string(text);
    return 1;
  }
  std::uint64_t visit_word(std::uint32_t word) override {
    seen = "word";
    return word;
  }
  std::uint64_t visit_bytes(std::vector<std::uint8_t> b,
                            std::vector<ChallengeValueString> s) override {
    seen = "bytes";
    bytes = std::move(b);
    strings = std::move(s);
    return 3;
  }
  std::uint64_t visit_array(std::uint16_t count, std::uint16_t size, std::vector<std::uint8_t> b,
                            std::vector<ChallengeValueString> s) override {
    seen = "array " + std::to_string(count) + "x" + std::to_string(size);
    bytes = std::move(b);
    strings = std::move(s);
    return 4;
  }
};

TEST_F(ChallengeAttributeReads, VisitHandsOverWholeValues) {
  RecordingVisitor v;
  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kMain, kWord, v),
            (ChallengeVisitResult{true, 0x04030201}));
  EXPECT_EQ(v.seen, "word");

  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kMain, kInlineName, v).result, 1u);
  EXPECT_EQ(v.seen, "text inline");

  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kMain, kRecord, v).result, 3u);
  EXPECT_EQ(v.bytes, bytes({0, 0, 0, 0, 0, 0, 0, 42}));
  EXPECT_EQ(v.strings, (std::vector<ChallengeValueString>{{0, "ref"}}));

  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kMain, kPadded, v).result, 4u);
  EXPECT_EQ(v.seen, "array 2x4");
  EXPECT_EQ(v.bytes, bytes({0, 0, 0, 10, 0, 0, 0, 20}));
  EXPECT_TRUE(v.strings.empty());

  v.seen.clear();
  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kNoLayout, kLaidText, v),
            ChallengeVisitResult{});
  EXPECT_EQ(visit_challenge_attribute(db_, kClass, kMain, hash_name64("nothing"), v),
            ChallengeVisitResult{});
  EXPECT_EQ(v.seen, "");
}

}  // namespace
}  // namespace tarvo2::core::challenge
