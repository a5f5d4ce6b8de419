#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

// Runs a chunk and gives its results joined by "," (as tostring gives them),
// or "error: " and the message.
std::string eval(LuaState& s, const std::string& source) {
  auto fn = lua_load_source(s, source, "t");
  if (!fn) return "compile error: " + fn.error().message;
  auto r = lua_call_from_host(s, nullptr, *fn, {});
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (size_t i = 0; i < r->size(); ++i) {
    if (i) out += ",";
    auto text = lua_tostring_value(s, nullptr, (*r)[i]);
    out += text ? *text : "?";
  }
  return out;
}

struct Case {
  const char* source;
  const char* expected;
};

void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    auto s = open_lua_stdlib();
    EXPECT_EQ(eval(*s, c.source), c.expected) << c.source;
  }
}

TEST(LuaStdlib, RegistersExactlyTheLibrary) {
  auto s = open_lua_stdlib();
  std::vector<std::string> names;
  for (const LuaTableNode& n : s->table(s->globals).nodes) names.emplace_back(n.key.as_string_view());
  EXPECT_EQ(names, (std::vector<std::string>{"_G", "print", "tostring", "tonumber", "type", "next",
                                             "pairs", "ipairs", "select", "unpack", "assert",
                                             "error", "pcall", "rawget", "rawset", "rawequal",
                                             "setmetatable", "getmetatable", "string", "table",
                                             "math"}));
  check_cases({{"return ('abc'):upper(), math.mod(7, 3), math.fmod(-7, 3)", "ABC,1,-1"},
               {"return math.pi, math.huge, string.find", "3.1415927410126,1.#INF,nil"}});
}

TEST(LuaStdlib, PrintJoinsToStringResultsWithTabs) {
  auto s = open_lua_stdlib();
  std::vector<std::string> lines;
  s->print_handler = [&](std::string_view text) { lines.emplace_back(text); };
  EXPECT_EQ(eval(*s, "print() print(1, nil, true) print('\\255')"), "");
  EXPECT_EQ(lines, (std::vector<std::string>{"", "1\tnil\ttrue", "\xEF\xBF\xBD"}));
  EXPECT_EQ(eval(*s, "tostring = function() return 1 end print(2)"),
            "error: 'tostring' must return a string to 'print'");
}

TEST(LuaStdlib, BaseFunctions) {
  check_cases({
      {"return tonumber(' 10 '), tonumber('ff', 16), tonumber('+FF', 16)", "10,255,255"},
      {"return tonumber('-1', 16), tonumber('0x10', 16), tonumber('', 2), tonumber(10, 2)",
       "nil,nil,nil,2"},
      {"return tonumber()", "nil"},
      {"return tonumber('1', 1)", "error: bad argument #2 to 'tonumber' (base out of range)"},
      {"return tonumber('zz', 36), tonumber('100000000', 16)", "1295,nil"},
      {"return select('#'), select(-1, 'a', 'b'), select(5, 'a')", "0,b"},
      {"return select(0)", "error: bad argument #1 to 'select' (index out of range)"},
      {"return select(-3, 'a', 'b')", "error: bad argument #1 to 'select' (index out of range)"},
      {"return assert(1, 2, 3)", "1,2,3"},
      {"return assert(false)", "error: assertion failed!"},
      {"return assert(nil, 42)", "error: 42"},
      {"return assert()", "error: assertion failed!"},
      {"return pcall(error)", "false,nil"},
      {"return pcall(error, 'x', 2)", "false,x"},
      {"local t = {} local ok, m = pcall(error, t) return ok, m == tostring(t)", "false,true"},
      {"return pcall(function(...) return ... end, 1, 2)", "true,1,2"},
      {"return pcall()", "error: bad argument #1 to 'pcall' (value expected)"},
      {"return rawset({}, nil, 1)", "error: table index is nil"},
      {"return rawset({}, 0/0, 1)", "error: table index is NaN"},
      {"return rawequal(), rawequal(0, -0), rawequal('a', 'a'), rawequal({}, {})",
       "true,true,true,false"},
      {"return setmetatable({}, 5)",
       "error: bad argument #2 to 'setmetatable' (nil or table expected)"},
      {"local t = setmetatable({}, {__metatable = 'locked'}) "
       "return getmetatable(t), pcall(setmetatable, t, {})",
       "locked,false,cannot change a protected metatable"},
      {"return type()", "error: bad argument #1 to 'type' (value expected)"},
      {"return type(nil), type(print), type('')", "nil,function,string"},
      {"local t = {1, 2, nil, 4} local n = 0 for i, v in ipairs(t) do n = n + v end "
       "return n, ipairs(t) ~= ipairs(t)",
       "3,true"},
      {"return unpack({1, 2, 3}, 2)", "2,3"},
      {"return unpack({}, 1, 0)", ""},
      {"return unpack({}, 1, 1e8)", "error: stack overflow"},
      {"return next({}, 'x')", "error: invalid key to 'next'"},
      {"return next({})", "nil"},
      {"return tostring()", "error: bad argument #1 to 'tostring' (value expected)"},
      {"return tostring(setmetatable({}, {__tostring = function() return 7 end}))", "7"},
      {"return tostring(setmetatable({}, {__tostring = function() return {} end}))",
       "error: '__tostring' must return a string"},
      {"local k = 0 for _ in pairs({a = 1, b = 2, 3}) do k = k + 1 end return k", "3"},
  });
}

