#pragma once

// Builds precompiled chunks in the game's float flavour for tests: whole
// chunks from a LuaPrototype, or raw pieces for hand-made hostile inputs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::formats::testing {

// The 12 header bytes of the accepted flavour.
std::vector<std::uint8_t> lua_chunk_header();

// Header plus `main`. A source equal to its parent's is written with size 0,
// as the reference compiler's strip-free dump does for nested functions.
std::vector<std::uint8_t> write_lua_chunk(const lua_chunk::LuaPrototype& main);

// Appends pieces in the chunk's encoding.
class LuaChunkBuilder {
 public:
  LuaChunkBuilder& header();
  LuaChunkBuilder& byte(std::uint8_t value);
  LuaChunkBuilder& int32(std::int32_t value);
  LuaChunkBuilder& word(std::uint32_t value);
  LuaChunkBuilder& number(float value);
  // Size (text length + 1), text and terminator; none writes size 0.
  LuaChunkBuilder& string(const std::optional<std::string>& text);
  LuaChunkBuilder& function(const lua_chunk::LuaPrototype& f, const std::optional<std::string>& parent_source);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvo2::formats::testing
