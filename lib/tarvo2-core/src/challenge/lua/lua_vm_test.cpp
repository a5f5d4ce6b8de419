#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using namespace testing;  // NOLINT

LuaValue load(LuaState& s, const formats::lua_chunk::LuaPrototype& p) {
  auto proto = lua_build_prototype(p, "t");
  if (!proto) ADD_FAILURE() << proto.error();
  return lua_new_closure(s, std::move(*proto));
}

LuaValues run(LuaState& s, const formats::lua_chunk::LuaPrototype& p, const LuaValues& args = {}) {
  auto r = lua_call_from_host(s, nullptr, load(s, p), args);
  if (!r) ADD_FAILURE() << r.error().message;
  return r ? *r : LuaValues{};
}

LuaError run_error(LuaState& s, const formats::lua_chunk::LuaPrototype& p) {
  auto r = lua_call_from_host(s, nullptr, load(s, p), {});
  if (r) {
    ADD_FAILURE() << "expected an error";
    return {};
  }
  return r.error();
}

Constant num(float x) { return Constant::number(x); }
Constant str(const char* s) { return Constant::string(s); }

TEST(LuaVm, NumericLoopCountsInSingleFloats) {
  // local n = 0; for i = 0, 1, 0.1 do n = n + 1; last = i end; return n, last
  auto p = lua_function({abx(kOpLoadK, 0, 0), abx(kOpLoadK, 1, 1), abx(kOpLoadK, 2, 2),
                         abx(kOpLoadK, 4, 0), asbx(kOpForPrep, 0, 2), abc(kOpAdd, 4, 4, rk(1)),
                         abc(kOpMove, 5, 3, 0), asbx(kOpForLoop, 0, -3), abc(kOpReturn, 4, 3, 0)},
                        {num(0), num(1), num(0.1f)});
  LuaState s;
  LuaValues r = run(s, p);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].as_number(), 10.0f);  // double arithmetic would run 11 times
  float expected = -0.1f;
  for (int i = 0; i < 10; ++i) expected += 0.1f;
  EXPECT_EQ(r[1].as_number(), expected);
}

TEST(LuaVm, ForPrepChecksItsOperands) {
  struct Case {
    Constant init, limit;
    const char* message;
  };
  const Case cases[] = {
      {str("1"), num(3), nullptr},
      {Constant::boolean(true), num(3), "'for' initial value must be a number"},
      {num(1), Constant::nil(), "'for' limit must be a number"},
  };
  for (const Case& c : cases) {
    auto p = lua_function({abx(kOpLoadK, 0, 0), abx(kOpLoadK, 1, 1), abx(kOpLoadK, 2, 2),
                           asbx(kOpForPrep, 0, 0), asbx(kOpForLoop, 0, -1),
                           abc(kOpReturn, 3, 2, 0)},
                          {c.init, c.limit, num(1)});
    LuaState s;
    if (c.message) {
      LuaError e = run_error(s, p);
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.traceback, std::vector<std::string>{"t:3"});
    } else {
      EXPECT_EQ(run(s, p)[0].as_number(), 3.0f);
    }
  }
}

