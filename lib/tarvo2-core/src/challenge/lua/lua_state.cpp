#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

#include <fmt/format.h>

namespace tarvo2::core::challenge::lua {

LuaState::LuaState() {
  stack.resize(256);
  native_calls.resize(kLuaMaxDepth + 1);
  globals = tables.alloc(LuaTable());
  registry = tables.alloc(LuaTable());
  lua_table_set_str(table(globals), "_G", LuaValue::table(globals));
}

namespace {

// Storage a table takes over from the dead table of its slot: enough for the
// small objects scripts make by the thousand; larger storage is given back.
constexpr size_t kKeptArraySlots = 16;
constexpr size_t kKeptNodes = 8;

}  // namespace

void lua_heap_bad_handle() { base::panic("script heap handle names a free slot"); }

LuaValue LuaState::new_table(uint64_t array_size, uint64_t node_capacity) {
  ++allocations;
  LuaHandle h = tables.claim();
  LuaTable& t = *tables.slots[h];
  if (array_size <= kKeptArraySlots && node_capacity <= kKeptNodes &&
      t.array.capacity() <= kKeptArraySlots && t.nodes.capacity() <= kKeptNodes &&
      t.index.empty()) {
    // Emptied field by field, keeping the storage.
    static_assert(sizeof(LuaTable) == sizeof(LuaTable::array) + sizeof(LuaNodeIndex) +
                                          2 * sizeof(uint32_t) + sizeof(LuaNodeList),
                  "a new LuaTable field needs resetting here");
    t.array.clear();
    t.array.resize(array_size);
    t.nodes.truncate(0);
    t.nodes.reserve(node_capacity);
    t.metatable = kNoTable;
    t.live = 0;
  } else {
    t = lua_table_with_capacity(array_size, node_capacity);
  }
  return LuaValue::table(h);
}

std::pair<LuaHandle, LuaFunction*> LuaState::claim_function(const LuaRuntimePrototype* prototype) {
  ++allocations;
  LuaHandle h = functions.claim();
  LuaFunction& f = *functions.slots[h];
  // Closures of one prototype are often made over and over: keeping the
  // reference saves two atomic count updates.
  if (f.prototype.get() != prototype) f.prototype.reset();
  f.upvalue_cells.clear();
  f.native = nullptr;
  f.name = "";
  f.native_upvalues.clear();
  return {h, &f};
}

std::pair<LuaHandle, LuaFunction*> LuaState::new_closure(
    const std::shared_ptr<const LuaRuntimePrototype>& prototype) {
  auto claimed = claim_function(prototype.get());
  LuaFunction& f = *claimed.second;
  if (f.prototype == nullptr) f.prototype = prototype;
  f.entry = LuaClosureEntry::of(*prototype);
  f.upvalue_cells.reserve(prototype->upvalue_count);
  return claimed;
}

LuaUpvalueCell* LuaState::open_upvalue_cell(uint64_t slot) {
  auto it = open_upvalues.lower_bound(slot);
  if (it != open_upvalues.end() && it->first == slot) return &cells.get(it->second);
  LuaHandle h = cells.claim();
  LuaUpvalueCell& cell = *cells.slots[h];
  cell.handle = h;
  cell.open = true;
  cell.slot = slot;
  cell.v = stack.data() + slot;
  cell.value.set_nil();
  open_upvalues.emplace(slot, h);
  if (slot + 1 > open_upvalue_limit) open_upvalue_limit = slot + 1;
  return &cell;
}

LuaValue LuaState::new_native(LuaNativeFunction fn, const char* name,
                              std::vector<LuaValue> upvalues) {
  auto [h, f] = claim_function(nullptr);
  f->native = fn;
  f->name = name;
  if (!upvalues.empty()) f->native_upvalues = std::move(upvalues);
  return LuaValue::function(h);
}

bool LuaState::grow_stack(uint64_t n) {
  if (n > kLuaMaxStack) return false;
  uint64_t size = 1;
  while (size < n) size <<= 1;
  // The stack never shrinks: charged once, to the state's own budget.
  budget().charge((size - stack.size()) * sizeof(LuaValue));
  stack.resize(size);
  for (const auto& [slot, h] : open_upvalues) cells.get(h).v = stack.data() + slot;
  return true;
}

std::vector<std::string> LuaState::traceback() const {
  std::vector<std::string> lines;
  lines.reserve(frames.size());
  for (size_t i = frames.size(); i > 0; --i) {
    const LuaCallFrame& f = frames[i - 1];
    lines.push_back(fmt::format("{}:{}", f.proto->source_name, f.pc()));
  }
  return lines;
}

LuaError LuaState::error(std::string message) const {
  return LuaError{std::move(message), traceback()};
}

LuaHandle lua_heap_alloc_table(LuaState& state, LuaTable table) {
  return state.tables.alloc(std::move(table));
}

LuaValue lua_new_userdata(LuaState& state, std::any object, LuaHandle metatable) {
  LuaUserdata u;
  u.metatable = metatable;
  u.object = std::move(object);
  ++state.allocations;
  return LuaValue::userdata(state.userdata.alloc(std::move(u)));
}

LuaHandle lua_get_metatable(const LuaState& state, const LuaValue& v) {
  switch (v.tag()) {
    case LuaTag::kTable: return state.table(v.as_handle()).metatable;
    case LuaTag::kUserdata: return state.userdata.get(v.as_handle()).metatable;
    case LuaTag::kString: return state.string_metatable;
    default: return kNoTable;
  }
}

uint64_t lua_registry_ref(LuaState& state, LuaValue value) {
  uint64_t ref;
  LuaTable& reg = state.table(state.registry);
  if (!state.free_registry_refs.empty()) {
    ref = state.free_registry_refs.back();
    state.free_registry_refs.pop_back();
  } else {
    ref = lua_table_length(reg) + 1;
  }
  lua_table_set_int(reg, ref, std::move(value));
  return ref;
}

LuaValue lua_registry_get(const LuaState& state, uint64_t ref) {
  return lua_table_geti(state.table(state.registry), static_cast<int64_t>(ref));
}

void lua_registry_unref(LuaState& state, uint64_t ref) {
  lua_table_set_int(state.table(state.registry), ref, LuaValue());
  state.free_registry_refs.push_back(ref);
}

namespace {

template <typename T>
bool mark(LuaHeap<T>& heap, LuaHandle h) {
  if (h >= heap.marks.size()) [[unlikely]] lua_heap_bad_handle();
  uint8_t& m = heap.marks[h];
  if (m == kLuaUnmarked) {
    m = kLuaMarked;
    return true;
  }
  if (m != kLuaMarked) [[unlikely]] lua_heap_bad_handle();
  return false;
}

// Frees every unmarked live object and unmarks the others for the next
// collection. With `drop_now` a dead object is emptied at once (host objects
// whose destructors must run); otherwise its slot keeps what it held until
// the slot is claimed again or, at the latest, the next collection.
template <typename T>
void sweep(LuaHeap<T>& heap, bool drop_now) {
  const size_t count = heap.marks.size();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t m = heap.marks[i];
    if (m == kLuaMarked) {
      heap.marks[i] = kLuaUnmarked;
    } else if (m == kLuaUnmarked) {
      if (drop_now) *heap.slots[i] = T();
      heap.release(static_cast<LuaHandle>(i), drop_now ? kLuaFreeSlot : kLuaFreeHolding);
    } else if (m == kLuaFreeHolding) {
      heap.storage(static_cast<LuaHandle>(i)) = T();
      heap.marks[i] = kLuaFreeSlot;
    }
  }
}

bool is_object(const LuaValue& v) {
  return v.tag() == LuaTag::kTable || v.tag() == LuaTag::kFunction ||
         v.tag() == LuaTag::kUserdata;
}

}  // namespace

