#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-core/testing/attribute_test_support.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::assets::attributes {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribCollectionSpec;
using formats::testing::AttribLocation;
using formats::testing::AttribNodeSpec;
using formats::testing::AttribWriter;
using formats::testing::be32;
using formats::testing::inline_node;
using formats::testing::inline_u32_node;
using formats::testing::layout_node;
using formats::testing::pointer_node;
using test_support::mount_ok;

constexpr std::uint64_t kSkater = hash_name64("skater");
constexpr std::uint64_t kU32 = hash_name64("u32");
constexpr std::uint64_t kBlob = hash_name64("blob");
constexpr std::uint64_t kSpeed = hash_name64("Speed");
constexpr std::uint64_t kGrip = hash_name64("Grip");
constexpr std::uint64_t kName = hash_name64("Name");
constexpr std::uint64_t kWeight = hash_name64("Weight");  // class layout value

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::uint32_t u32_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Three generations: root (10) sets Speed and Grip, middle (20) sets Name,
// leaf (30) overrides Speed. Weight comes from the class layout at offset 4
// of each collection's own layout block; collection 40 has no layout block.
struct Family {
  AttributeDatabase db;

  Family() {
    AttribWriter w;
    const auto text_page = w.add_dependency("test.bin", 5);
    w.add_class(kSkater,
                {{.key = kSpeed, .type_key = kU32, .size = 4},
                 {.key = kGrip, .type_key = kBlob, .size = 8},
                 {.key = kName, .type_key = kBlob, .size = 4},
                 {.key = kWeight, .type_key = kU32, .layout_offset = 4, .size = 4, .flags = 0x02}});
    const auto grip = w.append(0, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    const auto name_word = w.append_zeros(0, 4);
    w.relocate(name_word, w.append_text(text_page, "Kickflip"));

    const auto layout = [&](std::uint32_t weight) {
      auto block = be32(0xAAAAAAAA);
      const auto tail = be32(weight);
      block.insert(block.end(), tail.begin(), tail.end());
      return w.append(0, block);
    };
    AttribCollectionSpec root{.collection = 10, .class_key = kSkater, .type_keys = {kU32, kBlob}};
    root.nodes = {inline_u32_node(kSpeed, 0, 100), pointer_node(kGrip, 1, grip)};
    root.layout = layout(1010);
    w.add_collection(root);
    AttribCollectionSpec middle{
        .collection = 20, .class_key = kSkater, .parent = 10, .type_keys = {kBlob}};
    middle.nodes = {pointer_node(kName, 0, name_word)};
    middle.layout = layout(2020);
    w.add_collection(middle);
    AttribCollectionSpec leaf{
        .collection = 30, .class_key = kSkater, .parent = 20, .type_keys = {kU32}};
    leaf.nodes = {inline_u32_node(kSpeed, 0, 300)};
    leaf.layout = layout(3030);
    w.add_collection(leaf);
    AttribCollectionSpec bare{.collection = 40, .class_key = kSkater, .parent = 30};
    w.add_collection(bare);
    db = mount_ok(w, {kSkater});
  }

  AttributeCollectionRef ref(std::uint64_t collection) const {
    return collection_ref(db, kSkater, collection);
  }
};

AttributeValueView whole(const AttributeCollectionRef& ref, std::uint64_t key) {
  auto found = lookup_resolved_view(ref, key);
  EXPECT_TRUE(found.ok()) << found.error().message();
  EXPECT_TRUE(found.ok() && found->has_value());
  if (!found.ok() || !found->has_value()) return {};
  return **found;
}

TEST(AttributeLookup, FindsTheNearestCollectionThatSetsTheKey) {
  const Family f;
  EXPECT_EQ(u32_of(whole(f.ref(30), kSpeed).bytes), 300u);  // the leaf's own
  EXPECT_EQ(u32_of(whole(f.ref(20), kSpeed).bytes), 100u);  // from the root
  const auto grip = whole(f.ref(30), kGrip);                // from the grandparent
  EXPECT_EQ(grip.bytes.size(), 8u);
  EXPECT_EQ(grip.bytes[7], 8);
  EXPECT_EQ(grip.origin, AttributeStorageOrigin::StoredPointer);
  EXPECT_EQ(whole(f.ref(40), kSpeed).origin, AttributeStorageOrigin::Inline);

  auto lookup = lookup_attribute(f.ref(30), kGrip);
  ASSERT_TRUE(lookup.ok() && lookup->has_value());
  EXPECT_EQ((*lookup)->collection->collection_key, 10u);

  auto unset = lookup_resolved_view(f.ref(30), hash_name64("Unset"));
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(unset->has_value());
}

TEST(AttributeLookup, ClassLayoutValueComesFromTheRequestedCollection) {
  const Family f;
  const auto weight = whole(f.ref(20), kWeight);
  EXPECT_EQ(u32_of(weight.bytes), 2020u);
  EXPECT_EQ(weight.origin, AttributeStorageOrigin::CollectionLayout);
  EXPECT_EQ(u32_of(whole(f.ref(30), kWeight).bytes), 3030u);
  // Collection 40 has a zero layout word without a fix-up: no value, even
  // though its parent has a layout block.
  auto bare = lookup_resolved_view(f.ref(40), kWeight);
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->has_value());
}

