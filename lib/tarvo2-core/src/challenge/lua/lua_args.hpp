#pragma once

// How natives read their arguments (by position, with Lua's number and string
// coercions) and report failures as script errors with the traceback.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

// In a function returning a LuaResult: `LUA_TRY(x, expr);` declares x as the
// value of expr, or returns expr's error.
#define LUA_TRY(var, expr)                                    \
  auto var##_r = (expr);                                      \
  if (!var##_r) return ::tarvo2::base::Err(std::move(var##_r).error()); \
  auto var = std::move(*var##_r)

namespace tarvo2::core::challenge::lua {

// "bad argument #{pos} to '{fname}' ({expected} expected, got {actual})",
// actual being "no value" beyond the argument count.
LuaError lua_arg_type_error(const LuaState& state, const LuaNativeCall& call, size_t pos,
                            std::string_view fname, std::string_view expected);
// "bad argument #{pos} to '{fname}' ({message})".
LuaError lua_arg_error(const LuaState& state, size_t pos, std::string_view fname,
                       std::string_view message);
LuaError lua_runtime_error(const LuaState& state, std::string message);

// A number argument, or a string one that reads as a number. The common
// case stays inline; the coercion and the error are out of line.
LuaResult<float> lua_coerce_number_arg(const LuaState& state, const LuaNativeCall& call, size_t pos,
                                       std::string_view fname);
inline LuaResult<float> lua_check_number_arg(const LuaState& state, const LuaNativeCall& call,
                                             size_t pos, std::string_view fname) {
  const LuaValue& v = call.arg(pos);
  if (v.is_number()) return v.as_number();
  return lua_coerce_number_arg(state, call, pos, fname);
}
LuaResult<float> lua_opt_number_arg(const LuaState& state, const LuaNativeCall& call, size_t pos,
                                    std::string_view fname, float fallback);
// Truncates toward zero and clamps to 32 bits; NaN gives the minimum.
int32_t lua_number_to_int(float x);
LuaResult<std::string> lua_check_string_arg(const LuaState& state, const LuaNativeCall& call,
                                            size_t pos, std::string_view fname);
// The same bytes without a copy: a string's own (valid while the call's
// arguments live) or a number's text, kept in `scratch`. Strings stay inline.
LuaResult<std::string_view> lua_coerce_string_view_arg(const LuaState& state,
                                                       const LuaNativeCall& call, size_t pos,
                                                       std::string_view fname,
                                                       LuaNumberText& scratch);
inline LuaResult<std::string_view> lua_check_string_view_arg(const LuaState& state,
                                                             const LuaNativeCall& call, size_t pos,
                                                             std::string_view fname,
                                                             LuaNumberText& scratch) {
  const LuaValue& v = call.arg(pos);
  if (v.is_string()) return v.as_string_view();
  return lua_coerce_string_view_arg(state, call, pos, fname, scratch);
}

struct LuaTableArg {
  LuaHandle table;
  int64_t length;
};
// Position 1 must be a table; its handle and length.
LuaResult<LuaTableArg> lua_check_table_arg(const LuaState& state, const LuaNativeCall& call,
                                           std::string_view fname);

// The challenge natives' lenient text argument (position counted from 0): a
// string's bytes as UTF-8 (invalid sequences replaced), a number's text, and
// none for any other kind or a missing argument.
std::optional<std::string> lua_arg_string(const std::vector<LuaValue>& args, size_t position);
// The same with a default text in place of none.
std::string lua_arg_string_or(const std::vector<LuaValue>& args, size_t position,
                              std::string_view fallback);

// Text of a value without metamethods: "nil", "true", number text, string
// bytes (invalid UTF-8 replaced), "table: 0000002A" and the like.
std::string lua_value_to_text(const LuaValue& v);

}  // namespace tarvo2::core::challenge::lua