TEST(LuaVm, CallErrorsNameTheVariable) {
  LuaState s;
  // foo()
  LuaError e = run_error(s, lua_function({abx(kOpGetGlobal, 0, 0), abc(kOpCall, 0, 1, 1),
                                          abc(kOpReturn, 0, 1, 0)},
                                         {str("foo")}));
  EXPECT_EQ(e.message, "attempt to call global 'foo' (a nil value)");
  EXPECT_EQ(e.traceback, std::vector<std::string>{"t:1"});
  // a.b.c with a = {}
  lua_table_set_str(s.table(s.globals), "a", s.new_table());
  e = run_error(s, lua_function({abx(kOpGetGlobal, 0, 0), abc(kOpGetTable, 0, 0, rk(1)),
                                 abc(kOpGetTable, 0, 0, rk(2)), abc(kOpReturn, 0, 2, 0)},
                                {str("a"), str("b"), str("c")}));
  EXPECT_EQ(e.message, "attempt to index field 'b' (a nil value)");
  // a:m()
  e = run_error(s, lua_function({abx(kOpGetGlobal, 0, 0), abc(kOpSelf, 0, 0, rk(1)),
                                 abc(kOpCall, 0, 2, 1), abc(kOpReturn, 0, 1, 0)},
                                {str("a"), str("m")}));
  EXPECT_EQ(e.message, "attempt to call method 'm' (a nil value)");
  // A value that went through arithmetic has no name.
  e = run_error(s, lua_function({abc(kOpLoadNil, 0, 0, 0), abc(kOpCall, 0, 1, 1),
                                 abc(kOpReturn, 0, 1, 0)}));
  EXPECT_EQ(e.message, "attempt to call a nil value");
  // The state stays usable.
  EXPECT_EQ(run(s, lua_function({abx(kOpLoadK, 0, 0), abc(kOpReturn, 0, 2, 0)}, {num(5)}))[0]
                .as_number(),
            5.0f);
  EXPECT_EQ(s.frames.size(), 0u);
  EXPECT_EQ(s.frames.depth(), 0u);
  EXPECT_EQ(s.top, 0u);
}

TEST(LuaVm, RecursionStopsAtTwoHundredCalls) {
  LuaState s;
  // function f() return f() + 1 end
  auto f = lua_function({abx(kOpGetGlobal, 0, 0), abc(kOpCall, 0, 1, 2), abc(kOpAdd, 0, 0, rk(1)),
                         abc(kOpReturn, 0, 2, 0)},
                        {str("f"), num(1)});
  LuaValue fn = load(s, f);
  lua_table_set_str(s.table(s.globals), "f", fn);
  auto r = lua_call_from_host(s, nullptr, fn, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "C stack overflow");
  EXPECT_EQ(r.error().traceback.size(), 200u);
  EXPECT_EQ(r.error().traceback[0], "t:1");
  EXPECT_EQ(s.frames.depth(), 0u);
  EXPECT_EQ(s.frames.size(), 0u);
  for (uint64_t i = 0; i < s.stack.size(); ++i) {
    if (!s.stack[i].is_nil()) {
      ADD_FAILURE() << "slot " << i << " left behind";
      break;
    }
  }
}

TEST(LuaVm, CallsReachExactlyTheDepthLimitAndUnwind) {
  auto s = open_lua_stdlib();
  // The chunk is one level and pcall another, so down(n) runs n + 2 or
  // n + 3 levels deep.
  auto fn = lua_load_source(*s, R"(
    local function down(n) if n == 0 then return 0 end return 1 + down(n - 1) end
    local n, through_pcall = ...
    if through_pcall then return pcall(down, n) end
    return true, down(n)
  )", "t");
  ASSERT_TRUE(fn);
  struct Case {
    float n;
    bool through_pcall;
    const char* error;
  };
  const Case cases[] = {
      {198, false, nullptr}, {199, false, "C stack overflow"}, {197, true, nullptr},
      {198, true, "C stack overflow"}, {198, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << (c.through_pcall ? " through pcall" : ""));
    auto r = lua_call_from_host(*s, nullptr, *fn,
                                {LuaValue::number(c.n), LuaValue::boolean(c.through_pcall)});
    EXPECT_EQ(s->frames.depth(), 0u);
    EXPECT_TRUE(s->frames.empty());
    if (!c.through_pcall && c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_EQ(r.error().traceback.size(), 200u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].as_boolean(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ((*r)[1].as_string_view(), c.error);
    } else {
      EXPECT_EQ((*r)[1].as_number(), c.n);
    }
  }
}

TEST(LuaVm, ClosuresShareOneCellPerRegister) {
  // local x = 0; inc = function() x = x + 1 end; get = function() return x end
  auto inc = lua_function({abc(kOpGetUpval, 0, 0, 0), abc(kOpAdd, 0, 0, rk(0)),
                           abc(kOpSetUpval, 0, 0, 0), abc(kOpReturn, 0, 1, 0)},
                          {num(1)}, 2, 0, false, {}, 1);
  auto get = lua_function({abc(kOpGetUpval, 0, 0, 0), abc(kOpReturn, 0, 2, 0)}, {}, 2, 0, false,
                          {}, 1);
  auto main = lua_function({abx(kOpLoadK, 0, 0), abx(kOpClosure, 1, 0), abc(kOpMove, 0, 0, 0),
                            abx(kOpClosure, 2, 1), abc(kOpMove, 0, 0, 0), abx(kOpSetGlobal, 1, 1),
                            abx(kOpSetGlobal, 2, 2), abc(kOpReturn, 0, 1, 0)},
                           {num(0), str("inc"), str("get")}, 4, 0, false, {inc, get});
  LuaState s;
  run(s, main);
  EXPECT_TRUE(s.open_upvalues.empty());
  LuaValue inc_fn = lua_table_get_str(s.table(s.globals), "inc");
  LuaValue get_fn = lua_table_get_str(s.table(s.globals), "get");
  ASSERT_TRUE(lua_call_from_host(s, nullptr, inc_fn, {}));
  ASSERT_TRUE(lua_call_from_host(s, nullptr, inc_fn, {}));
  auto r = lua_call_from_host(s, nullptr, get_fn, {});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].as_number(), 2.0f);
}