TEST(AttributeLookup, AbsentReferenceReadsAsAbsent) {
  const Family f;
  const auto missing = f.ref(99);
  EXPECT_FALSE(missing.present);
  for (const auto key : {kSpeed, kWeight, kName}) {
    auto lookup = lookup_attribute(missing, key);
    ASSERT_TRUE(lookup.ok());
    EXPECT_FALSE(lookup->has_value());
    auto value = lookup_resolved_attribute(missing, key);
    ASSERT_TRUE(value.ok());
    EXPECT_FALSE(value->has_value());
  }
}

TEST(AttributeLookup, ReadsTextThroughItsPointerWord) {
  const Family f;
  auto lookup = lookup_attribute(f.ref(30), kName);
  ASSERT_TRUE(lookup.ok() && lookup->has_value());
  auto text = resolve_attribute_node(f.ref(30), **lookup, kName, AttributeReadRequest::text());
  ASSERT_TRUE(text.ok()) << text.error().message();
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(text_of(attribute_value_bytes(**text)), "Kickflip");

  // A pointer word's bytes themselves are never handed out as a value.
  auto raw = resolve_attribute_node(f.ref(30), **lookup, kName, AttributeReadRequest::whole());
  ASSERT_FALSE(raw.ok());
  EXPECT_EQ(raw.error().kind, AttributeError::Kind::kRelocatedPayload);
}

TEST(AttributeLookup, ValueRangeKeepsItsPageAlive) {
  AttributeValueRange grip;
  {
    const Family f;
    auto found = lookup_resolved_attribute(f.ref(30), kGrip);
    ASSERT_TRUE(found.ok() && found->has_value());
    grip = **found;
  }
  const auto bytes = attribute_value_bytes(grip);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 1);
}

// One collection with a node for each way a value can fail to resolve.
struct Faults {
  static constexpr std::uint64_t kClass = 0xc1;
  AttributeDatabase db;
  std::map<std::uint64_t, AttribLocation> words;  // node key -> its stored word
  AttribLocation pointer_pair;                    // a relocated word and four more bytes