TEST(LuaStdlib, StringFunctions) {
  check_cases({
      {"local s = 'hello' return s:sub(2, 4), s:sub(-3), s:sub(0), s:sub(4, 2), s:sub(2, 100), "
       "s:sub(-100, 2)",
       "ell,llo,hello,,ello,he"},
      {"return string.sub()", "error: bad argument #1 to 'sub' (string expected, got no value)"},
      {"return string.sub(nil)", "error: bad argument #1 to 'sub' (string expected, got nil)"},
      {"return ('ABC'):byte(), ('ABC'):byte(1, -1)", "65,65,66,67"},
      {"return ('ABC'):byte(10)", ""},
      {"return ('ABC'):byte(0), ('ABC'):byte(-1)", "65,67"},
      {"return string.char(72, 105), string.char(65.9), string.char()", "Hi,A,"},
      {"return string.char(65, 256)", "error: bad argument #2 to 'char' (invalid value)"},
      {"return string.char(-1)", "error: bad argument #1 to 'char' (invalid value)"},
      {"return ('ab'):rep(3), ('ab'):rep(0), ('ab'):rep(-5)", "ababab,,"},
      {"return ('x'):rep(1e9)", "error: not enough memory"},
      {"return ('a\\233z'):upper() == 'A\\233Z', string.len(12), string.len(12.5), ('')"
       ":len()",
       "true,2,4,0"},
  });
}

TEST(LuaStdlib, FormatConversions) {
  check_cases({
      {"return string.format('%5.2f|%08.3f|%+.1e', 3.14159, -3.14159, 12345)",
       " 3.14|-003.142|+1.2e+004"},
      {"return string.format('%d|%d|%05d|%+d|% d|%.3d|%.0d|%.0x', 3.9, -0.5, -42, 5, 5, 7, 0, 0)",
       "3|0|-0042|+5| 5|007||0"},
      {"return string.format('%x|%u|%X|%#x|%#x|%#010x|%o', -1, -1, 255, 255, 0, 255, 8)",
       "ffffffff|18446744073709551615|FF|0xff|0|0x000000ff|10"},
      {"return string.format('%c%c', 65, 321), string.format('%c', 233) == '\\195\\169'",
       "AA,true"},
      {"return string.format('%q', 'a\\nb\"c\\0')", "\"a\\\nb\\\"c\\000\""},
      {"return string.format('[%5s][%-5s][%.1s]', 'ab', 'ab', 'abc')", "[   ab][ab   ][a]"},
      {"return #string.format('%5s', string.rep('x', 120))", "120"},
      {"return string.format('%s', {})", "error: bad argument #2 to 'format' (string expected, got table)"},
      {"return string.format('%')", "error: invalid option '' to 'format'"},
      {"return string.format('%y')", "error: invalid option 'y' to 'format'"},
      {"return string.format('%123d', 1)", "error: invalid format (width or precision too long)"},
      {"return string.format('%------d', 1)", "error: invalid format (repeated flags)"},
      {"return string.format('%d')", "error: bad argument #2 to 'format' (number expected, got no value)"},
      {"return string.format('%s')", "error: bad argument #2 to 'format' (string expected, got no value)"},
      {"return string.format('%%'), string.format('%g|%g|%g', 0.1, 1e20, 100)",
       "%,0.1|1e+020|100"},
      {"return string.format('%5.1f|%-6g|', 1/0, 2.5)", "1.#INF|2.5   |"},
      {"return string.format('% 8.1f|%+g|%08.1f|%+05d', 1/0, 1/0, -1/0, -3)",
       "  1.#INF|+1.#INF| -1.#INF|-0003"},
      {"return string.format('%+.1f|% g', -0, -0)", "-0.0|-0"},
      {"return string.format('[%.2s][%4s]', '\\233\\233z', '\\233')",
       "[\xef\xbf\xbd\xef\xbf\xbd][ \xef\xbf\xbd]"},
      {"return string.format('%\\233')", "error: invalid option '\xc3\xa9' to 'format'"},
  });
}

