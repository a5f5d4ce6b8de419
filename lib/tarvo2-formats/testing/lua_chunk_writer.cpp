#include "lib/tarvo2-formats/testing/lua_chunk_writer.hpp"

#include <bit>

namespace tarvo2::formats::testing {

std::vector<std::uint8_t> lua_chunk_header() {
  return {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00};
}

LuaChunkBuilder& LuaChunkBuilder::header() {
  for (std::uint8_t b : lua_chunk_header()) bytes_.push_back(b);
  return *this;
}

LuaChunkBuilder& LuaChunkBuilder::byte(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

LuaChunkBuilder& LuaChunkBuilder::word(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

LuaChunkBuilder& LuaChunkBuilder::int32(std::int32_t value) {
  return word(static_cast<std::uint32_t>(value));
}

LuaChunkBuilder& LuaChunkBuilder::number(float value) { return word(std::bit_cast<std::uint32_t>(value)); }

LuaChunkBuilder& LuaChunkBuilder::string(const std::optional<std::string>& text) {
  if (!text) return word(0);
  word(static_cast<std::uint32_t>(text->size() + 1));
  for (char c : *text) bytes_.push_back(static_cast<std::uint8_t>(c));
  bytes_.push_back(0);
  return *this;
}

LuaChunkBuilder& LuaChunkBuilder::function(const lua_chunk::LuaPrototype& f,
                                           const std::optional<std::string>& parent_source) {
  string(f.source == parent_source && parent_source ? std::nullopt : f.source);
  int32(f.line_defined).int32(f.last_line_defined);
  byte(f.upvalue_count).byte(f.parameter_count).byte(f.vararg_flags).byte(f.max_stack_size);
  word(static_cast<std::uint32_t>(f.code.size()));
  for (std::uint32_t i : f.code) word(i);
  word(static_cast<std::uint32_t>(f.constants.size()));
  for (const lua_chunk::LuaConstant& k : f.constants) {
    if (k.is_nil()) {
      byte(0);
    } else if (k.is_boolean()) {
      byte(1).byte(k.as_boolean() ? 1 : 0);
    } else if (k.is_number()) {
      byte(3).number(k.as_number());
    } else {
      byte(4).string(k.as_string());
    }
  }
  word(static_cast<std::uint32_t>(f.prototypes.size()));
  for (const lua_chunk::LuaPrototype& p : f.prototypes) function(p, f.source);
  word(static_cast<std::uint32_t>(f.line_info.size()));
  for (std::int32_t l : f.line_info) int32(l);
  word(static_cast<std::uint32_t>(f.local_variables.size()));
  for (const lua_chunk::LuaLocalVariable& v : f.local_variables) string(v.name).int32(v.start).int32(v.end);
  word(static_cast<std::uint32_t>(f.upvalue_names.size()));
  for (const std::string& n : f.upvalue_names) string(n);
  return *this;
}

std::vector<std::uint8_t> write_lua_chunk(const lua_chunk::LuaPrototype& main) {
  LuaChunkBuilder b;
  b.header().function(main, std::nullopt);
  return b.bytes();
}

}  // namespace tarvo2::formats::testing