TEST(LuaVm, OpenUpvaluesFollowTheStackWhenItGrows) {
  auto s = open_lua_stdlib();
  const uint64_t initial_slots = s->stack.size();
  // dive(150) grows the stack several times while x's cell is open.
  auto fn = lua_load_source(*s, R"(
    local x = 'start'
    local function get() return x end
    local function set(v) x = v end
    local function dive(n)
      local a, b, c, d, e, f, g, h = n, n, n, n, n, n, n, n
      if n == 0 then set(get() .. '!') return get() end
      return (dive(n - 1))
    end
    local seen = dive(150)
    x = x .. '?'
    return seen, x, get()
  )", "t");
  ASSERT_TRUE(fn);
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_GT(s->stack.size(), 4 * initial_slots);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].as_string_view(), "start!");
  EXPECT_EQ((*r)[1].as_string_view(), "start!?");
  EXPECT_EQ((*r)[2].as_string_view(), "start!?");
}

TEST(LuaVm, CellsSharedByClosuresSurviveCollectionsAndSlotReuse) {
  auto s = open_lua_stdlib();
  auto collect = [&] {
    s->allocations = kLuaCollectThreshold;
    lua_collect_garbage(*s, {});
  };
  auto call = [&](const char* source) {
    auto fn = lua_load_source(*s, source, "t");
    if (!fn) return LuaValues{};
    auto r = lua_call_from_host(*s, nullptr, *fn, {});
    if (!r) ADD_FAILURE() << r.error().message;
    return r ? *r : LuaValues{};
  };
  // Cells and closures made first and dropped, so that the counter's cell is
  // not the first one and the dead ones' slots are there to be reused.
  call("local t = {} for i = 1, 20 do local v = i t[i] = function() return v end end");
  call(R"(
    local function counter()
      local n = 0
      return function() n = n + 1 return n end, function() return n end
    end
    inc, get = counter()
  )");
  for (int round = 0; round < 3; ++round) {
    collect();
    call("keep = {} for i = 1, 20 do local v = -i keep[i] = function() return v end end");
    call("inc()");
  }
  collect();
  LuaValues r = call("return get(), keep[7]()");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].as_number(), 3.0f);
  EXPECT_EQ(r[1].as_number(), -7.0f);
}

TEST(LuaVm, VarargsFillATableThroughOpenSetList) {
  // function(...) return {...} end
  auto p = lua_function({abc(kOpNewTable, 0, 0, 0), abc(kOpVararg, 1, 0, 0),
                         abc(kOpSetList, 0, 0, 1), abc(kOpReturn, 0, 2, 0)},
                        {}, 2, 0, true);
  LuaState s;
  LuaValues r = run(s, p, {LuaValue::number(1), LuaValue::string("b"), LuaValue::number(3)});
  ASSERT_EQ(r.size(), 1u);
  const LuaTable& t = s.table(r[0].as_handle());
  EXPECT_EQ(lua_table_length(t), 3u);
  EXPECT_EQ(lua_table_get(t, LuaValue::number(2)).as_string_view(), "b");
  EXPECT_TRUE(run(s, p).size() == 1u);
}