TEST(LuaStdlib, TableFunctions) {
  check_cases({
      {"local t = {'a', 'b'} table.insert(t, 'c') table.insert(t, 1, 'x') "
       "return table.concat(t, ',')",
       "x,a,b,c"},
      {"local t = {1, 2, 3} table.insert(t, 10, 'y') return t[10], #t", "y,3"},
      {"return table.insert({})", "error: wrong number of arguments to 'insert'"},
      {"return table.insert({}, 'p', nil)", "error: bad argument #2 to 'insert' (number expected, got string)"},
      {"local t = {'a', 'b', 'c'} return table.remove(t), #t, table.remove(t, 1), t[1]", "c,2,a,b"},
      {"return table.remove({})", ""},
      {"local t = {'a', 'b', 'c'} return table.remove(t, 10), t[3]", "nil,nil"},
      {"return table.concat({1, 2, 3}, ', '), table.concat({1, 2, 3}, '', 2, 3)", "1, 2, 3,23"},
      {"return table.concat({1, {}, 3})", "error: invalid value (at index 2) in table for 'concat'"},
      {"return table.concat(5, {})", "error: bad argument #2 to 'concat' (string expected, got table)"},
      {"local t = {3, 1, 2} table.sort(t) return t[1], t[2], t[3]", "1,2,3"},
      {"local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return t[1], t[3]",
       "3,1"},
      // The order function calls natives while sort's own arguments are in use.
      {"local t = {5, 3, 9, 1, 7, 2} table.sort(t, function(a, b) return math.max(a, b) == b "
       "and a ~= b end) return table.concat(t, ' ')",
       "1 2 3 5 7 9"},
      {"return pcall(table.sort, {1, 'x', 2})", "false,attempt to compare string with number"},
      {"return table.sort({4, 3, 2, 1, 5}, function() return true end)",
       "error: invalid order function for sorting"},
      {"return table.sort({1, 2}, 3)", "error: bad argument #2 to 'sort' (function expected, got number)"},
      {"return table.maxn({1, 2, [10] = 1, [2.5] = 1}), table.maxn({a = 1}), table.getn({1, 2, 3})",
       "10,0,3"},
  });
}

TEST(LuaStdlib, SortMatchesAReferenceOrderOnALargeShuffle) {
  auto s = open_lua_stdlib();
  EXPECT_EQ(eval(*s,
                 "local t = {} local x = 7 for i = 1, 500 do x = (x * 31 + 11) % 1009 t[i] = x end "
                 "table.sort(t) for i = 2, 500 do if t[i - 1] > t[i] then return 'unsorted' end end "
                 "return #t"),
            "500");
}

TEST(LuaStdlib, MathFunctions) {
  check_cases({
      {"return math.floor(-2.5), math.ceil(-2.5), math.floor('3.7'), math.abs(-0), math.abs(-3)",
       "-3,-2,3,0,3"},
      {"return math.fmod(-7, 3), math.fmod(7, 0)", "-1,-1.#IND"},
      {"return math.mod(1, 'x')", "error: bad argument #2 to 'fmod' (number expected, got string)"},
      {"return math.max(1, 3, 2), math.max(0/0, 1), math.max(1, 0/0)", "3,-1.#IND,1"},
      {"return math.max()", "error: bad argument #1 to 'max' (number expected, got no value)"},
      {"return math.min(1, {})", "error: bad argument #2 to 'min' (number expected, got table)"},
      {"return math.pow(2, 10), math.pow(-8, 1/3), math.sqrt(-1), math.sqrt(2)",
       "1024,-1.#IND,-1.#IND,1.4142135381699"},
  });
}

TEST(LuaStdlib, RegisteredNativesReachTheirHost) {
  auto s = open_lua_stdlib();
  static constexpr LuaNativeEntry kEntries[] = {
      {"Count",
       [](LuaState&, void* host, const LuaNativeCall& c) -> LuaResult<LuaValues> {
         *static_cast<int*>(host) += static_cast<int>(c.count());
         return LuaValues{};
       }},
  };
  lua_register_library(*s, "Host", kEntries);
  int calls = 0;
  auto fn = lua_load_source(*s, "Host.Count(1, 2, 3)", "t");
  ASSERT_TRUE(fn);
  ASSERT_TRUE(lua_call_from_host(*s, &calls, *fn, {}));
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
