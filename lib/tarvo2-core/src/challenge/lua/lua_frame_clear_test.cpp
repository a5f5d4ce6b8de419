#include "lib/tarvo2-core/src/challenge/lua/lua_frame_clear.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using namespace testing;  // NOLINT

std::shared_ptr<const LuaRuntimePrototype> build(const formats::lua_chunk::LuaPrototype& f) {
  auto p = lua_build_prototype(f, "t");
  EXPECT_TRUE(p) << (p ? "" : p.error());
  return p ? *p : nullptr;
}

TEST(LuaFrameClear, ClearsOnlyRegistersSomePathReadsBeforeWriting) {
  const Constant one = Constant::number(1);
  const Constant print = Constant::string("print");
  // Nested function with one upvalue: a CLOSURE of it is followed by one
  // word naming what it captures.
  const formats::lua_chunk::LuaPrototype nop = lua_function({abc(kOpReturn, 0, 1, 0)}, {}, 2, 0, false, {}, 1);
  struct Case {
    const char* name;
    std::vector<uint32_t> code;
    uint8_t params;
    uint32_t limit;
  };
  const Case cases[] = {
      {"parameters only", {abc(kOpAdd, 2, 0, 1), abc(kOpReturn, 2, 2, 0)}, 2, 2},
      {"a local never given a value", {abc(kOpReturn, 1, 2, 0)}, 1, 2},
      {"written first", {abx(kOpLoadK, 3, 0), abc(kOpReturn, 3, 2, 0)}, 0, 0},
      {"written on one branch only",
       {abc(kOpTest, 0, 0, 1), asbx(kOpJmp, 0, 1), abx(kOpLoadK, 1, 0), abc(kOpReturn, 1, 2, 0)},
       1, 2},
      {"written on both branches",
       {abc(kOpTest, 0, 0, 1), asbx(kOpJmp, 0, 2), abx(kOpLoadK, 1, 0), asbx(kOpJmp, 0, 1),
        abx(kOpLoadK, 1, 0), abc(kOpReturn, 1, 2, 0)},
       1, 0 + 1},
      // The loop variable is set going round; the sum is carried from the
      // last time round and first read unset.
      {"loop-carried local",
       {abx(kOpLoadK, 0, 0), abx(kOpLoadK, 1, 0), abx(kOpLoadK, 2, 0), asbx(kOpForPrep, 0, 1),
        abc(kOpAdd, 4, 4, 3), asbx(kOpForLoop, 0, -2), abc(kOpReturn, 4, 2, 0)},
       0, 5},
      {"loop with its sum set first",
       {abx(kOpLoadK, 0, 0), abx(kOpLoadK, 1, 0), abx(kOpLoadK, 2, 0), abx(kOpLoadK, 4, 0),
        asbx(kOpForPrep, 0, 1), abc(kOpAdd, 4, 4, 3), asbx(kOpForLoop, 0, -2),
        abc(kOpReturn, 4, 2, 0)},
       0, 0},
      // TESTSET writes its target only when it takes the jump.
      {"testset read after the skip",
       {abc(kOpTestSet, 1, 0, 0), asbx(kOpJmp, 0, 1), abc(kOpReturn, 1, 2, 0),
        abc(kOpReturn, 1, 2, 0)},
       1, 2},
      {"testset read after the jump",
       {abc(kOpTestSet, 1, 0, 0), asbx(kOpJmp, 0, 1), abc(kOpReturn, 0, 1, 0),
        abc(kOpReturn, 1, 2, 0)},
       1, 1},
      // f(g()): the inner call's results reach the top for the outer call.
      {"open results",
       {abx(kOpGetGlobal, 0, 1), abx(kOpGetGlobal, 1, 1), abc(kOpCall, 1, 1, 0),
        abc(kOpCall, 0, 0, 1), abc(kOpReturn, 0, 1, 0)},
       0, 0},
      {"arguments up to the top with nothing setting it",
       {abx(kOpGetGlobal, 0, 1), abc(kOpCall, 0, 0, 1), abc(kOpReturn, 0, 1, 0)}, 0, 8},
      {"a register captured before it is set",
       {abx(kOpClosure, 1, 0), abc(kOpMove, 0, 0, 0), abc(kOpReturn, 1, 2, 0)}, 0, 1},
      {"a register captured by a word of another opcode",
       {abx(kOpClosure, 1, 0), abc(kOpNot, 2, 2, 0), abc(kOpReturn, 1, 2, 0)}, 0, 3},
      {"a register captured after it is set",
       {abx(kOpLoadK, 0, 0), abx(kOpClosure, 1, 0), abc(kOpMove, 0, 0, 0), abc(kOpReturn, 1, 2, 0)},
       0, 0},
      {"unreachable reads", {abc(kOpReturn, 0, 1, 0), abc(kOpReturn, 5, 2, 0)}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = build(lua_function(c.code, {one, print}, 8, c.params, false, {nop}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->clear_limit, c.limit);
  }
}

TEST(LuaFrameClear, LocalsWithoutValueAreNilAfterOtherCallsUsedTheirSlots) {
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, R"(
    local function dirty(a, b, c, d) local w, x, y, z = a, b, c, d return w end
    local function fresh() local p, q, r; return p, q, r end
    local function counted(n)
      local total
      for i = 1, n do total = (total or 0) + i end
      return total
    end
    dirty('s', {}, 3, dirty)
    local a, b, c = fresh()
    dirty(1, 2, 3, 4)
    return a, b, c, counted(0), counted(3)
  )", "t");
  ASSERT_TRUE(fn) << fn.error().message;
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE((*r)[i].is_nil()) << i;
  EXPECT_EQ((*r)[4].as_number(), 6.0f);
}

TEST(LuaFrameClear, ValuesAboveTheTopDoNotOutliveACollection) {
  LuaState s;
  // Leaves a new table in each of its registers.
  std::vector<uint32_t> fill;
  for (uint32_t r = 0; r < 8; ++r) fill.push_back(abc(kOpNewTable, r, 0, 0));
  fill.push_back(abc(kOpReturn, 0, 1, 0));
  // Malformed: jumps straight to a return of everything up to the top, whose
  // only producer it skips, so no register is cleared on entry.
  auto peek = lua_function({asbx(kOpJmp, 0, 1), abc(kOpVararg, 0, 0, 0), abc(kOpReturn, 0, 0, 0)},
                           {}, 8, 0, true);
  const uint64_t peek_ref = lua_registry_ref(s, lua_new_closure(s, build(peek)));
  s.allocations = kLuaCollectThreshold;  // collect after the next call
  ASSERT_TRUE(lua_call_from_host(s, nullptr, lua_new_closure(s, build(lua_function(fill))), {}));
  auto r = lua_call_from_host(s, nullptr, lua_registry_get(s, peek_ref), {});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 8u);
  for (const LuaValue& v : *r) EXPECT_TRUE(v.is_nil());
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
