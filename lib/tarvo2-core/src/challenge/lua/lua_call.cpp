#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

// Writes one line per native call, with the shared elapsed-seconds prefix
// when that is switched on.
constinit base::EnvPresenceSwitch g_trace_career_natives("TARVO2_TRACE_CAREER_NATIVES");

void trace_native(const char* name) {
  if (!g_trace_career_natives.on()) return;
  base::write_stderr(base::format_log_line(fmt::format("career native: {}", name)));
}

LuaError stack_overflow(const LuaState& state) { return state.error("stack overflow"); }

// Moves r results from slots f.. into place for the wanted count.
LuaResult<uint64_t> adjust_results(LuaState& state, uint64_t f, uint64_t r, int64_t wanted) {
  if (wanted < 0) {
    state.top = f + r;
    return r;
  }
  auto w = static_cast<uint64_t>(wanted);
  if (!state.ensure_stack(f + w + 1)) return base::Err(stack_overflow(state));
  for (uint64_t i = r; i < w; ++i) state.stack[f + i].set_nil();
  state.top = f + w;
  return w;
}

LuaResult<uint64_t> enter_lua_closure(LuaState& state, void* host, const LuaFunction& fn,
                                      uint64_t f, uint64_t n, int64_t wanted) {
  const LuaClosureEntry& p = fn.entry;
  uint64_t base, frame_top;
  if (!lua_enter_frame(state, p, f, n, &base, &frame_top)) return base::Err(stack_overflow(state));
  size_t frame_index = state.frames.size();
  lua_push_frame(state, p, fn.upvalue_cells, f, base, frame_top, 0);
  LuaResult<uint64_t> r = lua_execute(state, host, frame_index);
  state.frames.truncate(frame_index);
  if (!r) return r;
  return adjust_results(state, f, *r, wanted);
}

LuaResult<uint64_t> call_native(LuaState& state, void* host, const LuaFunction& fn, uint64_t f,
                                uint64_t n, int64_t wanted) {
  trace_native(fn.name);
  // One argument record per running native (fewer than the depth limit
  // here), reused so that a native call does not allocate its argument list
  // once the record has grown. The arguments move into it: their slots are
  // call temporaries that nothing reads until the results overwrite them,
  // and moving touches no string counts. (The record, not the stack, holds
  // them because a native that calls back may grow the stack.)
  LuaNativeCall& call = state.native_calls[state.frames.natives()];
  call.arguments.clear();
  for (uint64_t i = f + 1; i <= f + n; ++i) call.arguments.push_back(std::move(state.stack[i]));
  call.upvalues = fn.native_upvalues;
  LuaNativeFunction native = fn.native;
  state.top = f + 1 + n;
  state.frames.enter_native();
  LuaResult<LuaValues> results = native(state, host, call);
  state.frames.leave_native();
  // Drop the argument copies now: held strings are released and the
  // collector never sees stale references.
  call.arguments.clear();
  call.upvalues.clear();
  if (!results) return base::Err(std::move(results).error());
  if (state.over_budget()) return base::Err(state.error("not enough memory"));
  LuaValues& values = *results;
  uint64_t r = values.size();
  if (!state.ensure_stack(f + r + 1)) return base::Err(stack_overflow(state));
  for (uint64_t i = 0; i < r; ++i) state.stack[f + i] = std::move(values[i]);
  return adjust_results(state, f, r, wanted);
}

}  // namespace