  Faults() {
    AttribWriter w;
    const auto page = w.add_dependency("test.bin", 5);
    const auto u32 = [](std::uint64_t key, std::uint16_t size = 4, std::uint8_t flags = 0) {
      return formats::testing::AttribDefinitionSpec{
          .key = key, .type_key = kU32, .size = size, .flags = flags};
    };
    w.add_class(kClass, {u32(0xa1), u32(0xa2), u32(0xa4), u32(0xa5), u32(0xa6, 4, 0x20), u32(0xa7),
                         u32(0xa8), u32(0xa9), u32(0xaa), u32(0xab, 5), u32(0xac), u32(0xad),
                         u32(0xae), u32(0xaf), u32(0xb0), u32(0xb1, 8)});
    pointer_pair = w.append_zeros(0, 8);
    w.relocate(pointer_pair, pointer_pair);
    // The data page ends in three bytes without a NUL.
    const auto page_tail = w.append(page, std::vector<std::uint8_t>{'a', 'b', 'c'}, 1);
    const auto text_word = w.append_zeros(0, 4);
    w.relocate(text_word, page_tail);

    // Nodes whose flags or word no well-formed writer helper would produce.
    const auto node = [](std::uint64_t key, std::uint8_t flags, std::uint32_t word = 0) {
      AttribNodeSpec n;
      n.key = key;
      n.flags = flags;
      n.word = word;
      return n;
    };
    const std::span<const std::uint8_t> no_bytes;
    AttribCollectionSpec spec{.collection = 1, .class_key = kClass, .type_keys = {kU32, kBlob}};
    spec.nodes = {
        node(0xa1, 0x02),                             // array
        node(0xa2, 0x08),                             // constructed node
        inline_node(0xa3, 0, no_bytes),               // no definition
        inline_node(0xa4, 5, no_bytes),               // type index out of range
        inline_node(0xa5, 1, no_bytes),               // node type differs
        inline_node(0xa6, 0, no_bytes),               // constructed definition
        node(0xa7, 0x20),                             // class-static storage
        node(0xa8, 0x00, 0x10),                       // external pointer
        node(0xa9, 0x00, 0xbeef),                     // word without fix-up
        node(0xaa, 0x00, 0),                          // zero word: absent
        inline_u32_node(0xab, 0, 1),                  // inline, but the definition is 5 bytes
        node(0xac, 0x00, 0x10),                       // null fix-up: absent
        layout_node(0xad, 0, 0),                      // layout node with a relocated word
        pointer_node(0xae, 0, pointer_pair.plus(1)),  // value overlapping a pointer word
        pointer_node(0xaf, 0, page_tail),             // four bytes where three remain
        pointer_node(0xb0, 0, text_word),             // text without terminator
        layout_node(0xb1, 0, 8),                      // layout value (collection 2: null layout)
    };
    spec.nodes[11].null_fixup = true;
    const auto written = w.add_collection(spec);
    for (std::size_t i = 0; i < spec.nodes.size(); ++i) {
      words[spec.nodes[i].key] = written.node_word(i);
    }
    w.external_fixup(written.node_word(7), 0, 0x1234);
    w.relocate(written.node_word(12), pointer_pair);
    AttribCollectionSpec null_layout{.collection = 2, .class_key = kClass, .parent = 1};
    w.null_fixup(w.add_collection(null_layout).layout_slot());
    db = mount_ok(w, {kClass});
  }

  AttributeMaybe<AttributeValueView> read(std::uint64_t key, std::uint64_t collection = 1,
                                          AttributeReadRequest request = {}) const {
    const auto ref = collection_ref(db, kClass, collection);
    auto lookup = lookup_attribute(ref, key);
    if (!lookup.ok()) return base::Err(lookup.error());
    if (!lookup->has_value()) return std::nullopt;
    return resolve_attribute_view(ref, **lookup, key, request);
  }

  AttributePointerLocation word(std::uint64_t key) const {
    const auto at = words.at(key);
    return {at.page, at.offset};
  }
};

