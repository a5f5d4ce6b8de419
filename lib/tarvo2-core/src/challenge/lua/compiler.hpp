#pragma once

// The Lua 5.1 source compiler: source text in, the main function's prototype
// (the same record the chunk reader produces) or one compile error out.
// Numbers are 32-bit floats throughout, constant folding included.

#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua {

// The whole message, "[string]:{line}: {message}" with, for syntax errors,
// " near '{token}'" after it. The chunk name never appears in it.
struct LuaCompileError {
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const LuaCompileError&) const = default;
};

// Compiles `source`; `chunk_name` becomes the `source` of every prototype.
base::Result<formats::lua_chunk::LuaPrototype, LuaCompileError> lua_compile_source(std::string_view source,
                                                                        std::string_view chunk_name);

// The same, with the error as its message text.
inline base::Result<formats::lua_chunk::LuaPrototype, std::string> lua_compile_chunk(std::string_view source,
                                                                         std::string_view chunk_name) {
  auto r = lua_compile_source(source, chunk_name);
  if (!r.ok()) return base::Err(std::move(r).error().message);
  return std::move(r).value();
}

}  // namespace tarvo2::core::challenge::lua
