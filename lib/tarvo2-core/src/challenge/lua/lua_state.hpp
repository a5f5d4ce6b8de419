#pragma once

// The interpreter state: four object heaps addressed by 32-bit handles (tables,
// functions, userdata, upvalue cells), the value stack, call frames, globals,
// registry and the collector that frees unreachable objects. The pieces it is
// made of have headers of their own: lua_error.hpp, lua_objects.hpp,
// lua_heap.hpp, lua_open_upvalues.hpp and lua_call_frame.hpp.

#include <algorithm>
#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call_frame.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_error.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_heap.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_objects.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_open_upvalues.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_table.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value_list.hpp"

namespace tarvo2::core::challenge::lua {

inline constexpr uint64_t kLuaMaxStack = 1048576;
inline constexpr uint64_t kLuaCollectThreshold = 8192;

// A call site's last callee; the handle no function has while empty.
struct LuaCallCacheEntry {
  LuaHandle handle = 0xFFFFFFFFu;
  const LuaFunction* fn = nullptr;
};

using LuaPrintHandler = std::function<void(std::string_view text)>;

class LuaState {
  // Declared first so that it outlives the heaps whose storage it counts.
  struct BudgetOwner {
    LuaMemoryBudget* budget = LuaMemoryBudget::create();
    BudgetOwner() = default;
    BudgetOwner(const BudgetOwner&) = delete;
    BudgetOwner& operator=(const BudgetOwner&) = delete;
    ~BudgetOwner() { budget->release(); }
  } budget_owner_;

 public:
  // Empty heaps, 256 nil stack slots, the globals table (handle 0) with "_G"
  // and the registry (handle 1). The library is added by open_lua_stdlib.
  LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  LuaHeap<LuaTable> tables;
  LuaHeap<LuaFunction> functions;
  LuaHeap<LuaUserdata> userdata;
  LuaHeap<LuaUpvalueCell> cells;

  std::vector<LuaValue> stack;
  uint64_t top = 0;
  LuaFrameList frames;
  std::vector<uint64_t> free_registry_refs;
  LuaHandle string_metatable = kNoTable;
  LuaOpenUpvalues open_upvalues;
  // One past the highest slot in open_upvalues (0 when empty): returns test
  // it instead of walking the map.
  uint64_t open_upvalue_limit = 0;
  // Argument records of native calls, one per running native; sized once,
  // so a record stays in place while its native runs.
  std::vector<LuaNativeCall> native_calls;
  uint64_t allocations = 0;
  // The collector's work lists, kept so that a collection allocates nothing
  // once they have grown.
  struct GcItem {
    LuaTag tag;
    LuaHandle handle;
  };
  std::vector<GcItem> gc_values;
  std::vector<LuaHandle> gc_cells;
  LuaPrintHandler print_handler;
  LuaHandle globals = 0;
  LuaHandle registry = 1;
  // Per call site (by the address of its instruction, direct-mapped): the
  // function it called last. Emptied by every collection, the only thing
  // that frees a handle for reuse.
  static constexpr size_t kCallCacheSize = 256;
  std::array<LuaCallCacheEntry, kCallCacheSize> call_cache;

  // The memory budget of what scripts allocate (kLuaDefaultMemoryLimit
  // unless the host sets another limit).
  LuaMemoryBudget& budget() { return *budget_owner_.budget; }
  void set_memory_limit(int64_t bytes) { budget().set_limit(bytes); }
  // Whether scripts have gone past the budget: checked after every operation
  // that may have grown it, which then fails with "not enough memory".
  bool over_budget() {
    LuaMemoryBudget& b = budget();
    if (b.used() + object_bytes() <= b.limit()) [[likely]] return false;
    b.was_exceeded = true;
    return true;
  }
  // Whether `bytes` more would stay within the budget.
  bool budget_allows(uint64_t bytes) {
    LuaMemoryBudget& b = budget();
    if (bytes <= static_cast<uint64_t>(b.limit()) &&
        b.used() + object_bytes() <= b.limit() - static_cast<int64_t>(bytes)) {
      return true;
    }
    b.was_exceeded = true;
    return false;
  }
  // What the live objects themselves take. Counted from the heaps rather
  // than charged per object: their slots are reused, so a state that once
  // held many objects is not charged for the room they left.
  int64_t object_bytes() const {
    return static_cast<int64_t>(tables.live_count() * sizeof(LuaTable) +
                                functions.live_count() * sizeof(LuaFunction) +
                                userdata.live_count() * sizeof(LuaUserdata) +
                                cells.live_count() * sizeof(LuaUpvalueCell));
  }

  LuaTable& table(LuaHandle h) { return tables.get(h); }
  const LuaTable& table(LuaHandle h) const { return tables.get(h); }

  // Creates a table and counts one allocation.
  LuaValue new_table(uint64_t array_size = 0, uint64_t node_capacity = 0);
  // Creates a Lua closure of `prototype` and counts one allocation. Its
  // upvalue cells are for the caller to append (room for them is reserved).
  std::pair<LuaHandle, LuaFunction*> new_closure(
      const std::shared_ptr<const LuaRuntimePrototype>& prototype);
  // The open cell of a stack slot, made when the slot has none.
  LuaUpvalueCell* open_upvalue_cell(uint64_t slot);
  // Creates a native closure and counts one allocation.
  LuaValue new_native(LuaNativeFunction fn, const char* name, std::vector<LuaValue> upvalues = {});

  // Grows the stack to at least n slots (to a power of two); false when n is
  // beyond the limit (the caller fails with "stack overflow").
  bool ensure_stack(uint64_t n) {
    if (n <= stack.size()) return true;
    return grow_stack(n);
  }

  // The error of the moment: message and the current traceback.
  LuaError error(std::string message) const;
  std::vector<std::string> traceback() const;

 private:
  bool grow_stack(uint64_t n);
  // A function slot emptied for a new function; keeps the storage (and, when
  // it is the same, the prototype reference) that its last function left.
  std::pair<LuaHandle, LuaFunction*> claim_function(const LuaRuntimePrototype* prototype);
};

LuaHandle lua_heap_alloc_table(LuaState& state, LuaTable table);
LuaValue lua_new_userdata(LuaState& state, std::any object, LuaHandle metatable = kNoTable);
// A table's or userdata's own metatable, the string metatable for strings.
LuaHandle lua_get_metatable(const LuaState& state, const LuaValue& v);

uint64_t lua_registry_ref(LuaState& state, LuaValue value);
LuaValue lua_registry_get(const LuaState& state, uint64_t ref);
void lua_registry_unref(LuaState& state, uint64_t ref);

// Mark and sweep; runs only at depth 0 after more than 8191 allocations, or
// after a script went past the memory budget.
void lua_collect_garbage(LuaState& state, std::span<const LuaValue> extra_roots);

}  // namespace tarvo2::core::challenge::lua