void lua_collect_garbage(LuaState& state, std::span<const LuaValue> extra_roots) {
  if (state.frames.depth() != 0 ||
      (state.allocations < kLuaCollectThreshold && !state.budget().was_exceeded)) {
    return;
  }
  // After a script went past the budget, dead objects give their storage
  // back at once instead of keeping it for the next objects of their slots.
  const bool tight = state.budget().was_exceeded;
  state.budget().was_exceeded = false;
  // What the sweep frees is credited to the state's budget.
  LuaBudgetScope scope(&state.budget());
  // Work lists hold (tag, handle) pairs, not values, so marking never touches
  // string counts.
  std::vector<LuaState::GcItem>& values = state.gc_values;
  std::vector<LuaHandle>& pending_cells = state.gc_cells;
  values.clear();
  pending_cells.clear();
  // Nothing above the top is reachable, and calls leave registers they will
  // write before reading uncleared: emptied here, no slot can go on naming
  // an object this collection frees.
  if (state.top < state.stack.size()) {
    LuaValue::clear_range(state.stack.data() + state.top, state.stack.data() + state.stack.size());
  }
  auto push = [&](const LuaValue& v) {
    if (is_object(v)) values.push_back({v.tag(), v.as_handle()});
  };
  auto push_table = [&](LuaHandle h) {
    if (h != kNoTable) values.push_back({LuaTag::kTable, h});
  };
  push_table(state.globals);
  push_table(state.registry);
  push_table(state.string_metatable);
  for (uint64_t i = 0; i < state.top && i < state.stack.size(); ++i) push(state.stack[i]);
  for (const LuaValue& v : extra_roots) push(v);
  for (const auto& [slot, cell] : state.open_upvalues) pending_cells.push_back(cell);

  while (!values.empty() || !pending_cells.empty()) {
    if (!pending_cells.empty()) {
      LuaHandle c = pending_cells.back();
      pending_cells.pop_back();
      if (!mark(state.cells, c)) continue;
      const LuaUpvalueCell& cell = *state.cells.slots[c];
      if (!cell.open) push(cell.value);
      continue;
    }
    LuaState::GcItem item = values.back();
    values.pop_back();
    switch (item.tag) {
      case LuaTag::kTable: {
        if (!mark(state.tables, item.handle)) break;
        const LuaTable& t = *state.tables.slots[item.handle];
        push_table(t.metatable);
        for (const LuaValue& v : t.array) push(v);
        for (const LuaTableNode& n : t.nodes) {
          if (n.value.is_nil()) continue;
          push(n.key);
          push(n.value);
        }
        break;
      }
      case LuaTag::kFunction: {
        if (!mark(state.functions, item.handle)) break;
        const LuaFunction& f = *state.functions.slots[item.handle];
        if (f.is_native()) {
          for (const LuaValue& v : f.native_upvalues) push(v);
        } else {
          for (const LuaUpvalueCell* c : f.upvalue_cells) pending_cells.push_back(c->handle);
        }
        break;
      }
      case LuaTag::kUserdata: {
        if (!mark(state.userdata, item.handle)) break;
        push_table(state.userdata.slots[item.handle]->metatable);
        break;
      }
      default: break;
    }
  }

  sweep(state.tables, tight);
  sweep(state.functions, tight);
  state.call_cache.fill(LuaCallCacheEntry{});
  // Host objects are destroyed as soon as the scripts can no longer reach them.
  sweep(state.userdata, true);
  sweep(state.cells, tight);
  state.allocations = 0;
}

}  // namespace tarvo2::core::challenge::lua
