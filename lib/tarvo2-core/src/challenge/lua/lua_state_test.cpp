#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

void force_collection(LuaState& s) {
  s.allocations = kLuaCollectThreshold;
  lua_collect_garbage(s, {});
}

TEST(LuaHeapCollector, RegistryKeepsObjectsAliveAndFreedSlotsAreReused) {
  LuaState s;
  LuaValue t = s.new_table();
  uint64_t ref = lua_registry_ref(s, t);
  force_collection(s);
  EXPECT_TRUE(s.tables.slots[t.as_handle()] != nullptr);
  lua_registry_unref(s, ref);
  // Below the threshold nothing is collected.
  lua_collect_garbage(s, {});
  EXPECT_TRUE(s.tables.slots[t.as_handle()] != nullptr);
  force_collection(s);
  EXPECT_TRUE(s.tables.slots[t.as_handle()] == nullptr);
  EXPECT_EQ(s.new_table().as_handle(), t.as_handle());
  // A released reference number is taken again first.
  EXPECT_EQ(lua_registry_ref(s, LuaValue::number(1)), ref);
}

TEST(LuaHeapCollector, ReusesTheLastFreedSlotFirst) {
  LuaState s;
  std::vector<LuaValue> keep;
  for (int i = 0; i < 8; ++i) keep.push_back(s.new_table());  // handles 2..9
  std::vector<LuaValue> roots;
  for (const LuaValue& v : keep) {
    if (v.as_handle() != 3 && v.as_handle() != 7) roots.push_back(v);
  }
  s.allocations = kLuaCollectThreshold;
  lua_collect_garbage(s, roots);
  EXPECT_EQ(s.new_table().as_handle(), 7u);
  EXPECT_EQ(s.new_table().as_handle(), 3u);
}

TEST(LuaHeapCollector, ATableInAReusedSlotStartsEmpty) {
  LuaState s;
  LuaValue meta = s.new_table();
  lua_table_set_str(s.table(s.globals), "meta", meta);
  struct Case {
    uint64_t array_size, node_capacity;
  };
  for (Case c : {Case{0, 0}, Case{3, 1}, Case{40, 20}}) {
    LuaValue old = s.new_table(2, 2);
    LuaTable& t = s.table(old.as_handle());
    lua_table_set_int(t, 1, LuaValue::string("one"));
    lua_table_set_str(t, "x", LuaValue::number(1));
    t.metatable = meta.as_handle();
    force_collection(s);
    EXPECT_THROW(s.table(old.as_handle()), base::Panic);

    LuaValue fresh = s.new_table(c.array_size, c.node_capacity);
    ASSERT_EQ(fresh.as_handle(), old.as_handle());
    const LuaTable& f = s.table(fresh.as_handle());
    EXPECT_FALSE(f.has_metatable());
    EXPECT_EQ(f.array.size(), c.array_size);
    EXPECT_TRUE(f.nodes.empty());
    EXPECT_EQ(f.live, 0u);
    EXPECT_EQ(lua_table_next(f, LuaValue()).kind, LuaNextResult::Kind::kEnd);
    EXPECT_TRUE(lua_table_get_str(f, "x").is_nil());
    force_collection(s);
  }
}

TEST(LuaHeapCollector, AFunctionInAReusedSlotKeepsNothingOfTheLastOne) {
  LuaState s;
  auto first = std::make_shared<LuaRuntimePrototype>();
  first->upvalue_count = 2;
  auto second = std::make_shared<LuaRuntimePrototype>();
  second->upvalue_count = 1;
  LuaNativeFunction native = [](LuaState&, void*, const LuaNativeCall&) -> LuaResult<LuaValues> {
    return LuaValues{};
  };

  auto new_cell = [&s] {
    LuaHandle c = s.cells.alloc(LuaUpvalueCell{});
    s.cells.get(c).handle = c;
    return &s.cells.get(c);
  };

  auto [h, f] = s.new_closure(first);
  f->upvalue_cells = {new_cell(), new_cell()};
  force_collection(s);
  LuaValue n = s.new_native(native, "n", {LuaValue::number(1)});
  ASSERT_EQ(n.as_handle(), h);
  const LuaFunction& as_native = s.functions.get(h);
  EXPECT_TRUE(as_native.is_native());
  EXPECT_EQ(as_native.native, native);
  EXPECT_STREQ(as_native.name, "n");
  EXPECT_TRUE(as_native.upvalue_cells.empty());
  EXPECT_EQ(as_native.native_upvalues.size(), 1u);

  for (const auto& proto : {second, second, first}) {
    force_collection(s);
    auto [again, g] = s.new_closure(proto);
    ASSERT_EQ(again, h);
    EXPECT_EQ(g->prototype, proto);
    EXPECT_EQ(g->native, nullptr);
    EXPECT_TRUE(g->upvalue_cells.empty());
    EXPECT_TRUE(g->native_upvalues.empty());
    g->upvalue_cells.push_back(new_cell());
  }
}

