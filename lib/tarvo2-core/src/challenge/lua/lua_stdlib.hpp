#pragma once

// The scripts' standard library: the base functions, the string, table and
// math tables and the string metatable, and the registration of native
// tables that the script host adds on top.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

namespace tarvo2::core::challenge::lua {

// One native of a library table: the name scripts use and the function.
struct LuaNativeEntry {
  const char* name;
  LuaNativeFunction function;
};

// Creates a state whose globals hold exactly the library.
std::unique_ptr<LuaState> open_lua_stdlib();

// Stores a native closure (one allocation) in `table` under `entry.name`.
void lua_register_native(LuaState& state, LuaHandle table, const LuaNativeEntry& entry);
// Creates a table holding the natives, stores it as the global `name` (or
// adds to the table already stored there) and returns its handle.
LuaHandle lua_register_library(LuaState& state, std::string_view name,
                               std::span<const LuaNativeEntry> entries);

// The text `tostring` gives: `__tostring` first, then the plain text.
LuaResult<std::string> lua_tostring_value(LuaState& state, void* host, const LuaValue& v);

// The library tables, filled into an existing table.
void lua_open_string_lib(LuaState& state, LuaHandle table);
void lua_open_table_lib(LuaState& state, LuaHandle table);
void lua_open_math_lib(LuaState& state, LuaHandle table);

}  // namespace tarvo2::core::challenge::lua