TEST(AttributeResolution, ReportsEachUnreadableValue) {
  const Faults f;
  struct Case {
    std::uint64_t key;
    AttributeError error;
  };
  const Case cases[] = {
      {0xa1, AttributeError::unsupported_array(0xa1)},
      {0xa2, AttributeError::unsupported_constructed(0xa2)},
      {0xa3, AttributeError::missing_definition(Faults::kClass, 0xa3)},
      {0xa4, AttributeError::invalid_node_type_index(0xa4, 5)},
      {0xa5, AttributeError::node_type_mismatch(0xa5, kBlob, kU32)},
      {0xa6, AttributeError::unsupported_constructed(0xa6)},
      {0xa7, AttributeError::unsupported_class_static_storage(Faults::kClass, 0xa7)},
      {0xa8, AttributeError::unsupported_export_pointer(f.word(0xa8))},
      {0xa9, AttributeError::missing_relocation(f.word(0xa9), 0xbeef)},
      {0xab, AttributeError::inline_size(0xab, 5)},
      {0xad, AttributeError::relocated_payload(f.word(0xad))},
      {0xae, AttributeError::relocated_payload({0, f.pointer_pair.offset})},
      {0xaf, AttributeError::byte_range(1, 8, 4)},
  };
  for (const auto& c : cases) {
    auto result = f.read(c.key);
    ASSERT_FALSE(result.ok()) << std::hex << c.key;
    EXPECT_EQ(result.error(), c.error) << std::hex << c.key << ": " << result.error().message();
  }

  for (const std::uint64_t key : {0xaa, 0xac}) {  // zero word, null fix-up
    auto result = f.read(key);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_FALSE(result->has_value());
  }

  auto unterminated = f.read(0xb0, 1, AttributeReadRequest::text());
  ASSERT_FALSE(unterminated.ok());
  EXPECT_EQ(unterminated.error(), AttributeError::unterminated_text(1, 8));

  // A layout value behind a null layout pointer cannot sit at an offset.
  auto null_base = f.read(0xb1, 2);
  ASSERT_FALSE(null_base.ok());
  EXPECT_EQ(null_base.error(),
            AttributeError::null_relative_base(AttributeStorageOrigin::CollectionLayout, 8));
}

TEST(AttributeResolution, RangeRequestsStayInsideTheValue) {
  const Family f;
  auto lookup = lookup_attribute(f.ref(30), kGrip);
  ASSERT_TRUE(lookup.ok() && lookup->has_value());
  auto tail = resolve_attribute_view(f.ref(30), **lookup, kGrip, AttributeReadRequest::range(6, 2));
  ASSERT_TRUE(tail.ok() && tail->has_value());
  EXPECT_EQ((*tail)->bytes[0], 7);
  auto past = resolve_attribute_view(f.ref(30), **lookup, kGrip, AttributeReadRequest::range(6, 3));
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), AttributeError::scalar_size(8));
  auto not_a_word =
      resolve_attribute_view(f.ref(30), **lookup, kGrip, AttributeReadRequest::text());
  ASSERT_FALSE(not_a_word.ok());
  EXPECT_EQ(not_a_word.error(), AttributeError::scalar_size(8));
  // A text pointer inside the value: bytes 4..8 of Grip hold 05 06 07 08 and
  // no fix-up, so they are an unresolved word, not a text.
  auto inner =
      resolve_attribute_view(f.ref(30), **lookup, kGrip, AttributeReadRequest::text_at(4));
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error().kind, AttributeError::Kind::kMissingRelocation);
  EXPECT_EQ(inner.error().raw_word, 0x05060708u);
  auto past_end =
      resolve_attribute_view(f.ref(30), **lookup, kGrip, AttributeReadRequest::text_at(5));
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error(), AttributeError::scalar_size(8));
}

TEST(AttributeError, MessagesPrintKeysAsSixteenHexDigits) {
  const AttributePointerLocation at{1, 40};
  const struct {
    AttributeError error;
    const char* text;
  } cases[] = {
      {AttributeError::inline_size(0xab, 5), "inline value 00000000000000ab exceeds four bytes: 5"},
      {AttributeError::missing_relocation(at, 0xbeef),
       "unresolved word 0000beef at AttributePointerLocation { dependency_index: 1, offset: 40 }"},
      {AttributeError::byte_range(2, ~0ULL, 0),
       "invalid dependency 2 byte range 18446744073709551615+0"},
      {AttributeError::missing_parent(1, 2, 3),
       "missing parent 0000000000000003 for 0000000000000001/0000000000000002"},
      {AttributeError::node_type_mismatch(1, 2, 3),
       "node 0000000000000001 type 0000000000000002 differs from definition 0000000000000003"},
      {AttributeError::null_relative_base(AttributeStorageOrigin::StoredPointer, 4),
       "null StoredPointer base with offset 4"},
      {AttributeError::payload_size(0x10, 24, 16),
       "attribute 0000000000000010 requires 24 bytes, found 16"},
      {AttributeError::unterminated_text(1, 9), "unterminated attribute text at dependency 1+9"},
      {AttributeError::unsupported_class_static_storage(1, 2),
       "unimplemented registered class-static storage for 0000000000000001/0000000000000002"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace tarvo2::core::assets::attributes
