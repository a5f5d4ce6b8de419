#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

namespace tarvo2::core::challenge::lua {

LuaError lua_runtime_error(const LuaState& state, std::string message) {
  return state.error(std::move(message));
}

LuaError lua_arg_error(const LuaState& state, size_t pos, std::string_view fname,
                       std::string_view message) {
  return state.error(fmt::format("bad argument #{} to '{}' ({})", pos, fname, message));
}

LuaError lua_arg_type_error(const LuaState& state, const LuaNativeCall& call, size_t pos,
                            std::string_view fname, std::string_view expected) {
  std::string_view actual = pos >= 1 && pos <= call.count() ? lua_type_name(call.arg(pos))
                                                           : std::string_view("no value");
  return lua_arg_error(state, pos, fname, fmt::format("{} expected, got {}", expected, actual));
}

LuaResult<float> lua_coerce_number_arg(const LuaState& state, const LuaNativeCall& call, size_t pos,
                                       std::string_view fname) {
  const LuaValue& v = call.arg(pos);
  if (v.is_string()) {
    if (auto n = lua_str_to_number(v.as_string_view())) return *n;
  }
  return base::Err(lua_arg_type_error(state, call, pos, fname, "number"));
}

LuaResult<float> lua_opt_number_arg(const LuaState& state, const LuaNativeCall& call, size_t pos,
                                    std::string_view fname, float fallback) {
  if (call.arg(pos).is_nil()) return fallback;
  return lua_check_number_arg(state, call, pos, fname);
}

int32_t lua_number_to_int(float x) {
  if (std::isnan(x)) return INT32_MIN;
  if (x >= 2147483647.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

LuaResult<std::string> lua_check_string_arg(const LuaState& state, const LuaNativeCall& call,
                                            size_t pos, std::string_view fname) {
  const LuaValue& v = call.arg(pos);
  if (v.is_string()) return std::string(v.as_string_view());
  if (v.is_number()) return lua_number_to_string(v.as_number());
  return base::Err(lua_arg_type_error(state, call, pos, fname, "string"));
}

LuaResult<std::string_view> lua_coerce_string_view_arg(const LuaState& state,
                                                       const LuaNativeCall& call, size_t pos,
                                                       std::string_view fname,
                                                       LuaNumberText& scratch) {
  const LuaValue& v = call.arg(pos);
  if (v.is_number()) {
    scratch = lua_number_text(v.as_number());
    return scratch.view();
  }
  return base::Err(lua_arg_type_error(state, call, pos, fname, "string"));
}

LuaResult<LuaTableArg> lua_check_table_arg(const LuaState& state, const LuaNativeCall& call,
                                           std::string_view fname) {
  const LuaValue& v = call.arg(1);
  if (!v.is_table()) return base::Err(lua_arg_type_error(state, call, 1, fname, "table"));
  uint64_t n = lua_table_length(state.table(v.as_handle()));
  if (n > static_cast<uint64_t>(INT64_MAX)) n = static_cast<uint64_t>(INT64_MAX);
  return LuaTableArg{v.as_handle(), static_cast<int64_t>(n)};
}

std::optional<std::string> lua_arg_string(const std::vector<LuaValue>& args, size_t position) {
  if (position >= args.size()) return std::nullopt;
  const LuaValue& v = args[position];
  if (v.is_string()) return base::decode_utf8_lossy(v.as_string_view());
  if (v.is_number()) return lua_number_to_string(v.as_number());
  return std::nullopt;
}

std::string lua_arg_string_or(const std::vector<LuaValue>& args, size_t position,
                              std::string_view fallback) {
  auto text = lua_arg_string(args, position);
  return text ? std::move(*text) : std::string(fallback);
}

std::string lua_value_to_text(const LuaValue& v) {
  switch (v.tag()) {
    case LuaTag::kNil: return "nil";
    case LuaTag::kBoolean: return v.as_boolean() ? "true" : "false";
    case LuaTag::kNumber: return lua_number_to_string(v.as_number());
    case LuaTag::kString:
      return base::decode_utf8_lossy(v.as_string_view());
    case LuaTag::kTable: return fmt::format("table: {:08X}", v.as_handle());
    case LuaTag::kFunction: return fmt::format("function: {:08X}", v.as_handle());
    case LuaTag::kUserdata: return fmt::format("userdata: {:08X}", v.as_handle());
    case LuaTag::kLightUserdata: return fmt::format("userdata: {:08X}", v.as_light());
  }
  return "nil";
}

}  // namespace tarvo2::core::challenge::lua
