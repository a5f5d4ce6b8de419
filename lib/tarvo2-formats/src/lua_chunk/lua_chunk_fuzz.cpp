// Precompiled chunks come from game files: any bytes must give a prototype
// tree or an error, never a crash, a hang or an oversized allocation.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = tarvo2::formats::lua_chunk::check_lua_chunk_header(std::span<const std::uint8_t>(data, size));
  if (result.ok()) {
    if (result->consumed > size) __builtin_trap();
  } else {
    (void)result.error().text();
  }
  return 0;
}