TEST(LuaHeapCollector, WhatDeadObjectsHeldIsReleasedByTheNextCollectionAtTheLatest) {
  LuaState s;
  LuaString text("held by a dead table");
  auto proto = std::make_shared<LuaRuntimePrototype>();
  std::weak_ptr<LuaRuntimePrototype> proto_watch = proto;
  LuaValue t = s.new_table();
  lua_table_set_str(s.table(t.as_handle()), "text", LuaValue::string(text));
  s.new_closure(proto);
  proto.reset();
  EXPECT_EQ(text.rep()->refs.load(), 2u);
  force_collection(s);
  force_collection(s);
  EXPECT_EQ(text.rep()->refs.load(), 1u);
  EXPECT_TRUE(proto_watch.expired());
  // The emptied slot is still the one reused first.
  EXPECT_EQ(s.new_table().as_handle(), t.as_handle());
}

TEST(LuaHeapCollector, SkipsWhileCallsAreActiveAndIgnoresDeadNodeKeys) {
  LuaState s;
  LuaValue key = s.new_table();
  LuaTable& g = s.table(s.globals);
  lua_table_set(g, key, LuaValue::number(1));
  lua_table_set(g, key, LuaValue());  // the node stays, with a nil value
  s.frames.enter_native();
  s.allocations = kLuaCollectThreshold;
  lua_collect_garbage(s, {});
  EXPECT_EQ(s.allocations, kLuaCollectThreshold);
  s.frames.leave_native();
  lua_collect_garbage(s, {});
  EXPECT_TRUE(s.tables.slots[key.as_handle()] == nullptr);
}

TEST(LuaOpenUpvalues, KeepsOneCellPerSlotInSlotOrder) {
  LuaOpenUpvalues open;
  EXPECT_TRUE(open.emplace(5, 50).second);
  EXPECT_TRUE(open.emplace(2, 20).second);
  EXPECT_TRUE(open.emplace(9, 90).second);
  EXPECT_FALSE(open.emplace(2, 21).second);
  std::vector<std::pair<uint64_t, LuaHandle>> seen(open.begin(), open.end());
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, LuaHandle>>{{2, 20}, {5, 50}, {9, 90}}));
  EXPECT_EQ(open.rbegin()->first, 9u);
  EXPECT_EQ(open.find(5)->second, 50u);
  EXPECT_TRUE(open.find(4) == open.end());
  EXPECT_EQ(open.lower_bound(3)->first, 5u);
  EXPECT_TRUE(open.lower_bound(10) == open.end());
  // Closing from a level erases that slot and everything above it.
  for (auto it = open.lower_bound(5); it != open.end();) it = open.erase(it);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open.begin()->first, 2u);
}

// A chunk of one function without constants, nested functions or debug data.
std::vector<uint8_t> chunk(std::initializer_list<uint32_t> code, uint8_t upvalues,
                           uint8_t max_stack) {
  std::vector<uint8_t> out = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 4, 0};
  auto word = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  };
  word(0);  // no source
  word(0);
  word(0);
  out.insert(out.end(), {upvalues, 0, 0, max_stack});
  word(static_cast<uint32_t>(code.size()));
  for (uint32_t w : code) word(w);
  for (int i = 0; i < 5; ++i) word(0);  // constants, functions, lines, locals, upvalue names
  return out;
}

TEST(LuaHeapCollector, DropsUnreachableUserdataThroughTheirOwnDrop) {
  LuaState s;
  LuaValue meta = s.new_table();
  auto kept_token = std::make_shared<int>(1);
  auto lost_token = std::make_shared<int>(2);
  std::weak_ptr<int> kept_watch = kept_token, lost_watch = lost_token;
  LuaValue kept = lua_new_userdata(s, std::move(kept_token), meta.as_handle());
  LuaValue lost = lua_new_userdata(s, std::move(lost_token), meta.as_handle());
  lua_table_set_str(s.table(s.globals), "kept", kept);
  EXPECT_EQ(lua_get_metatable(s, kept), meta.as_handle());
  force_collection(s);
  EXPECT_FALSE(kept_watch.expired());
  EXPECT_TRUE(lost_watch.expired());
  EXPECT_TRUE(s.userdata.slots[lost.as_handle()] == nullptr);
  // The kept userdata keeps its metatable alive.
  EXPECT_TRUE(s.tables.slots[meta.as_handle()] != nullptr);
}

TEST(LuaLoadBinary, ChecksTheChunkAndItsMainFunction) {
  using namespace testing;  // NOLINT
  LuaState s;
  auto r = lua_load_binary(s, chunk({abc(kOpReturn, 0, 1, 0)}, 1, 2), "challenge");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "challenge: main function declares upvalues");
  EXPECT_TRUE(r.error().traceback.empty());

  std::vector<uint8_t> short_chunk = chunk({}, 0, 2);
  short_chunk.resize(11);
  r = lua_load_binary(s, short_chunk, "challenge");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "challenge: Lua chunk at byte 0: header is not Tarvo 2's Lua 5.1 float format");

  // A stack size below 2 still runs: RETURN of two registers.
  auto fn = lua_load_binary(s, chunk({abc(kOpLoadBool, 1, 1, 0), abc(kOpReturn, 0, 3, 0)}, 0, 0),
                            "challenge");
  ASSERT_TRUE(fn);
  auto out = lua_call_from_host(s, nullptr, *fn, {});
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_TRUE((*out)[1].as_boolean());
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