TEST(LuaVm, CallAdjustsParametersAndResults) {
  // function(a, b) return a, b end, called with 3 and with 1 argument, 3 results wanted
  auto p = lua_function({abc(kOpReturn, 0, 3, 0)}, {}, 2, 2);
  LuaState s;
  LuaValue fn = load(s, p);
  LuaValue args3[3] = {LuaValue::number(1), LuaValue::number(2), LuaValue::number(3)};
  auto r = lua_precall(s, nullptr, fn, args3, 3, 3);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[1].as_number(), 2.0f);
  EXPECT_TRUE((*r)[2].is_nil());
  r = lua_precall(s, nullptr, fn, args3, 1, kLuaAllResults);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[1].is_nil());
}

TEST(LuaVm, RunsOffTheEndAndRefusesMalformedCode) {
  LuaState s;
  LuaError e = run_error(s, lua_function({abx(kOpLoadK, 0, 0)}, {num(1)}));
  EXPECT_EQ(e.message, "pc out of range");
  EXPECT_EQ(e.traceback, std::vector<std::string>{"t:0"});
  // The word after the code is a marker with an invalid opcode; a real
  // invalid instruction, even a last one with the same bits, is not mistaken
  // for it, and an empty function runs off at once.
  EXPECT_EQ(run_error(s, lua_function({0xFFFFFFFFu})).message, "invalid opcode 63");
  EXPECT_EQ(run_error(s, lua_function({abc(kOpMove, 0, 0, 0), 0xFFFFFFFFu})).message,
            "invalid opcode 63");
  // Operands outside the registers or constants never reach the loop.
  EXPECT_FALSE(lua_build_prototype(lua_function({abc(kOpMove, 9, 0, 0), abc(kOpReturn, 0, 1, 0)}), "t"));
  EXPECT_FALSE(lua_build_prototype(lua_function({abx(kOpLoadK, 0, 3), abc(kOpReturn, 0, 1, 0)}), "t"));
  EXPECT_FALSE(lua_build_prototype(lua_function({abc(kOpEq, 0, 0, 0)}), "t"));
  EXPECT_FALSE(lua_build_prototype(lua_function({abx(kOpClosure, 0, 0), abc(kOpReturn, 0, 1, 0)}), "t"));
  // A closure's upvalue word that a jump could run as an instruction: here a
  // LOADK of a constant the function does not have.
  auto one_upvalue = lua_function({abc(kOpReturn, 0, 1, 0)}, {}, 2, 0, false, {}, 1);
  EXPECT_FALSE(lua_build_prototype(
      lua_function({asbx(kOpJmp, 0, 1), abx(kOpClosure, 0, 0), abx(kOpLoadK, 0, 40),
                    abc(kOpReturn, 0, 1, 0)},
                   {}, 2, 0, false, {one_upvalue}),
      "t"));
  EXPECT_FALSE(lua_build_prototype(lua_function({abc(kOpVararg, 0, 0, 0), abc(kOpReturn, 0, 1, 0)}), "t"));
  EXPECT_EQ(run_error(s, lua_function({asbx(kOpJmp, 0, -5)})).message, "bad jump");
  // A size hint of 15 * 2^30 array slots is refused instead of allocated.
  EXPECT_EQ(run_error(s, lua_function({abc(kOpNewTable, 0, 0xFF, 0), abc(kOpReturn, 0, 2, 0)}))
                .message,
            "not enough memory");
}

