#include "lib/tarvo2-core/src/challenge/lua/lua_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::core::challenge::lua {
namespace {

LuaValue num(float x) { return LuaValue::number(x); }
LuaValue str(std::string_view s) { return LuaValue::string(s); }

TEST(LuaTable, NormalisesNumberKeys) {
  LuaTable t;
  EXPECT_EQ(lua_table_set(t, num(-0.0f), str("zero")), LuaSetResult::kStored);
  EXPECT_EQ(lua_table_get(t, num(0.0f)).as_string_view(), "zero");
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(lua_table_get(t, num(nan)).is_nil());
  EXPECT_EQ(lua_table_set(t, num(nan), num(1)), LuaSetResult::kNaNIndex);
  EXPECT_EQ(lua_table_set(t, LuaValue(), num(1)), LuaSetResult::kNilIndex);
  EXPECT_TRUE(t.array.empty());
  // 2^24 and 2^24 + 1 are the same float.
  lua_table_set(t, num(16777216.0f), num(1));
  EXPECT_EQ(lua_table_get(t, num(16777217.0f)).as_number(), 1.0f);
  EXPECT_EQ(t.live, 2u);
}

TEST(LuaTable, IntegerStoreAtZeroGoesToNodes) {
  LuaTable t;
  lua_table_set_int(t, 0, num(7));
  EXPECT_TRUE(t.array.empty());
  EXPECT_EQ(lua_table_get(t, num(0)).as_number(), 7.0f);
}

TEST(LuaTable, SequencesMigrateIntoTheArrayPart) {
  LuaTable forward;
  for (int i = 1; i <= 3; ++i) lua_table_set(forward, num(static_cast<float>(i)), num(1));
  EXPECT_EQ(forward.array.size(), 3u);
  EXPECT_TRUE(forward.nodes.empty());

  LuaTable backward;
  for (int i = 3; i >= 1; --i) lua_table_set(backward, num(static_cast<float>(i)), num(static_cast<float>(i)));
  EXPECT_EQ(backward.array.size(), 3u);
  EXPECT_EQ(backward.nodes.size(), 2u);  // two dead nodes keep their keys
  EXPECT_EQ(backward.live, 0u);
  EXPECT_EQ(lua_table_get(backward, num(3)).as_number(), 3.0f);
  EXPECT_EQ(lua_table_length(backward), 3u);
}

TEST(LuaTable, LengthIsABorder) {
  LuaTable t = lua_table_with_capacity(4, 0);
  EXPECT_EQ(lua_table_length(t), 0u);
  lua_table_set_int(t, 4, num(1));
  EXPECT_EQ(lua_table_length(t), 4u);

  LuaTable h;  // only hash keys 1..5 (array part empty because 1 is stored last)
  for (int i = 5; i >= 2; --i) lua_table_set_int(h, static_cast<uint64_t>(i), num(1));
  EXPECT_EQ(lua_table_length(h), 0u);
  lua_table_set_int(h, 1, num(1));
  EXPECT_EQ(lua_table_length(h), 5u);
  lua_table_set_int(h, 7, num(1));
  EXPECT_EQ(lua_table_length(h), 5u);
}

TEST(LuaTable, NilStoreToNewKeyAddsNoNode) {
  LuaTable t;
  lua_table_set(t, str("n"), LuaValue());
  EXPECT_TRUE(t.nodes.empty());
}

TEST(LuaTable, CompactsOnlyWhenMoreThanHalfOfEightNodesAreDead) {
  auto build = [](int dead) {
    LuaTable t;
    for (int i = 0; i < 8; ++i) lua_table_set(t, str(std::string(1, static_cast<char>('a' + i))), num(1));
    for (int i = 0; i < dead; ++i) lua_table_set(t, str(std::string(1, static_cast<char>('a' + i))), LuaValue());
    lua_table_set(t, str("new"), num(2));
    return t;
  };
  LuaTable compacted = build(5);
  ASSERT_EQ(compacted.nodes.size(), 4u);
  EXPECT_EQ(compacted.nodes[0].key.as_string_view(), "f");
  EXPECT_EQ(compacted.nodes[2].key.as_string_view(), "h");
  EXPECT_EQ(compacted.nodes[3].key.as_string_view(), "new");
  EXPECT_EQ(lua_table_get(compacted, str("g")).as_number(), 1.0f);
  EXPECT_EQ(build(4).nodes.size(), 9u);
}

TEST(LuaTable, NextWalksArrayThenNodesInInsertionOrder) {
  LuaTable t;
  lua_table_set(t, str("x"), num(1));
  lua_table_set(t, num(1), num(10));
  lua_table_set(t, str("y"), num(2));
  lua_table_set(t, str("z"), num(3));
  std::vector<std::string> seen;
  LuaValue key;
  for (;;) {
    LuaNextResult r = lua_table_next(t, key);
    if (r.kind != LuaNextResult::Kind::kPair) {
      EXPECT_EQ(r.kind, LuaNextResult::Kind::kEnd);
      break;
    }
    seen.push_back(r.key.is_string() ? std::string(r.key.as_string_view()) : "1");
    // Clearing the current key during traversal does not break it.
    if (r.key.is_string() && r.key.as_string_view() == "y") lua_table_set(t, r.key, LuaValue());
    key = r.key;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "x", "y", "z"}));
  EXPECT_EQ(lua_table_next(t, str("never")).kind, LuaNextResult::Kind::kInvalidKey);
  EXPECT_EQ(lua_table_next(t, num(std::numeric_limits<float>::quiet_NaN())).kind,
            LuaNextResult::Kind::kInvalidKey);
}

