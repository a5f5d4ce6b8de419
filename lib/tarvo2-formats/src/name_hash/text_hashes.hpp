#pragma once

// The small hashes that key names in the game's data besides the lookup2
// keys of attrib/name_hash.hpp: the multiply-by-33 hash of text identifiers
// and save tags, FNV-1 (multiply, then exclusive-or) of part-name lists,
// FNV-1a in 64 bits of asset names, and the shift-and-fold hash of challenge
// and script names. All take the bytes exactly as given: no case folding.

#include <cstdint>
#include <string_view>

#include "lib/tarvo2-base/src/byte_hash.hpp"

namespace tarvo2::formats::name_hash {

// h = h * 33 + byte from 0xFFFFFFFF, stopping at a zero byte.
constexpr std::uint32_t hash_name_djb32(std::string_view bytes) {
  return base::fold33(0xFFFFFFFFu, bytes.substr(0, bytes.find('\0')),
                      [](char c) { return static_cast<std::uint8_t>(c); });
}

// FNV-1 over every byte, zero bytes included.
constexpr std::uint32_t hash_name_fnv1_32(std::string_view bytes) {
  return base::fnv1_32(bytes);
}

// FNV-1a, 64 bits, over every byte.
constexpr std::uint64_t hash_fnv1a64(std::string_view bytes) {
  return base::fnv1a_64(bytes);
}

// The shift-and-fold hash: bytes as signed values, stopping at a zero byte.
constexpr std::uint32_t hash_name_pjw32(std::string_view bytes) {
  std::uint32_t h = 0;
  for (const char c : bytes) {
    if (c == '\0') break;
    h = h * 16u +
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    const std::uint32_t g = h & 0xF0000000u;
    h = h ^ g ^ (g >> 23);
  }
  return h;
}

}  // namespace tarvo2::formats::name_hash