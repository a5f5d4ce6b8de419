#pragma once

// Hand-assembled Lua functions for interpreter tests: instruction words built
// from their fields, wrapped in the chunk reader's function record.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua::testing {

using enum formats::lua_chunk::LuaOp;

constexpr uint32_t abc(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
  return op | (a << 6) | (c << 14) | (b << 23);
}
constexpr uint32_t abx(uint32_t op, uint32_t a, uint32_t bx) { return op | (a << 6) | (bx << 14); }
constexpr uint32_t asbx(uint32_t op, uint32_t a, int32_t sbx) {
  return abx(op, a, static_cast<uint32_t>(sbx + 131071));
}
// RK operand naming constant i.
constexpr uint32_t rk(uint32_t i) { return 256 + i; }

using Constant = formats::lua_chunk::LuaConstant;

formats::lua_chunk::LuaPrototype lua_function(std::vector<uint32_t> code, std::vector<Constant> constants = {},
                                   uint8_t max_stack = 8, uint8_t params = 0, bool vararg = false,
                                   std::vector<formats::lua_chunk::LuaPrototype> nested = {},
                                   uint8_t upvalues = 0);

}  // namespace tarvo2::core::challenge::lua::testing
