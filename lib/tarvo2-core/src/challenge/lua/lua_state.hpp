#pragma once

// The interpreter state: four object heaps addressed by 32-bit handles (tables,
// functions, userdata, upvalue cells), the value stack, call frames, globals,
// registry and the collector that frees unreachable objects.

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
#include "lib/tarvo2-core/src/challenge/lua/lua_table.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value_list.hpp"

namespace tarvo2::core::lua {

// The error of every script operation: the message (no position prefix) and
// one traceback line per active Lua frame, innermost first.
struct LuaError {
  std::string message;
  std::vector<std::string> traceback;
};

template <typename T>
using LuaResult = base::Result<T, LuaError>;

// A function prototype as the interpreter runs it. Built from a chunk
// reader's or the compiler's record and checked once, so the instruction
// loop can trust register, constant, upvalue and prototype indices.
struct LuaRuntimePrototype {
  // The function's instructions followed by one kLuaCodeEnd word, so the
  // instruction loop can fetch without testing for the end of the code:
  // running off the end fetches the marker.
  std::vector<uint32_t> code;
  // What the instruction loop runs: `code` with operand kinds known at build
  // time folded into internal opcodes (lua_code_translate.hpp), index for
  // index. Everything that reads instructions to explain them reads `code`.
  // Left empty, `code` runs as it stands.
  std::vector<uint32_t> run_code;
  std::vector<LuaValue> constants;
  std::vector<std::shared_ptr<const LuaRuntimePrototype>> prototypes;
  std::string source_name;
  uint32_t upvalue_count = 0;
  uint32_t parameter_count = 0;
  bool is_vararg = false;
  uint32_t max_stack_size = 2;
  // Registers below this (and at or above the parameters) are set to nil
  // when a call begins; the others are written before they are read.
  uint32_t clear_limit = 255;
  int32_t line_defined = 0;

  // The function's own instructions, without the end marker.
  size_t instruction_count() const { return code.empty() ? 0 : code.size() - 1; }
};

// The word after a function's last instruction: an invalid opcode, which the
// loop tells apart from a real one by its position.
inline constexpr uint32_t kLuaCodeEnd = 0xFFFFFFFFu;

class LuaState;

// What a native receives: copies of its arguments and of its closure's
// upvalues.
struct LuaNativeCall {
  std::vector<LuaValue> arguments;
  std::vector<LuaValue> upvalues;

  // Position i counted from 1; nil beyond the count.
  const LuaValue& arg(size_t i) const {
    static const LuaValue kNil;
    return i >= 1 && i <= arguments.size() ? arguments[i - 1] : kNil;
  }
  size_t count() const { return arguments.size(); }
};

using LuaValues = LuaValueList;

// A host function. `host` is the context of the scripts' owner (the challenge
// system), passed through every call untouched.
using LuaNativeFunction = LuaResult<LuaValues> (*)(LuaState& state, void* host,
                                                   const LuaNativeCall& call);

// A dead function stays in its slot until the slot is taken again, and
// LuaState::claim_function resets it field by field: a new field must be
// reset there too.
// What entering a Lua closure reads of its prototype, copied into the
// closure: a call then waits on one dependent load fewer before it can clear
// the new registers and fetch the first instruction.
struct LuaClosureEntry {
  const LuaRuntimePrototype* proto = nullptr;
  const uint32_t* code = nullptr;      // the code the loop runs
  const uint32_t* code_end = nullptr;  // after the last instruction (the end marker)
  const LuaValue* k = nullptr;
  uint32_t max_stack_size = 0;
  uint32_t parameter_count = 0;
  // Registers to clear on entry: the prototype's clear limit, within the frame.
  uint32_t clear_limit = 0;
  bool is_vararg = false;

  static LuaClosureEntry of(const LuaRuntimePrototype& p) {
    const std::vector<uint32_t>& run = p.run_code.empty() ? p.code : p.run_code;
    return LuaClosureEntry{&p,
                           run.data(),
                           run.data() + p.instruction_count(),
                           p.constants.data(),
                           p.max_stack_size,
                           p.parameter_count,
                           std::min(p.clear_limit, p.max_stack_size),
                           p.is_vararg};
  }
};

struct LuaUpvalueCell;

struct LuaFunction {
  // Lua closure: the prototype and its upvalue cells. Null prototype: native.
  std::shared_ptr<const LuaRuntimePrototype> prototype;
  // Set whenever `prototype` is (see LuaClosureEntry).
  LuaClosureEntry entry;
  // The cells themselves rather than their handles: cells never move, and a
  // closure keeps its cells alive, so upvalue access skips the heap's checks.
  std::vector<LuaUpvalueCell*> upvalue_cells;
  // Native closure.
  LuaNativeFunction native = nullptr;
  const char* name = "";
  std::vector<LuaValue> native_upvalues;

