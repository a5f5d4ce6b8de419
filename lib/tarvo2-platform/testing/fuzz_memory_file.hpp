#pragma once

// Helpers for fuzz targets whose readers open a file by path: the input is
// written into an in-memory file, sometimes behind a valid header whose
// fields are stored here, so that the fuzzer spends its time past the header.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-platform/src/files/memory_file.hpp"

namespace tarvo2::fuzz {

using platform::files::MemoryFile;

inline void write_at(MemoryFile& file, std::uint64_t offset, const void* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), size);
  if (size != 0 && !file.write_at(offset, bytes)) __builtin_trap();
}

// The low `width` bytes of `v`, most significant first.
inline void put_be(std::uint8_t* out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// The low `width` bytes of `v`, least significant first.
inline void put_le(std::uint8_t* out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace tarvo2::fuzz
