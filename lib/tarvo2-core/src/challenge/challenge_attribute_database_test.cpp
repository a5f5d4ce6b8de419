#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"
#include "lib/tarvo2-core/testing/challenge_database_fixture.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo2::core::challenge {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribCollectionSpec;
using formats::testing::AttribWriter;
using formats::testing::inline_u32_node;

constexpr std::uint64_t kClass = hash_name64("challenge");
constexpr std::uint64_t kSpeed = hash_name64("Speed");
constexpr std::uint64_t kOverride = hash_name64("Override");
constexpr std::uint64_t kLaid = hash_name64("Laid");
constexpr std::uint64_t kExcluded = hash_name64("Excluded");
constexpr std::uint64_t kUndefined = hash_name64("Undefined");

constexpr std::uint64_t kGrandparent = hash_name64("grandparent");
constexpr std::uint64_t kParent = hash_name64("parent");
constexpr std::uint64_t kChild = hash_name64("child");
constexpr std::uint64_t kDangling = hash_name64("dangling");
constexpr std::uint64_t kBare = hash_name64("bare");
constexpr std::uint64_t kLoopA = hash_name64("loop_a");
constexpr std::uint64_t kLoopB = hash_name64("loop_b");

// A three-level chain, a collection whose parent does not exist, one with
// neither parent nor layout record, and two collections naming each other.
ChallengeAttributeDatabase inheritance_database() {
  AttribWriter w;
  w.add_class(kClass, {
                          {.key = kSpeed, .size = 4},
                          {.key = kOverride, .size = 4},
                          {.key = kLaid, .layout_offset = 4, .size = 4, .flags = 0x02},
                          {.key = kExcluded, .layout_offset = 0, .size = 4, .flags = 0x0A},
                      });
  const auto layout = w.append(0, formats::testing::be64(0x0000'0011'0000'0022ULL));
  w.add_collection({.collection = kGrandparent,
                    .class_key = kClass,
                    .nodes = {inline_u32_node(kSpeed, 0, 7), inline_u32_node(kOverride, 0, 1)}});
  w.add_collection({.collection = kParent,
                    .class_key = kClass,
                    .parent = kGrandparent,
                    .nodes = {inline_u32_node(kOverride, 0, 2)}});
  w.add_collection({.collection = kChild,
                    .class_key = kClass,
                    .parent = kParent,
                    .nodes = {inline_u32_node(kOverride, 0, 3), inline_u32_node(kUndefined, 0, 9)},
                    .layout = layout});
  w.add_collection({.collection = kDangling,
                    .class_key = kClass,
                    .parent = hash_name64("nowhere"),
                    .layout = layout});
  w.add_collection({.collection = kBare, .class_key = kClass});
  w.add_collection({.collection = kLoopA, .class_key = kClass, .parent = kLoopB, .layout = layout});
  w.add_collection({.collection = kLoopB, .class_key = kClass, .parent = kLoopA});
  return testing::load_one(w);
}

struct LookupCase {
  const char* name;
  std::uint64_t class_key;
  std::uint64_t collection;
  std::uint64_t attribute;
  std::optional<std::uint64_t> owner;  // none: not found
  std::uint32_t value = 0;             // big-endian u32 at the value
};

TEST(ChallengeAttributeLookup, FollowsParentChainThenClassLayout) {
  const auto db = inheritance_database();
  const LookupCase cases[] = {
      {"own entry hides the parents'", kClass, kChild, kOverride, kChild, 3},
      {"parent's entry", kClass, kParent, kOverride, kParent, 2},
      {"grandparent's entry", kClass, kChild, kSpeed, kGrandparent, 7},
      {"node the class does not define", kClass, kChild, kUndefined, std::nullopt},
      {"class layout attribute", kClass, kChild, kLaid, kChild, 0x22},
      {"layout attribute without layout record", kClass, kBare, kLaid, std::nullopt},
      {"layout attribute after chain end", kClass, kGrandparent, kLaid, std::nullopt},
      {"dangling parent hides class layout", kClass, kDangling, kLaid, std::nullopt},
      {"definition excluded from layout", kClass, kChild, kExcluded, std::nullopt},
      {"parent cycle", kClass, kLoopA, kSpeed, std::nullopt},
      {"parent cycle, other end", kClass, kLoopB, kLaid, std::nullopt},
      {"unknown collection", kClass, hash_name64("unknown"), kSpeed, std::nullopt},
      {"unknown class", hash_name64("other"), kChild, kSpeed, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto handle = find_challenge_attribute(db, c.class_key, c.collection, c.attribute);
    ASSERT_EQ(handle.has_value(), c.owner.has_value());
    if (!handle) continue;
    EXPECT_EQ(handle->owner, (ChallengeCollectionKey{c.class_key, *c.owner}));
    EXPECT_EQ(handle->requested, (ChallengeCollectionKey{c.class_key, c.collection}));
    EXPECT_EQ(handle->definition->key, c.attribute);
    const auto bytes = read_challenge_attribute_bytes(*handle, 0);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(base::load_u32_be(*bytes, 0), c.value);
  }
}

TEST(ChallengeAttributeLookup, EntriesRecordWhereTheyCameFrom) {
  const auto db = inheritance_database();
  const auto node = find_challenge_attribute(db, kClass, kChild, kOverride);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->entry.flags, formats::attrib::kEntryInline | formats::attrib::kEntryIndexed);
  EXPECT_EQ(node->entry.data, 3u);
  ASSERT_TRUE(node->entry.location.has_value());
  EXPECT_EQ(node->entry.location->page, 0);
  EXPECT_EQ(node->entry.location->block, 0);

  const auto laid = find_challenge_attribute(db, kClass, kChild, kLaid);
  ASSERT_TRUE(laid.has_value());
  EXPECT_EQ(laid->entry, (ChallengeAttributeEntry{
                             std::nullopt, 4, formats::attrib::kEntryIndexed | formats::attrib::kEntryInLayout}));

  const auto* definition = find_challenge_attribute_definition(db, kClass, kLaid);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->layout_offset, 4);
  EXPECT_EQ(find_challenge_attribute_definition(db, kClass, kUndefined), nullptr);
  EXPECT_TRUE(challenge_collection_layout(db, kClass, kChild).has_value());
  EXPECT_FALSE(challenge_collection_layout(db, kClass, kBare).has_value());
}

TEST(ChallengeDataLocation, PacksOffsetPageAndBlockAndWrapsOffsets) {
  const ChallengeDataLocation at{0xFFFFFFF0u, 0x1234, 0xBEEF};
  EXPECT_EQ(at.packed(), 0xBEEF'1234'FFFF'FFF0ULL);
  EXPECT_EQ(ChallengeDataLocation::unpack(at.packed()), at);
  EXPECT_EQ(at.plus(0x20), (ChallengeDataLocation{0x10, 0x1234, 0xBEEF}));
}

}  // namespace
}  // namespace tarvo2::core::challenge
