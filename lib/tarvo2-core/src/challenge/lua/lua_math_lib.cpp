#include <bit>
#include <cmath>
#include <limits>

#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using Ret = LuaResult<LuaValues>;

Ret one(float x) { return LuaValues{LuaValue::number(x)}; }

Ret math_abs(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "abs"));
  return one(std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu));
}
Ret math_ceil(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "ceil"));
  return one(std::ceil(x));
}
Ret math_floor(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "floor"));
  return one(std::floor(x));
}
Ret math_sqrt(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "sqrt"));
  return one(std::sqrt(x));
}
Ret math_fmod(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "fmod"));
  LUA_TRY(y, lua_check_number_arg(s, c, 2, "fmod"));
  return one(std::fmod(x, y));
}
Ret math_pow(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(x, lua_check_number_arg(s, c, 1, "pow"));
  LUA_TRY(y, lua_check_number_arg(s, c, 2, "pow"));
  return one(static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))));
}

Ret extreme(LuaState& s, const LuaNativeCall& c, const char* fname, bool want_max) {
  LUA_TRY(m, lua_check_number_arg(s, c, 1, fname));
  for (size_t k = 2; k <= c.count(); ++k) {
    LUA_TRY(x, lua_check_number_arg(s, c, k, fname));
    if (want_max ? x > m : x < m) m = x;
  }
  return one(m);
}
Ret math_max(LuaState& s, void*, const LuaNativeCall& c) { return extreme(s, c, "max", true); }
Ret math_min(LuaState& s, void*, const LuaNativeCall& c) { return extreme(s, c, "min", false); }

constexpr LuaNativeEntry kMathFunctions[] = {
    {"abs", math_abs},   {"ceil", math_ceil}, {"floor", math_floor},
    {"max", math_max},   {"min", math_min},   {"sqrt", math_sqrt},
    {"fmod", math_fmod}, {"mod", math_fmod},  {"pow", math_pow},
};

}  // namespace

void lua_open_math_lib(LuaState& state, LuaHandle table) {
  for (const LuaNativeEntry& e : kMathFunctions) lua_register_native(state, table, e);
  lua_table_set_str(state.table(table), "pi", LuaValue::number(std::bit_cast<float>(0x40490FDBu)));
  lua_table_set_str(state.table(table), "huge",
                    LuaValue::number(std::numeric_limits<float>::infinity()));
}

}  // namespace tarvo2::core::challenge::lua