TEST(LuaTable, StringKeysCompareByContent) {
  LuaTable t;
  std::string bytes("\xff\xfe", 2);
  lua_table_set(t, str(bytes), num(1));
  EXPECT_EQ(lua_table_get(t, LuaValue::string(LuaString(bytes))).as_number(), 1.0f);
  EXPECT_EQ(lua_table_next(t, LuaValue()).key.as_string_view(), bytes);
  // Many keys force the index to grow and rehash.
  for (int i = 0; i < 1000; ++i) lua_table_set(t, str("k" + std::to_string(i)), num(static_cast<float>(i)));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(lua_table_get_str(t, "k" + std::to_string(i)).as_number(), static_cast<float>(i));
  }
}

// Keys in order of insertion, as next() walks the nodes.
std::vector<std::string> node_keys(const LuaTable& t) {
  std::vector<std::string> keys;
  for (const LuaTableNode& n : t.nodes) keys.emplace_back(n.key.as_string_view());
  return keys;
}

TEST(LuaTable, NodesSurviveMovesCopiesAndGrowthPastTheInlineRoom) {
  LuaTable small;
  for (const char* k : {"a", "b", "c"}) lua_table_set(small, str(k), str(std::string(k) + "!"));
  LuaTable moved(std::move(small));
  EXPECT_TRUE(small.nodes.empty());
  LuaTable copy = moved;
  for (int i = 0; i < 12; ++i) lua_table_set(moved, str("g" + std::to_string(i)), num(static_cast<float>(i)));
  LuaTable assigned;
  lua_table_set(assigned, str("old"), num(1));
  assigned = std::move(moved);
  ASSERT_EQ(assigned.nodes.size(), 15u);
  EXPECT_EQ(lua_table_get_str(assigned, "b").as_string_view(), "b!");
  EXPECT_EQ(lua_table_get_str(assigned, "g11").as_number(), 11.0f);
  EXPECT_TRUE(lua_table_get_str(assigned, "old").is_nil());
  EXPECT_EQ(node_keys(copy), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(lua_table_get_str(copy, "c").as_string_view(), "c!");
  EXPECT_TRUE(lua_table_get_str(copy, "g0").is_nil());
  // A copy of an indexed table has an index of its own.
  LuaTable indexed_copy = assigned;
  lua_table_set(assigned, str("g3"), num(-1));
  EXPECT_EQ(lua_table_get_str(indexed_copy, "g3").as_number(), 3.0f);
  EXPECT_EQ(lua_table_get_str(indexed_copy, "a").as_string_view(), "a!");
}

TEST(LuaTable, StringLookupsSeparateKeysOfOneSizeAndJoinEqualBodies) {
  for (int extra : {0, 20}) {  // without and with an index
    LuaTable t;
    for (int i = 0; i < extra; ++i) lua_table_set(t, str("pad" + std::to_string(i)), num(0));
    lua_table_set(t, str("ab"), num(1));
    lua_table_set(t, str("ac"), num(2));
    lua_table_set(t, str("bb"), num(3));
    // Fresh bodies: the lookup cannot settle on pointers.
    for (auto [key, want] : {std::pair{"ab", 1.0f}, {"ac", 2.0f}, {"bb", 3.0f}}) {
      LuaValue k = str(key);
      const LuaValue* v = lua_table_find_string(t, k);
      ASSERT_NE(v, nullptr) << key << " " << extra;
      EXPECT_EQ(v->as_number(), want) << key << " " << extra;
    }
    EXPECT_EQ(lua_table_find_string(t, str("ad")), nullptr);
    EXPECT_EQ(lua_table_find_string(t, str("a")), nullptr);
    // Storing through an equal key updates the existing node.
    lua_table_set(t, str("ac"), num(5));
    EXPECT_EQ(t.nodes.size(), static_cast<size_t>(extra) + 3);
    EXPECT_EQ(lua_table_get_str(t, "ac").as_number(), 5.0f);
  }
}

TEST(LuaTable, KeysOfEveryLengthDifferInTheirFirstAndLastBytes) {
  for (size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
    std::string base(n, 'a');
    for (size_t i = 0; i < n; ++i) base[i] = static_cast<char>('a' + i % 26);
    std::string last = base, first = base;
    last[n - 1] = '#';
    first[0] = '@';
    for (int extra : {0, 20}) {
      LuaTable t;
      for (int i = 0; i < extra; ++i) lua_table_set(t, str("pad" + std::to_string(i)), num(0));
      lua_table_set(t, str(base), num(1));
      lua_table_set(t, str(last), num(2));
      EXPECT_EQ(lua_table_find_string(t, str(base))->as_number(), 1.0f) << n << " " << extra;
      EXPECT_EQ(lua_table_find_string(t, str(last))->as_number(), 2.0f) << n << " " << extra;
      EXPECT_EQ(lua_table_find_string(t, str(first)), nullptr) << n << " " << extra;
      EXPECT_EQ(lua_table_get_str(t, last).as_number(), 2.0f) << n << " " << extra;
      EXPECT_TRUE(lua_table_get_str(t, first).is_nil()) << n << " " << extra;
    }
  }
}

TEST(LuaTable, LookupsTakeOverAKeyBodyOnlyTheNodeHolds) {
  for (int extra : {0, 20}) {  // without and with an index
    LuaTable t;
    for (int i = 0; i < extra; ++i) lua_table_set(t, str("pad" + std::to_string(i)), num(0));
    lua_table_set(t, str("alone"), num(1));
    LuaValue held = str("held");
    lua_table_set(t, held, num(2));
    LuaValue alone = str("alone"), other = str("held");
    EXPECT_EQ(lua_table_find_string(t, alone)->as_number(), 1.0f);
    EXPECT_EQ(lua_table_find_string(t, other)->as_number(), 2.0f);
    std::vector<const LuaStringRep*> bodies;
    for (const LuaTableNode& n : t.nodes) bodies.push_back(n.key.string_rep());
    // The node alone held "alone": it now shares the reader's body. "held"
    // is held outside too, so its node keeps its own.
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), alone.string_rep()), bodies.end()) << extra;
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), held.string_rep()), bodies.end()) << extra;
    EXPECT_EQ(lua_table_get_str(t, "alone").as_number(), 1.0f);
    EXPECT_EQ(lua_table_find_string(t, str("alone"))->as_number(), 1.0f);
  }
}