TEST(LuaVm, LongRunningScriptsKeepTheHeapBounded) {
  // function() local t = {}; t[1] = function() end; return t end, called many times
  auto inner = lua_function({abc(kOpReturn, 0, 1, 0)});
  auto p = lua_function({abc(kOpNewTable, 0, 0, 0), abx(kOpClosure, 1, 0),
                         abc(kOpSetTable, 0, rk(0), 1), abc(kOpReturn, 0, 2, 0)},
                        {num(1)}, 4, 0, false, {inner});
  LuaState s;
  LuaValue fn = load(s, p);
  uint64_t ref = lua_registry_ref(s, fn);
  for (int i = 0; i < 50000; ++i) {
    ASSERT_TRUE(lua_call_from_host(s, nullptr, fn, {}));
  }
  EXPECT_LT(s.tables.live_count(), 10000u);
  EXPECT_LT(s.functions.live_count(), 10000u);
  EXPECT_LT(s.tables.slots.size(), 10000u);
  // The registry keeps the function alive across collections.
  EXPECT_TRUE(lua_registry_get(s, ref).is_function());
}

TEST(LuaVm, NativeErrorsListTheCallingFramesWithTheirCallPcs) {
  LuaState s;
  LuaValue fail = s.new_native(
      [](LuaState& st, void*, const LuaNativeCall&) -> LuaResult<LuaValues> {
        return base::Err(st.error("native failed"));
      },
      "fail");
  lua_table_set_str(s.table(s.globals), "fail", fail);
  // f: local x = 1; fail()
  auto f = lua_function({abx(kOpLoadK, 1, 0), abx(kOpGetGlobal, 0, 1), abc(kOpCall, 0, 1, 1),
                         abc(kOpReturn, 0, 1, 0)},
                        {num(1), str("fail")});
  lua_table_set_str(s.table(s.globals), "f", load(s, f));
  LuaError e = run_error(s, lua_function({abx(kOpGetGlobal, 0, 0), abc(kOpCall, 0, 1, 1),
                                          abc(kOpReturn, 0, 1, 0)},
                                         {str("f")}));
  EXPECT_EQ(e.message, "native failed");
  EXPECT_EQ(e.traceback, (std::vector<std::string>{"t:2", "t:1"}));
  EXPECT_EQ(s.frames.depth(), 0u);
}

TEST(LuaVm, NestedCallsUnwindCleanlyThroughReturnsTailCallsAndErrors) {
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, R"(
    local function three() return 1, 2, 3 end
    local function via_tail() return three() end
    local function deep(n) if n == 0 then error('bottom') end return 1 + deep(n - 1) end
    local a, b = via_tail()
    local t = {via_tail()}
    local ok, msg = pcall(deep, 150)
    local ok2, msg2 = pcall(deep, 500)
    return a, b, #t, ok, msg, msg2
  )", "t");
  ASSERT_TRUE(fn);
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 6u);
  EXPECT_EQ((*r)[0].as_number(), 1.0f);
  EXPECT_EQ((*r)[1].as_number(), 2.0f);
  EXPECT_EQ((*r)[2].as_number(), 3.0f);
  EXPECT_FALSE((*r)[3].as_boolean());
  EXPECT_EQ((*r)[4].as_string_view(), "bottom");
  EXPECT_EQ((*r)[5].as_string_view(), "C stack overflow");
  EXPECT_EQ(s->frames.depth(), 0u);
  EXPECT_TRUE(s->frames.empty());
}

TEST(LuaVm, CallSitesReachTheCurrentCalleeThroughSwitchesAndCollections) {
  auto s = open_lua_stdlib();
  // One call site alternating between a Lua closure and a native, and a
  // closure made anew on every run, each run ending in a collection that
  // frees the last run's closure for its slot to be taken again.
  auto fn = lua_load_source(*s, R"(
    local k = ...
    local function make(v) return function() return v end end
    local f = make(k)
    local sum = 0
    for i = 1, 6 do
      local g = (i % 2 == 0) and f or math.abs
      sum = sum + g(-1)
    end
    return sum
  )", "t");
  ASSERT_TRUE(fn);
  const uint64_t ref = lua_registry_ref(*s, *fn);
  for (int k = 1; k <= 4; ++k) {
    s->allocations = kLuaCollectThreshold;
    auto r = lua_call_from_host(*s, nullptr, lua_registry_get(*s, ref),
                                {LuaValue::number(static_cast<float>(k))});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)[0].as_number(), 3.0f + 3.0f * static_cast<float>(k)) << k;
  }
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
