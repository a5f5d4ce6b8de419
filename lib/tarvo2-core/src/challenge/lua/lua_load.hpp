#pragma once

// Turning compiled functions (a chunk of the original game, or the compiler's
// output) into runtime prototypes and closures.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua {

// Builds the runtime prototype of `function` and its nested functions. The
// source name is the function's own, else `chunk_name`. Every instruction's
// register, constant, upvalue and prototype operands are checked here, so the
// instruction loop never reads outside the prototype or the stack; a function
// that fails the check gives an error text naming the instruction.
base::Result<std::shared_ptr<const LuaRuntimePrototype>, std::string> lua_build_prototype(
    const formats::lua_chunk::LuaPrototype& function, std::string_view chunk_name);

// Wraps a main prototype in a new closure (one allocation).
LuaValue lua_new_closure(LuaState& state, std::shared_ptr<const LuaRuntimePrototype> proto);

// Reads a compiled chunk of the original game and wraps its main function.
LuaResult<LuaValue> lua_load_binary(LuaState& state, std::span<const uint8_t> chunk,
                                    std::string_view chunk_name);

// Compiles program-supplied Lua source and wraps its main function.
LuaResult<LuaValue> lua_load_source(LuaState& state, std::string_view source,
                                    std::string_view chunk_name);

}  // namespace tarvo2::core::challenge::lua