TEST(LuaTable, ArrayPositionsAreIntegralFloatsFromOneBelowTwoToThe31) {
  // The plain definition, over a spread of bit patterns and the edges.
  auto expected = [](float x, uint32_t* out) {
    if (!(x >= 1.0f && x <= 2147483520.0f)) return false;
    auto i = static_cast<int32_t>(x);
    if (static_cast<float>(i) != x) return false;
    *out = static_cast<uint32_t>(i);
    return true;
  };
  std::vector<uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x3F7FFFFFu,
                                    0x3F800000u, 0x3F800001u, 0x3FC00000u, 0x4B000000u,
                                    0x4AFFFFFFu, 0x4B800000u, 0x4B800001u, 0x4EFFFFFFu,
                                    0x4F000000u, 0x7F800000u, 0x7FC00000u, 0xBF800000u};
  for (uint64_t b = 0; b <= 0xFFFFFFFFu; b += 4099) patterns.push_back(static_cast<uint32_t>(b));
  for (uint32_t bits : patterns) {
    float x = std::bit_cast<float>(bits);
    uint32_t got = 0, want = 0;
    bool ok = lua_array_candidate(x, &got);
    ASSERT_EQ(ok, expected(x, &want)) << std::hex << bits;
    if (ok) {
      ASSERT_EQ(got, want) << std::hex << bits;
    }
  }
}

TEST(LuaTable, PlainAppendAndAddStepAsideForTheGeneralPath) {
  // A live node holding the next position must be pulled into the array.
  LuaTable t;
  lua_table_set_int(t, 1, num(1));
  lua_table_set_int(t, 3, num(3));
  EXPECT_FALSE(lua_table_try_append(t, 2, num(2)));
  lua_table_set_int(t, 2, num(2));
  EXPECT_EQ(t.array.size(), 3u);
  EXPECT_TRUE(lua_table_try_append(t, 4, num(4)));
  EXPECT_FALSE(lua_table_try_append(t, 6, num(6)));
  EXPECT_FALSE(lua_table_try_append(t, 5, LuaValue()));
  EXPECT_EQ(lua_table_length(t), 4u);

  // A dead node keeps its key: adding that key again must revive it.
  LuaTable r;
  lua_table_set(r, str("a"), num(1));
  lua_table_set(r, str("a"), LuaValue());
  EXPECT_FALSE(lua_table_try_add_str(r, str("a"), num(2)));
  lua_table_set(r, str("a"), num(2));
  EXPECT_EQ(r.nodes.size(), 1u);
  EXPECT_TRUE(lua_table_try_add_str(r, str("b"), num(3)));
  EXPECT_EQ(node_keys(r), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.live, 2u);
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
