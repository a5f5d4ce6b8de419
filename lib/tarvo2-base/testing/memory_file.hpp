#pragma once

// Helpers for fuzz targets whose readers open a file by path: the input is
// written into an in-memory file, sometimes behind a valid header whose
// fields are stored here, so that the fuzzer spends its time past the header.

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tarvo2::fuzz {

inline void write_at(int fd, std::uint64_t offset, const void* data, std::size_t size) {
  if (size != 0 && ::pwrite(fd, data, size, static_cast<off_t>(offset)) < 0) __builtin_trap();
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