  bool is_native() const { return prototype == nullptr; }
};

// A host object boxed in the userdata heap; its destructor runs when the
// collector frees the slot.
struct LuaUserdata {
  LuaHandle metatable = kNoTable;
  std::any object;
};

struct LuaUpvalueCell {
  // Where the variable lives: its stack slot while open, `value` once
  // closed, so reading and writing it takes no test. The state points open
  // cells at their slots again whenever the stack moves.
  LuaValue* v = nullptr;
  LuaHandle handle = 0;  // its own, for the collector, which reaches it by pointer
  bool open = false;
  uint64_t slot = 0;  // stack slot while open
  LuaValue value;     // own value once closed
};

// Panics on a handle that names no live object: a collector fault, never a
// script error. Kept out of line so the checks cost only a compare and a
// branch where they are inlined.
[[noreturn, gnu::cold, gnu::noinline]] void lua_heap_bad_handle();

// Slot states, one byte per handle.
inline constexpr uint8_t kLuaUnmarked = 0;   // live
inline constexpr uint8_t kLuaMarked = 1;     // live, reached by the running collection
inline constexpr uint8_t kLuaFreeSlot = 2;   // free, its object emptied
inline constexpr uint8_t kLuaFreeHolding = 3;  // free, still holding what its object held

// Objects of one kind addressed by 32-bit handles. The objects sit in chunks
// that never move, so a reference stays valid while other objects are
// created, and a freed object stays constructed in its chunk.
//
// A collection frees a dead object without touching it (reading every dead
// object would cost a cache miss each): the slot is left holding what the
// object held, and the next object of the slot takes over its storage, so
// creating an object in a reused slot usually allocates nothing. A slot that
// is still waiting at the next collection is emptied then, so nothing a dead
// object held outlives the following collection.
template <typename T>
struct LuaHeap {
  static constexpr uint32_t kChunkBits = 8;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;

  LuaHeap() = default;
  // Neither copied nor moved: slot_data must keep pointing at slots' storage.
  LuaHeap(const LuaHeap&) = delete;
  LuaHeap& operator=(const LuaHeap&) = delete;

  // Per handle: the object while it is live, null while the slot is free.
  std::vector<T*> slots;
  // Per handle: the slot state; the sweep reads only this.
  std::vector<uint8_t> marks;
  // Freed slots, reused last-freed first.
  std::vector<uint32_t> free_list;
  std::vector<std::unique_ptr<T[]>> chunks;
  // slots.data() and slots.size(), kept beside each other for the checks of
  // get(), which every table access runs.
  T** slot_data = nullptr;
  uint32_t slot_count = 0;

  // Takes a slot and returns its handle; the object there is either new or
  // what the slot's last object left, to be filled by the caller.
  LuaHandle claim() {
    LuaHandle h;
    if (!free_list.empty()) [[likely]] {
      h = free_list.back();
      free_list.pop_back();
    } else {
      h = grow();
    }
    slots[h] = &storage(h);
    marks[h] = kLuaUnmarked;
    return h;
  }
  // Stores an object; freed slots are reused last-freed first.
  LuaHandle alloc(T object) {
    LuaHandle h = claim();
    *slots[h] = std::move(object);
    return h;
  }
  // Marks a live slot free (`state`: kLuaFreeSlot or kLuaFreeHolding); the
  // object stays where it is for the next claim.
  void release(LuaHandle h, uint8_t state) {
    slots[h] = nullptr;
    marks[h] = state;
    free_list.push_back(h);
  }
  // Appends a free slot (and a chunk when the last one is full).
  [[gnu::noinline]] LuaHandle grow() {
    if (slots.size() >= 0xFFFFFFFFull) base::panic("script object heap exhausted");
    auto h = static_cast<LuaHandle>(slots.size());
    if ((h & (kChunkSize - 1)) == 0) chunks.push_back(std::make_unique<T[]>(kChunkSize));
    slots.push_back(nullptr);
    marks.push_back(kLuaFreeSlot);
    slot_data = slots.data();
    slot_count = h + 1;
    return h;
  }
  // The object of a slot, live or free.
  T& storage(LuaHandle h) { return chunks[h >> kChunkBits][h & (kChunkSize - 1)]; }

  T& get(LuaHandle h) {
    if (h >= slot_count || slot_data[h] == nullptr) [[unlikely]] lua_heap_bad_handle();
    return *slot_data[h];
  }
  const T& get(LuaHandle h) const {
    if (h >= slot_count || slot_data[h] == nullptr) [[unlikely]] lua_heap_bad_handle();
    return *slot_data[h];
  }
  size_t live_count() const { return slots.size() - free_list.size(); }
};

// The open upvalue cells by stack slot, in slot order. A sorted vector:
// cells are opened and closed nearly always at the high end (the innermost
// frame's registers), where that costs no allocation once the vector has
// grown. Offers the few map operations its users need.
class LuaOpenUpvalues {
 public:
  using value_type = std::pair<uint64_t, LuaHandle>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::vector<value_type>::const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // The first entry whose slot is not below `slot`.
  iterator lower_bound(uint64_t slot) {
    // Most searches are for the innermost frame's slots, at the end.
    if (entries_.empty() || entries_.back().first < slot) return entries_.end();
    return std::lower_bound(entries_.begin(), entries_.end(), slot,
                            [](const value_type& e, uint64_t s) { return e.first < s; });
  }
  iterator find(uint64_t slot) {
    auto it = lower_bound(slot);
    return it != entries_.end() && it->first == slot ? it : entries_.end();
  }
  // Adds the entry unless the slot has one; like a map's emplace.
  std::pair<iterator, bool> emplace(uint64_t slot, LuaHandle cell) {
    auto it = lower_bound(slot);
    if (it != entries_.end() && it->first == slot) return {it, false};
    return {entries_.insert(it, value_type{slot, cell}), true};
  }
  iterator erase(iterator it) { return entries_.erase(it); }
  iterator erase(iterator first, iterator last) { return entries_.erase(first, last); }
  void clear() { entries_.clear(); }

