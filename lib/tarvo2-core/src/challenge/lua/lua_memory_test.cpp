#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using namespace testing;  // NOLINT

constexpr int64_t kLimit = int64_t{16} << 20;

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

TEST(LuaMemoryBudget, RefusesScriptsThatOutgrowItAndStaysUsable) {
  const char* const hostile[] = {
      // Doubling a string, then joining copies of it.
      "local s = ('0123456789abcdef'):rep(64) for i = 1, 18 do s = s .. s end return #s",
      "local s = ('0123456789abcdef'):rep(4096) local parts = {}"
      " for i = 1, 12 do parts[i] = s end for i = 1, 12 do s = table.concat(parts) parts[1] = s end",
      "return #('x'):rep(1e8)",
      "local t, s = {}, ('x'):rep(4e6) for i = 1, 10 do t[i] = s:upper() end",
      // Tables grown by the array part, the node part and the library.
      "local t = {} for i = 1, 1e7 do t[i] = i end",
      "local t = {} for i = 1, 1e7 do t['k' .. i] = i end",
      "local t = {} for i = 1, 1e7 do table.insert(t, i) end",
      "local t = setmetatable({}, {}) for i = 1, 1e7 do rawset(t, i, true) end",
      // Many small objects and closures.
      "local t = {} for i = 1, 1e7 do t[i] = {x = i} end",
      "local t = {} for i = 1, 1e7 do t[i] = function() return i end end",
      "local t = {} for i = 1, 1e7 do t[#t + 1] = tostring(i) .. 'abcdefghijklmnop' end",
  };
  for (const char* source : hostile) {
    auto s = open_lua_stdlib();
    s->set_memory_limit(kLimit);
    EXPECT_EQ(eval(*s, source), "error: not enough memory") << source;
    // Nothing was allocated far past the limit (at most one doubling of a
    // part that fit), and the state runs the next script.
    EXPECT_LT(s->budget().used(), 2 * kLimit + (int64_t{4} << 20)) << source;
    EXPECT_EQ(eval(*s, "local t = {} for i = 1, 1000 do t[i] = i .. '' end return #t"), "1000")
        << source;
    EXPECT_LT(s->budget().used(), int64_t{4} << 20) << source;
  }
}

TEST(LuaMemoryBudget, SizeHintsReserveNoMoreThanItAllows) {
  // 40 NEWTABLEs each hinting 2^18 array slots (4 MiB): the fourth is past
  // a 16 MiB budget, as nothing is collected during the call.
  std::vector<uint32_t> code;
  for (int i = 0; i < 40; ++i) code.push_back(abc(kOpNewTable, static_cast<uint32_t>(i % 4), 128, 0));
  code.push_back(abc(kOpReturn, 0, 1, 0));
  LuaState s;
  s.set_memory_limit(kLimit);
  auto proto = lua_build_prototype(lua_function(code, {}, 8), "t");
  ASSERT_TRUE(proto);
  auto r = lua_call_from_host(s, nullptr, lua_new_closure(s, std::move(*proto)), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not enough memory");
  EXPECT_LE(s.budget().used(), kLimit);
}

TEST(LuaMemoryBudget, PcallCatchesTheFailure) {
  auto s = open_lua_stdlib();
  s->set_memory_limit(kLimit);
  EXPECT_EQ(eval(*s,
                 "local ok, e = pcall(function() local s = ('x'):rep(1000)"
                 " for i = 1, 30 do s = s .. s end end)"
                 " return ok, e, #('y'):rep(1e6)"),
            "false,not enough memory,1000000");
  EXPECT_EQ(eval(*s, "return pcall(string.rep, 'x', 1e8)"), "false,not enough memory");
}

TEST(LuaMemoryBudget, CreditsDroppedStringsAndCollectedTables) {
  auto s = open_lua_stdlib();
  EXPECT_EQ(eval(*s, "return 1"), "1");
  const int64_t baseline = s->budget().used();
  // A string is refunded as soon as its last owner drops it.
  EXPECT_EQ(eval(*s, "local s = ('x'):rep(1e7) s = nil return 1"), "1");
  EXPECT_LT(s->budget().used(), baseline + (int64_t{1} << 20));
  // Tables are credited when the collector frees them.
  EXPECT_EQ(eval(*s, "local t = {} for i = 1, 1e5 do t[i] = i end garbage = t"), "");
  EXPECT_GT(s->budget().used(), baseline + 1600000);
  s->allocations = kLuaCollectThreshold;
  EXPECT_EQ(eval(*s, "garbage = nil"), "");
  EXPECT_EQ(eval(*s, "return 1"), "1");
  s->allocations = kLuaCollectThreshold;
  EXPECT_EQ(eval(*s, "return 2"), "2");
  EXPECT_LT(s->budget().used(), baseline + (int64_t{1} << 20));
}

TEST(LuaMemoryBudget, StringsOutliveTheirState) {
  LuaValue kept;
  {
    auto s = open_lua_stdlib();
    auto fn = lua_load_source(*s, "return ('ab'):rep(100)", "t");
    ASSERT_TRUE(fn);
    auto r = lua_call_from_host(*s, nullptr, *fn, {});
    ASSERT_TRUE(r);
    kept = (*r)[0];
  }
  EXPECT_EQ(kept.as_string_view().size(), 200u);
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
