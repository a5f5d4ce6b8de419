#pragma once

// Precompiled Lua 5.1 chunks in the game's one accepted flavour: little-endian,
// 4-byte ints, sizes and instructions, 4-byte float numbers. Reading yields a
// tree of LuaPrototype records; the accessors split an instruction word.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_opcodes.hpp"

namespace tarvo2::formats::lua_chunk {

// Byte strings: texts of a chunk are not validated as UTF-8.
using LuaBytes = std::string;

struct LuaConstant {
  struct Nil {
    bool operator==(const Nil&) const = default;
  };
  using Boolean = bool;
  using Number = float;
  using String = LuaBytes;
  // Nil, Boolean(bool), Number(f32), String(bytes), in that order.
  std::variant<Nil, bool, float, LuaBytes> value;

  static LuaConstant nil() { return LuaConstant{Nil{}}; }
  static LuaConstant boolean(bool b) { return LuaConstant{b}; }
  static LuaConstant number(float n) { return LuaConstant{n}; }
  static LuaConstant string(LuaBytes s) { return LuaConstant{std::move(s)}; }

  bool is_nil() const { return std::holds_alternative<Nil>(value); }
  bool is_boolean() const { return std::holds_alternative<bool>(value); }
  bool is_number() const { return std::holds_alternative<float>(value); }
  bool is_string() const { return std::holds_alternative<LuaBytes>(value); }
  bool as_boolean() const { return std::get<bool>(value); }
  float as_number() const { return std::get<float>(value); }
  const LuaBytes& as_string() const { return std::get<LuaBytes>(value); }
};

struct LuaLocalVariable {
  LuaBytes name;  // empty when the chunk stored no name
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator==(const LuaLocalVariable&) const = default;
};

struct LuaPrototype {
  std::optional<LuaBytes> source;
  std::int32_t line_defined = 0;
  std::int32_t last_line_defined = 0;
  std::uint8_t upvalue_count = 0;
  std::uint8_t parameter_count = 0;
  std::uint8_t vararg_flags = 0;
  std::uint8_t max_stack_size = 0;
  std::vector<std::uint32_t> code;
  std::vector<LuaConstant> constants;
  std::vector<LuaPrototype> prototypes;
  std::vector<std::int32_t> line_info;
  std::vector<LuaLocalVariable> local_variables;
  std::vector<LuaBytes> upvalue_names;
};

struct LuaChunkError {
  std::string message;
  std::uint64_t offset = 0;

  // "Lua chunk at byte 12: truncated"
  std::string text() const;
  bool operator==(const LuaChunkError&) const = default;
};

struct LuaChunk {
  LuaPrototype main;
  std::size_t consumed = 0;  // bytes up to the end of the main function
};

// Nested functions deeper than this are refused: no compiler emits them, and
// reading (and later freeing) them recursively would exhaust the stack.
inline constexpr int kMaxLuaFunctionDepth = 200;

// Reads the header and the main function. Bytes after the main function are
// left alone; `consumed` says where it ended.
base::Result<LuaChunk, LuaChunkError> check_lua_chunk_header(std::span<const std::uint8_t> chunk);

// One function (nested functions included) at the cursor. A function without
// a source of its own takes `parent_source`.
base::Result<LuaPrototype, LuaChunkError> read_lua_function(
    base::ByteReader& cursor, const std::optional<LuaBytes>& parent_source);

// A count: an int that must not be negative.
base::Result<std::uint32_t, LuaChunkError> read_lua_count(base::ByteReader& cursor);

// A string: none for size 0; otherwise size - 1 bytes of text and a dropped
// terminator.
base::Result<std::optional<LuaBytes>, LuaChunkError> read_lua_string(base::ByteReader& cursor);

constexpr std::uint32_t lua_opcode(std::uint32_t i) { return i & 0x3Fu; }
constexpr std::uint32_t lua_arg_a(std::uint32_t i) { return (i >> 6) & 0xFFu; }
constexpr std::uint32_t lua_arg_c(std::uint32_t i) { return (i >> 14) & 0x1FFu; }
constexpr std::uint32_t lua_arg_b(std::uint32_t i) { return i >> 23; }
constexpr std::uint32_t lua_arg_bx(std::uint32_t i) { return i >> 14; }
constexpr std::int32_t lua_arg_sbx(std::uint32_t i) {
  return static_cast<std::int32_t>(lua_arg_bx(i)) - 0x1FFFF;
}

}  // namespace tarvo2::formats::lua_chunk