LuaResult<uint64_t> lua_call_value(LuaState& state, void* host, uint64_t f, uint64_t n,
                                   int64_t wanted) {
  for (;;) {
    if (state.frames.at_depth_limit()) return base::Err(state.error("C stack overflow"));
    const LuaValue& callee = state.stack[f];
    if (callee.is_function()) {
      const LuaFunction& fn = state.functions.get(callee.as_handle());
      if (fn.is_native()) return call_native(state, host, fn, f, n, wanted);
      return enter_lua_closure(state, host, fn, f, n, wanted);
    }
    LuaHandle mt = lua_get_metatable(state, callee);
    LuaValue handler;
    if (mt != kNoTable) handler = lua_table_get_str(state.table(mt), "__call");
    if (!handler.is_function()) {
      return base::Err(lua_type_error(state, callee.tag(), "call", ""));
    }
    if (!state.ensure_stack(f + n + 3)) return base::Err(stack_overflow(state));
    for (uint64_t i = f + n + 1; i > f; --i) state.stack[i] = std::move(state.stack[i - 1]);
    state.stack[f] = std::move(handler);
    state.top = f + n + 2;
    n += 1;
  }
}

LuaResult<LuaValues> lua_precall(LuaState& state, void* host, const LuaValue& fn,
                                 const LuaValue* args, size_t nargs, int64_t wanted) {
  uint64_t t = state.top;
  if (!state.ensure_stack(t + nargs + 2)) return base::Err(stack_overflow(state));
  state.stack[t] = fn;
  for (size_t i = 0; i < nargs; ++i) state.stack[t + 1 + i] = args[i];
  state.top = t + 1 + nargs;
  LuaResult<uint64_t> r = lua_call_value(state, host, t, nargs, wanted);
  if (!r) return base::Err(std::move(r).error());
  LuaValues out;
  out.reserve(*r);
  for (uint64_t i = 0; i < *r; ++i) out.push_back(state.stack[t + i]);
  state.top = t;
  return out;
}

void lua_protected_recover(LuaState& state, size_t frames, uint64_t top) {
  lua_close_upvalues(state, top);
  state.frames.truncate(frames);
  state.top = top;
}

LuaResult<LuaValues> lua_call_from_host(LuaState& state, void* host, const LuaValue& fn,
                                        const LuaValues& args) {
  LuaBudgetScope scope(&state.budget());
  size_t saved_frames = state.frames.size();
  uint64_t saved_top = state.top;
  // Copied so that arguments the caller took from the stack stay valid.
  LuaValues arg_copy = args;
  LuaValue fn_copy = fn;
  LuaResult<LuaValues> r = lua_precall(state, host, fn_copy, arg_copy, kLuaAllResults);
  if (r) {
    state.top = saved_top;
    lua_collect_garbage(state, *r);
  } else {
    lua_protected_recover(state, saved_frames, saved_top);
    for (uint64_t i = saved_top; i < state.stack.size() && !state.stack[i].is_nil(); ++i) {
      state.stack[i].set_nil();
    }
    lua_collect_garbage(state, {});
  }
  return r;
}

void lua_close_upvalues(LuaState& state, uint64_t level) {
  auto it = state.open_upvalues.lower_bound(level);
  while (it != state.open_upvalues.end()) {
    LuaUpvalueCell& cell = state.cells.get(it->second);
    cell.value = state.stack[it->first];
    cell.v = &cell.value;
    cell.open = false;
    it = state.open_upvalues.erase(it);
  }
  state.open_upvalue_limit =
      state.open_upvalues.empty() ? 0 : state.open_upvalues.rbegin()->first + 1;
}

LuaError lua_type_error(const LuaState& state, LuaTag tag, std::string_view operation,
                        std::string_view description) {
  if (description.empty()) {
    return state.error(fmt::format("attempt to {} a {} value", operation, lua_type_name(tag)));
  }
  return state.error(
      fmt::format("attempt to {} {} (a {} value)", operation, description, lua_type_name(tag)));
}

LuaError lua_compare_error(const LuaState& state, LuaTag a, LuaTag b) {
  std::string_view ta = lua_type_name(a), tb = lua_type_name(b);
  if (ta == tb) return state.error(fmt::format("attempt to compare two {} values", ta));
  return state.error(fmt::format("attempt to compare {} with {}", ta, tb));
}

}  // namespace tarvo2::core::challenge::lua
