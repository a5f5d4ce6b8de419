#include "lib/tarvo2-core/src/challenge/lua/lua_value_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarvo2::core::challenge::lua {
namespace {

std::string texts(const LuaValueList& list) {
  std::string out;
  for (const LuaValue& v : list) out += std::string(v.as_string_view()) + ",";
  return out;
}

LuaValue str(const char* s) { return LuaValue::string(s); }

// Strings carry reference counts, so the sanitizers catch any element that is
// lost, doubled or left alive across the inline/heap boundary.
TEST(LuaValueList, KeepsElementsAcrossInlineAndHeapStorage) {
  for (size_t n : {0u, 2u, 3u, 4u, 9u}) {
    LuaValueList list;
    std::string want;
    for (size_t i = 0; i < n; ++i) {
      list.push_back(LuaValue::string(std::to_string(i)));
      want += std::to_string(i) + ",";
    }
    LuaValueList copy = list;
    LuaValueList moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(texts(copy), want) << n;
    EXPECT_EQ(texts(moved), want) << n;
    list = moved;  // a moved-from list is usable again
    EXPECT_EQ(texts(list), want) << n;
    copy = std::move(moved);
    EXPECT_EQ(texts(copy), want) << n;
  }
}

TEST(LuaValueList, PushOfOwnElementSurvivesGrowth) {
  LuaValueList list{str("a"), str("b"), str("c")};
  list.push_back(list[0]);
  list.emplace_back(list.back());
  EXPECT_EQ(texts(list), "a,b,c,a,a,");
}

TEST(LuaValueList, InsertEraseResize) {
  LuaValueList list{str("b"), str("c"), str("d")};
  list.insert(list.begin(), str("a"));
  EXPECT_EQ(texts(list), "a,b,c,d,");
  list.erase(list.begin() + 1);
  EXPECT_EQ(texts(list), "a,c,d,");
  list.resize(1);
  EXPECT_EQ(texts(list), "a,");
  list.resize(3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[2].is_nil());
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