 private:
  std::vector<value_type> entries_;
};

// One active Lua activation: what the traceback names and what the
// instruction loop restores when a callee it entered directly returns.
struct LuaCallFrame {
  const LuaRuntimePrototype* proto;
  LuaUpvalueCell* const* cells;  // the closure's upvalue cells, one per upvalue index
  // The prototype's running code and constants, at hand for the instruction
  // loop.
  const uint32_t* code;
  const uint32_t* code_end;
  const LuaValue* k;
  // The instruction after the running one, saved before anything that may
  // fail or call out; `code` before the first instruction.
  const uint32_t* saved_pc;
  uint64_t f, base, top;  // called slot, first register, one past the registers
  // Result count field of the CALL that entered the activation in the loop
  // (0: all results); unused for an activation the loop began with.
  uint32_t results;

  // Index of the running instruction.
  uint64_t pc() const { return saved_pc > code ? static_cast<uint64_t>(saved_pc - code) - 1 : 0; }
};

inline constexpr uint64_t kLuaMaxStack = 1048576;
inline constexpr uint64_t kLuaMaxDepth = 200;
inline constexpr uint64_t kLuaCollectThreshold = 8192;

// The active Lua activations, innermost last, and the depth of calls. Every
// active call counts one level: a Lua activation by its record, a native by
// enter_native. Counting activations by their records lets a call and a
// return in the instruction loop leave the depth alone. The list has room
// for the depth limit from the start, so a record never moves while the
// instruction loop points at it.
class LuaFrameList {
 public:
  static constexpr size_t kCapacity = kLuaMaxDepth + 1;

  LuaFrameList()
      : frames_(std::make_unique<LuaCallFrame[]>(kCapacity)),
        top_(frames_.get()),
        room_end_(frames_.get() + kLuaMaxDepth) {}

  size_t size() const { return static_cast<size_t>(top_ - frames_.get()); }
  bool empty() const { return top_ == frames_.get(); }
  LuaCallFrame& operator[](size_t i) { return frames_[i]; }
  const LuaCallFrame& operator[](size_t i) const { return frames_[i]; }
  LuaCallFrame& back() { return top_[-1]; }
  // A new record on top; the caller fills every field.
  LuaCallFrame* push() {
    if (top_ == frames_.get() + kCapacity) base::panic("script call frames exhausted");
    return top_++;
  }
  void pop_back() { --top_; }
  // Drops the records above the first n.
  void truncate(size_t n) {
    if (n < size()) top_ = frames_.get() + n;
  }

  // Active calls of every kind.
  uint64_t depth() const { return size() + natives_; }
  // Whether the depth has reached the limit: no call may begin.
  bool at_depth_limit() const { return top_ >= room_end_; }
  // Natives running.
  uint64_t natives() const { return natives_; }
  // A native call begins or ends.
  void enter_native() {
    ++natives_;
    --room_end_;
  }
  void leave_native() {
    --natives_;
    ++room_end_;
  }

  // For the instruction loop, which holds the innermost record in a
  // register: it tests the depth and pushes and pops from that record, so
  // neither waits on reading a count back from memory.
  // Whether one more Lua activation stays within the depth limit. (The
  // list holds `innermost`, so the limit lies above the first record.)
  bool has_room_above(const LuaCallFrame* innermost) const { return innermost < room_end_ - 1; }
  // Makes `innermost` (a record inside the list) the last one.
  void set_innermost(LuaCallFrame* innermost) { top_ = innermost + 1; }

 private:
  std::unique_ptr<LuaCallFrame[]> frames_;
  LuaCallFrame* top_;  // one past the innermost record
  // Where records end at the depth limit, given the natives running.
  LuaCallFrame* room_end_;
  uint64_t natives_ = 0;
};

// A call site's last callee; the handle no function has while empty.
struct LuaCallCacheEntry {
  LuaHandle handle = 0xFFFFFFFFu;
  const LuaFunction* fn = nullptr;
};

using LuaPrintHandler = std::function<void(std::string_view text)>;

class LuaState {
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

// Mark and sweep; runs only at depth 0 after more than 8191 allocations.
void lua_collect_garbage(LuaState& state, std::span<const LuaValue> extra_roots);

}  // namespace tarvo2::core::lua
