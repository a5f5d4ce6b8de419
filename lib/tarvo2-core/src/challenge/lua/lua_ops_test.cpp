#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

std::string eval(const std::string& source) {
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, source, "t");
  if (!fn) return "compile error: " + fn.error().message;
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (size_t i = 0; i < r->size(); ++i) {
    if (i) out += ",";
    auto text = lua_tostring_value(*s, nullptr, (*r)[i]);
    out += text ? *text : "?";
  }
  return out;
}

struct Case {
  const char* source;
  const char* expected;
};

TEST(LuaOps, IndexAndStoreFollowHandlerChains) {
  const Case cases[] = {
      {"local a, b = {}, {} setmetatable(a, {__index = b}) setmetatable(b, {__index = a}) "
       "return a.x",
       "error: loop in gettable"},
      {"local a, b = {}, {} setmetatable(a, {__newindex = b}) setmetatable(b, {__newindex = a}) "
       "a.x = 1",
       "error: loop in settable"},
      // 99 redirections ending in a table that has the key: 100 objects.
      {"local last = {x = 'found'} local t = last for i = 1, 99 do t = setmetatable({}, {__index = "
       "t}) end return t.x",
       "found"},
      {"local last = {x = 'found'} local t = last for i = 1, 100 do t = setmetatable({}, {__index = "
       "t}) end return t.x",
       "error: loop in gettable"},
      // Class chains: methods found levels up, a handler function at the
      // end of a chain, a key no level has, a field shadowing a method.
      {"local A = {f = function() return 'A' end} A.__index = A "
       "local B = setmetatable({}, A) B.__index = B local C = setmetatable({}, B) C.__index = C "
       "local o = setmetatable({}, C) "
       "setmetatable(A, {__index = function(t, k) return k .. '?' end}) "
       "local p = setmetatable({f = 1}, C) return o:f(), o.g, rawget(o, 'f'), p.f",
       "A,g?,nil,1"},
      {"local A = {} A.__index = A local B = setmetatable({}, A) B.__index = B "
       "local o = setmetatable({}, B) return o.missing, o[1]",
       "nil,nil"},
      // Methods of strings: the library's, none, or a handler's.
      {"return ('x'):nope()", "error: attempt to call method 'nope' (a nil value)"},
      {"local mt = getmetatable('') mt.__index = function(s, k) return function() return k end end "
       "return ('x'):foo()",
       "foo"},
      {"local n = 5 return n.x", "error: attempt to index a number value"},
      {"local t = {} return t.a.b", "error: attempt to index field 'a' (a nil value)"},
      {"return ('abc').upper('x')", "X"},
      {"local calls = 0 local t = setmetatable({a = 1}, {__newindex = function(t, k, v) calls = "
       "calls + 1 rawset(t, k, v * 10) end}) t.a = 2 t.b = 3 return calls, t.a, t.b",
       "1,2,30"},
      {"local got local t = setmetatable({}, {__newindex = function(t, k) got = k end}) t[nil] = 1 "
       "return got",
       "nil"},
      {"local t = {} t[nil] = 1", "error: table index is nil"},
      {"local t = {} t[0/0] = 1", "error: table index is NaN"},
      {"local t = setmetatable({}, {__index = function(t, k) return k .. '!' end}) return t.hi",
       "hi!"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST(LuaOps, ArithmeticInSingleFloatsWithStringCoercion) {
  const Case cases[] = {
      {"return '10' + 1, '0x10' + 0, 5 % -3, 5.5 % 2, 1 % 0", "11,16,-1,1.5,-1.#IND"},
      {"return 2 ^ 0.5, -(0), 0.1 .. ''", "1.4142135381699,-0,0.10000000149012"},
      {"return 'abc' + 1", "error: attempt to perform arithmetic on a string value"},
      {"return 1 + {}", "error: attempt to perform arithmetic on a table value"},
      {"return {} + 1", "error: attempt to perform arithmetic on a table value"},
      {"local v = setmetatable({}, {__add = function(a, b) return 'added' end, "
       "__unm = function(a) return 'neg' end}) return v + 1, 1 + v, -v",
       "added,added,neg"},
      {"return 16777216 + 1 == 16777216", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST(LuaOps, EqualityAndOrder) {
  const Case cases[] = {
      {"return 1 == '1', 'a' < 'b', 'ab' < 'abc', 'Z' < 'a', 0 == -0, 0/0 == 0/0",
       "false,true,true,true,true,false"},
      {"return 1 < '2'", "error: attempt to compare number with string"},
      {"return {} < {}", "error: attempt to compare two table values"},
      {"local eq = function() return true end local a = setmetatable({}, {__eq = eq}) "
       "local b = setmetatable({}, {__eq = eq}) return a == b, a ~= b",
       "true,false"},
      {"local a = setmetatable({}, {__eq = function() return true end}) "
       "local b = setmetatable({}, {__eq = function() return true end}) return a == b",
       "false"},
      {"local lt = function(a, b) return a.v < b.v end local m = {__lt = lt} "
       "local a, b = setmetatable({v = 1}, m), setmetatable({v = 2}, m) return a < b, a <= b, b <= a",
       "true,true,false"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST(LuaOps, LengthAndConcatenation) {
  const Case cases[] = {
      {"return #setmetatable({1, 2}, {__len = function() return 9 end}), #'abc'", "2,3"},
      {"return #nil", "error: attempt to get length of a nil value"},
      {"return 1 .. 2, 'a' .. 1.5 .. 'b'", "12,a1.5b"},
      {"local s = 'x' for i = 1, 40 do s = s .. s end return #s", "error: not enough memory"},
      {"return nil .. 'x'", "error: attempt to concatenate a nil value"},
      {"return 'x' .. nil", "error: attempt to concatenate a nil value"},
      {"return 'x' .. {}", "error: attempt to concatenate a table value"},
      {"local c = setmetatable({}, {__concat = function(a, b) return 'C' end}) "
       "return 'a' .. 'b' .. c, c .. 'x' .. 'y'",
       "aC,C"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST(LuaOps, CallHandlersReceiveTheCalledValue) {
  const Case cases[] = {
      {"local t = setmetatable({}, {__call = function(self, a, b) return self, a + b end}) "
       "local s, v = t(2, 3) return s == t, v",
       "true,5"},
      {"local t = setmetatable({}, {__call = {}}) return t()",
       "error: attempt to call a table value"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST(LuaOps, ErrorsCarryTheTraceback) {
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, "local function inner() error('deep') end\n"
                                "local function outer() inner() end\n"
                                "outer()", "chunk");
  ASSERT_TRUE(fn);
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deep");
  ASSERT_EQ(r.error().traceback.size(), 3u);
  EXPECT_EQ(r.error().traceback[0].rfind("chunk:", 0), 0u);
}

// Error messages name a register by the instruction that last loaded it,
// searching backwards from the failing instruction.
TEST(LuaOps, DescribeRegisterFollowsTheLoadBackwards) {
  using namespace testing;
  LuaRuntimePrototype p;
  p.constants = {LuaValue::string("g"), LuaValue::string("f\xff"), LuaValue::number(1)};
  struct LoadCase {
    std::vector<uint32_t> code;
    uint32_t reg;
    std::string want;
  };
  const LoadCase cases[] = {
      {{abx(kOpGetGlobal, 0, 0)}, 0, "global 'g'"},
      {{abc(kOpGetTable, 1, 0, rk(1))}, 1, "field 'f\xEF\xBF\xBD'"},
      {{abc(kOpSelf, 1, 0, rk(1))}, 1, "method 'f\xEF\xBF\xBD'"},
      {{abc(kOpGetTable, 1, 0, rk(2))}, 1, ""},    // number key
      {{abc(kOpGetTable, 1, 0, 2)}, 1, ""},        // register key
      {{abx(kOpGetGlobal, 0, 0), abc(kOpMove, 2, 0, 0)}, 2, "global 'g'"},  // from below
      {{abx(kOpGetGlobal, 3, 0), abc(kOpMove, 2, 3, 0)}, 2, ""},            // from above
      {{abx(kOpGetGlobal, 0, 0), abc(kOpSetGlobal, 0, 0, 0)}, 0, "global 'g'"},
      {{abx(kOpGetGlobal, 0, 0), abc(kOpAdd, 1, 0, 0)}, 0, "global 'g'"},   // other register
      {{abx(kOpGetGlobal, 0, 0), abc(kOpAdd, 0, 0, 0)}, 0, ""},             // overwritten
      {{abx(kOpGetGlobal, 0, 0), asbx(kOpJmp, 0, 0)}, 0, ""},               // jump target
      {{}, 0, ""},
  };
  for (const LoadCase& c : cases) {
    p.code = c.code;
    p.code.push_back(abc(kOpCall, c.reg, 1, 1));
    EXPECT_EQ(describe_register(p, p.code.size() - 1, c.reg), c.want) << c.code.size();
  }
  EXPECT_EQ(describe_global_constant(LuaValue::string("x")), "global 'x'");
  EXPECT_EQ(describe_global_constant(LuaValue::number(1)), "");
}

// The inline floor and modulo must match the library floor bit for bit, signed
// zeros, infinities and NaN included.
TEST(LuaOps, ModuloMatchesTheLibraryFloorBitForBit) {
  auto reference_mod = [](float a, float b) {
    const float q = std::floor(a / b);
    return static_cast<float>(static_cast<double>(a) -
                              static_cast<double>(b) * static_cast<double>(q));
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f,       -0.0f,      0.5f,        -0.5f,     1.0f,        -1.0f,
                          2.5f,       -2.5f,      3.0f,        -3.0f,     7.0f,        -7.0f,
                          0.1f,       -0.1f,      1e-45f,      -1e-45f,   8388607.5f,  -8388607.5f,
                          8388608.0f, -8388608.0f, 16777217.0f, 3e38f,    -3e38f,      123456.789f,
                          inf,        -inf,       nan,         -nan};
  for (float a : values) {
    for (float b : values) {
      EXPECT_EQ(std::bit_cast<uint32_t>(lua_mod(a, b)), std::bit_cast<uint32_t>(reference_mod(a, b)))
          << a << " % " << b;
#if defined(__SSE2__) && defined(__GNUC__)
      EXPECT_EQ(std::bit_cast<uint32_t>(_mm_cvtss_f32(lua_mod_lanes(_mm_set_ss(a), _mm_set_ss(b)))),
                std::bit_cast<uint32_t>(reference_mod(a, b)))
          << a << " % " << b << " in vector lanes";
#endif
    }
  }
#if defined(__SSE2__) && defined(__GNUC__)
  // Random operands (integers, fractions and arbitrary bit patterns), among
  // them many whose remainder computed in single precision alone would be
  // off in the last bit: the vector form must still match.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  auto operand = [&](uint32_t kind) {
    switch (kind % 3) {
      case 0: return static_cast<float>(static_cast<int32_t>(next() % 200001u) - 100000);
      case 1: return static_cast<float>(static_cast<int32_t>(next() % 2001u) - 1000) / 37.0f;
      default: return std::bit_cast<float>(next());
    }
  };
  int single_precision_differs = 0;
  for (int i = 0; i < 300000; ++i) {
    const float a = operand(next()), b = operand(next());
    const uint32_t want = std::bit_cast<uint32_t>(reference_mod(a, b));
    const float q = std::floor(a / b);
    if (std::bit_cast<uint32_t>(a - b * q) != want) ++single_precision_differs;
    ASSERT_EQ(std::bit_cast<uint32_t>(_mm_cvtss_f32(lua_mod_lanes(_mm_set_ss(a), _mm_set_ss(b)))),
              want)
        << a << " % " << b;
  }
  EXPECT_GT(single_precision_differs, 1000);
#endif
  // A sweep over the whole bit space for floor itself, both the form this
  // processor runs and the portable one.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 7919) {
    const float x = std::bit_cast<float>(static_cast<uint32_t>(bits));
    const uint32_t expected = std::bit_cast<uint32_t>(std::floor(x));
    ASSERT_EQ(std::bit_cast<uint32_t>(lua_floor(x)), expected) << "floor of bits " << bits;
    ASSERT_EQ(std::bit_cast<uint32_t>(lua_floor_portable(x)), expected)
        << "portable floor of bits " << bits;
  }
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
