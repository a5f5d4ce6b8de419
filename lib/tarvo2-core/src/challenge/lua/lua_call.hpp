#pragma once

// Calls: a Lua closure, a native closure, or a value with a `__call` handler,
// lying in a slot of the value stack. A Lua closure calling another Lua
// closure does not recurse on the host's stack: the instruction loop pushes a
// frame record and continues. Only calls through a native function (or a
// metamethod) re-enter the loop; every active call, of either kind, counts
// toward the nesting limit of 200.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

namespace tarvo2::core::challenge::lua {

// Wanted count meaning "all results".
inline constexpr int64_t kLuaAllResults = -1;

// Calls the value in slot f with the n arguments above it. The results
// overwrite slots f, f+1, ...; top ends after the last delivered result.
// Returns the number of results delivered.
LuaResult<uint64_t> lua_call_value(LuaState& state, void* host, uint64_t f, uint64_t n,
                                   int64_t wanted);

// Calls `fn` with an argument list from the current top and leaves top where
// it was on success. `args` must not point into the value stack (the stack
// may move while the call runs).
LuaResult<LuaValues> lua_precall(LuaState& state, void* host, const LuaValue& fn,
                                 const LuaValue* args, size_t nargs, int64_t wanted);
inline LuaResult<LuaValues> lua_precall(LuaState& state, void* host, const LuaValue& fn,
                                        const LuaValues& args, int64_t wanted) {
  return lua_precall(state, host, fn, args.data(), args.size(), wanted);
}

// The only entry by which the owner runs script code: all results or an
// error, and the state is always left usable for the next call. Gives the
// collector its chance afterwards.
LuaResult<LuaValues> lua_call_from_host(LuaState& state, void* host, const LuaValue& fn,
                                        const LuaValues& args);

// Closes every open upvalue cell that refers to a slot at or above level.
void lua_close_upvalues(LuaState& state, uint64_t level);

// Undoes an abandoned call: closes upvalues at or above top and cuts the
// frame list and top back.
void lua_protected_recover(LuaState& state, size_t frames, uint64_t top);

// "attempt to {op} {description} (a {type} value)", or without a description
// "attempt to {op} a {type} value".
LuaError lua_type_error(const LuaState& state, LuaTag tag, std::string_view operation,
                        std::string_view description);
// "attempt to compare two {} values" / "attempt to compare {} with {}".
LuaError lua_compare_error(const LuaState& state, LuaTag a, LuaTag b);

// Lays out the activation of a Lua closure called at slot f with n
// arguments: moves the fixed parameters above the extra arguments of a
// vararg function, sets missing parameters and the registers the function
// may read before writing to nil, and sets top. False when the stack cannot
// grow that far.
inline bool lua_enter_frame(LuaState& state, const LuaClosureEntry& p, uint64_t f, uint64_t n,
                            uint64_t* base_out, uint64_t* top_out) {
  const uint64_t np = p.parameter_count, ms = p.max_stack_size;
  uint64_t base;
  if (p.is_vararg) {
    uint64_t m = n > np ? n : np;
    if (!state.ensure_stack(ms + np + m + f + 2)) return false;
    for (uint64_t i = n; i < np; ++i) state.stack[f + 1 + i].set_nil();
    for (uint64_t i = 0; i < np; ++i) {
      state.stack[f + 1 + m + i] = std::move(state.stack[f + 1 + i]);
      state.stack[f + 1 + i].set_nil();
    }
    base = f + 1 + m;
  } else {
    base = f + 1;
  }
  const uint64_t top = base + ms;
  if (!state.ensure_stack(top + 1)) return false;
  // Registers from the clear limit up keep what an earlier activation left:
  // the function writes each before reading it, and the collector clears
  // the stack above the top, so they never name a freed object.
  const uint64_t k = (p.is_vararg || n > np) ? np : n;
  if (k < p.clear_limit) {
    LuaValue::clear_range(state.stack.data() + base + k, state.stack.data() + base + p.clear_limit);
  }
  state.top = top;
  *base_out = base;
  *top_out = top;
  return true;
}

// Fills the record of a new activation.
inline void lua_fill_frame(LuaCallFrame* frame, const LuaClosureEntry& entry,
                           const std::vector<LuaUpvalueCell*>& cells, uint64_t f, uint64_t base,
                           uint64_t top, uint32_t results) {
  frame->proto = entry.proto;
  frame->cells = cells.data();
  frame->code = entry.code;
  frame->code_end = entry.code_end;
  frame->k = entry.k;
  frame->saved_pc = entry.code;
  frame->f = f;
  frame->base = base;
  frame->top = top;
  frame->results = results;
}

// Records a new activation on the frame list.
inline LuaCallFrame* lua_push_frame(LuaState& state, const LuaClosureEntry& entry,
                                    const std::vector<LuaUpvalueCell*>& cells, uint64_t f,
                                    uint64_t base, uint64_t top, uint32_t results) {
  LuaCallFrame* frame = state.frames.push();
  lua_fill_frame(frame, entry, cells, f, base, top, results);
  return frame;
}

// Runs the activation recorded at frames[frame_index], whose registers are
// set up; the results end in slots f, f+1, ... Defined by the instruction
// loop.
LuaResult<uint64_t> lua_execute(LuaState& state, void* host, size_t frame_index);

}  // namespace tarvo2::core::challenge::lua
