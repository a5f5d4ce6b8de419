#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo2::core::challenge::lua {
namespace {

TEST(LuaArgs, NumberToIntTruncatesAndSaturates) {
  const std::pair<float, int32_t> cases[] = {
      {3.9f, 3},           {-3.9f, -3},          {1e10f, INT32_MAX},
      {-1e10f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(lua_number_to_int(x), expected) << x;
}

TEST(LuaArgs, ValueTextShowsHandlesAndReplacesInvalidBytes) {
  EXPECT_EQ(lua_value_to_text(LuaValue::table(255)), "table: 000000FF");
  EXPECT_EQ(lua_value_to_text(LuaValue::function(4096)), "function: 00001000");
  EXPECT_EQ(lua_value_to_text(LuaValue::light_userdata(0x123456789ull)), "userdata: 123456789");
  EXPECT_EQ(lua_value_to_text(LuaValue::string("\xff")), "\xEF\xBF\xBD");
  EXPECT_EQ(lua_value_to_text(LuaValue::boolean(false)), "false");
}

TEST(LuaArgs, ChecksReportPositionFunctionAndActualType) {
  LuaState s;
  LuaNativeCall call;
  call.arguments = {LuaValue::string("2.5"), LuaValue::string("abc"), LuaValue()};
  EXPECT_EQ(*lua_check_number_arg(s, call, 1, "floor"), 2.5f);
  auto bad = lua_check_number_arg(s, call, 2, "floor");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "bad argument #2 to 'floor' (number expected, got string)");
  EXPECT_EQ(lua_check_number_arg(s, call, 3, "f").error().message,
            "bad argument #3 to 'f' (number expected, got nil)");
  EXPECT_EQ(lua_check_string_arg(s, call, 4, "sub").error().message,
            "bad argument #4 to 'sub' (string expected, got no value)");
  call.arguments = {LuaValue::number(12.5f), LuaValue::string("\xff")};
  EXPECT_EQ(*lua_check_string_arg(s, call, 1, "len"), "12.5");
  EXPECT_EQ(*lua_check_string_arg(s, call, 2, "len"), "\xff");
}

TEST(LuaArgs, LenientTextArgumentsOfNatives) {
  std::vector<LuaValue> args = {LuaValue::number(3), LuaValue::number(0.1f),
                                LuaValue::boolean(true), LuaValue::string("a\xff")};
  EXPECT_EQ(lua_arg_string(args, 0), "3");
  EXPECT_EQ(lua_arg_string(args, 1), "0.10000000149012");
  EXPECT_EQ(lua_arg_string(args, 2), std::nullopt);
  EXPECT_EQ(lua_arg_string(args, 3), "a\xEF\xBF\xBD");
  EXPECT_EQ(lua_arg_string_or(args, 9, "dflt"), "dflt");
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
