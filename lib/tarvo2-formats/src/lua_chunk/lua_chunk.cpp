#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <fmt/format.h>

namespace tarvo2::formats::lua_chunk {
namespace {

using base::ByteReader;
using base::Err;
using base::Result;

constexpr std::array<std::uint8_t, 12> kHeader = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00,
                                                   0x01, 0x04, 0x04, 0x04, 0x04, 0x00};

LuaChunkError error_at(const char* message, std::size_t offset) {
  return LuaChunkError{message, static_cast<std::uint64_t>(offset)};
}

// Checks that `size` bytes can be read at the cursor: the position plus the
// size must fit in a size_t, and the bytes must all be there.
Result<void, LuaChunkError> need(const ByteReader& cursor, std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - cursor.position())
    return Err(error_at("size overflow", cursor.position()));
  if (size > cursor.remaining()) return Err(error_at("truncated", cursor.position()));
  return base::Ok{};
}

Result<std::uint8_t, LuaChunkError> read_byte(ByteReader& cursor) {
  TARVO2_TRY(need(cursor, 1));
  return cursor.read_u8().value();
}

Result<std::uint32_t, LuaChunkError> read_word(ByteReader& cursor) {
  TARVO2_TRY(need(cursor, 4));
  return cursor.read_u32_le().value();
}

Result<std::int32_t, LuaChunkError> read_int(ByteReader& cursor) {
  return static_cast<std::int32_t>(TARVO2_TRY(read_word(cursor)));
}

// The smallest function: a source size, two lines, four bytes, six counts.
constexpr std::size_t kMinFunctionBytes = 4 + 8 + 4 + 6 * 4;

// Counts come from the file: reserve no more records than the bytes left
// could hold (each takes at least `min_bytes`), so a bogus count costs
// nothing up front and fails at the end of the data.
template <typename T>
void reserve_fitting(std::vector<T>& list, std::uint32_t count, const ByteReader& cursor,
                     std::size_t min_bytes) {
  list.reserve(std::min<std::size_t>(count, cursor.remaining() / min_bytes));
}

Result<LuaConstant, LuaChunkError> read_constant(ByteReader& cursor) {
  const std::uint8_t type = TARVO2_TRY(read_byte(cursor));
  switch (type) {
    case 0:
      return LuaConstant::nil();
    case 1:
      return LuaConstant::boolean(TARVO2_TRY(read_byte(cursor)) != 0);
    case 3:
      return LuaConstant::number(std::bit_cast<float>(TARVO2_TRY(read_word(cursor))));
    case 4: {
      auto text = TARVO2_TRY(read_lua_string(cursor));
      if (!text) return Err(error_at("NULL string constant", cursor.position()));
      return LuaConstant::string(std::move(*text));
    }
    default:
      return Err(error_at("invalid constant type", cursor.position()));
  }
}

Result<LuaPrototype, LuaChunkError> read_function_at_depth(ByteReader& cursor,
                                                           const std::optional<LuaBytes>& parent,
                                                           int depth) {
  if (depth > kMaxLuaFunctionDepth)
    return Err(error_at("functions nested too deeply", cursor.position()));
  LuaPrototype f;
  f.source = TARVO2_TRY(read_lua_string(cursor));
  if (!f.source) f.source = parent;
  f.line_defined = TARVO2_TRY(read_int(cursor));
  f.last_line_defined = TARVO2_TRY(read_int(cursor));
  f.upvalue_count = TARVO2_TRY(read_byte(cursor));
  f.parameter_count = TARVO2_TRY(read_byte(cursor));
  f.vararg_flags = TARVO2_TRY(read_byte(cursor));
  f.max_stack_size = TARVO2_TRY(read_byte(cursor));

  const std::uint32_t code_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.code, code_count, cursor, 4);
  for (std::uint32_t i = 0; i < code_count; ++i) {
    const std::uint32_t instruction = TARVO2_TRY(read_word(cursor));
    if (lua_opcode(instruction) >= kLuaOpcodeCount)
      return Err(error_at("invalid opcode", cursor.position()));
    f.code.push_back(instruction);
  }

  const std::uint32_t constant_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.constants, constant_count, cursor, 1);
  for (std::uint32_t i = 0; i < constant_count; ++i)
    f.constants.push_back(TARVO2_TRY(read_constant(cursor)));

  const std::uint32_t function_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.prototypes, function_count, cursor, kMinFunctionBytes);
  for (std::uint32_t i = 0; i < function_count; ++i)
    f.prototypes.push_back(TARVO2_TRY(read_function_at_depth(cursor, f.source, depth + 1)));

  const std::uint32_t line_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.line_info, line_count, cursor, 4);
  for (std::uint32_t i = 0; i < line_count; ++i) f.line_info.push_back(TARVO2_TRY(read_int(cursor)));

  const std::uint32_t local_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.local_variables, local_count, cursor, 12);
  for (std::uint32_t i = 0; i < local_count; ++i) {
    LuaLocalVariable local;
    local.name = TARVO2_TRY(read_lua_string(cursor)).value_or(LuaBytes());
    local.start = TARVO2_TRY(read_int(cursor));
    local.end = TARVO2_TRY(read_int(cursor));
    f.local_variables.push_back(std::move(local));
  }

  const std::uint32_t upvalue_count = TARVO2_TRY(read_lua_count(cursor));
  reserve_fitting(f.upvalue_names, upvalue_count, cursor, 4);
  for (std::uint32_t i = 0; i < upvalue_count; ++i)
    f.upvalue_names.push_back(TARVO2_TRY(read_lua_string(cursor)).value_or(LuaBytes()));
  return f;
}

}  // namespace

std::string LuaChunkError::text() const {
  return fmt::format("Lua chunk at byte {}: {}", offset, message);
}

Result<std::uint32_t, LuaChunkError> read_lua_count(ByteReader& cursor) {
  const std::int32_t count = TARVO2_TRY(read_int(cursor));
  if (count < 0) return Err(error_at("negative count", cursor.position()));
  return static_cast<std::uint32_t>(count);
}

Result<std::optional<LuaBytes>, LuaChunkError> read_lua_string(ByteReader& cursor) {
  const std::uint32_t size = TARVO2_TRY(read_word(cursor));
  if (size == 0) return std::optional<LuaBytes>();
  TARVO2_TRY(need(cursor, size));
  const auto bytes = cursor.read_bytes(size).value();
  return std::optional<LuaBytes>(LuaBytes(bytes.begin(), bytes.end() - 1));
}

Result<LuaPrototype, LuaChunkError> read_lua_function(ByteReader& cursor,
                                                      const std::optional<LuaBytes>& parent_source) {
  return read_function_at_depth(cursor, parent_source, 0);
}

Result<LuaChunk, LuaChunkError> check_lua_chunk_header(std::span<const std::uint8_t> chunk) {
  if (chunk.size() < kHeader.size() || !std::equal(kHeader.begin(), kHeader.end(), chunk.begin()))
    return Err(error_at("header is not Tarvo 2's Lua 5.1 float format", 0));
  ByteReader cursor(chunk);
  (void)cursor.skip(kHeader.size());
  LuaChunk result;
  result.main = TARVO2_TRY(read_lua_function(cursor, std::nullopt));
  result.consumed = cursor.position();
  return result;
}

}  // namespace tarvo2::formats::lua_chunk