#pragma once

// The records of active Lua activations and the list that counts the depth of
// calls against its limit.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_objects.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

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

// Active calls allowed at once, Lua and native together.
inline constexpr uint64_t kLuaMaxDepth = 200;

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

}  // namespace tarvo2::core::challenge::lua
