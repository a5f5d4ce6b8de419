#pragma once

// Name keys of the game's data: Bob Jenkins' lookup2 hash in its 64-bit form
// (attribute classes, collections, fields and types) and its 32-bit form
// (graph attribute names, message names). Both give 0 for the empty name
// rather than the mix of the initial values, because the data was keyed that
// way. Both are constexpr so that callers can hold fixed names as constants:
//   constexpr std::uint64_t kRendering = hash_name64("rendering");

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::attrib {

namespace name_hash_detail {

template <typename U>
constexpr U load_le(std::string_view bytes, std::size_t at) {
  U value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    value |= static_cast<U>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// clang-format off
constexpr void mix64(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c) {
  a -= b; a -= c; a ^= c >> 43;
  b -= c; b -= a; b ^= a << 9;
  c -= a; c -= b; c ^= b >> 8;
  a -= b; a -= c; a ^= c >> 38;
  b -= c; b -= a; b ^= a << 23;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 35;
  b -= c; b -= a; b ^= a << 49;
  c -= a; c -= b; c ^= b >> 11;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 18;
  c -= a; c -= b; c ^= b >> 22;
}

constexpr void mix32(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

// clang-format on

}  // namespace name_hash_detail

// The 64-bit key of a name: case-sensitive, no terminator, no normalisation.
constexpr std::uint64_t hash_name64(std::string_view name) {
  using name_hash_detail::load_le;
  const std::size_t length = name.size();
  if (length == 0) return 0;
  std::uint64_t a = 0xabcdef0011223344ULL;
  std::uint64_t b = a;
  std::uint64_t c = 0x9e3779b97f4a7c13ULL;
  std::size_t at = 0;
  while (length - at >= 24) {
    a += load_le<std::uint64_t>(name, at);
    b += load_le<std::uint64_t>(name, at + 8);
    c += load_le<std::uint64_t>(name, at + 16);
    name_hash_detail::mix64(a, b, c);
    at += 24;
  }
  c += static_cast<std::uint64_t>(length);
  // The lowest byte of c already holds the length, so the tail's third word
  // starts one byte up.
  for (std::size_t i = 0; at + i < length; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<std::uint8_t>(name[at + i]));
    if (i < 8) {
      a += byte << (8 * i);
    } else if (i < 16) {
      b += byte << (8 * (i - 8));
    } else {
      c += byte << (8 * (i - 16) + 8);
    }
  }
  name_hash_detail::mix64(a, b, c);
  return c;
}

// The 32-bit key of a name (graph attribute names, message names).
constexpr std::uint32_t hash_name32(std::string_view name) {
  using name_hash_detail::load_le;
  const std::size_t length = name.size();
  if (length == 0) return 0;
  if (static_cast<std::uint64_t>(length) > 0xFFFFFFFFULL) {
    base::panic("StateGraph hash input exceeds native u32 length");
  }
  std::uint32_t a = 0x9e3779b9U;
  std::uint32_t b = a;
  std::uint32_t c = 0xabcdef00U;
  std::size_t at = 0;
  while (length - at >= 12) {
    a += load_le<std::uint32_t>(name, at);
    b += load_le<std::uint32_t>(name, at + 4);
    c += load_le<std::uint32_t>(name, at + 8);
    name_hash_detail::mix32(a, b, c);
    at += 12;
  }
  c += static_cast<std::uint32_t>(length);
  for (std::size_t i = 0; at + i < length; ++i) {
    const auto byte = static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[at + i]));
    if (i < 4) {
      a += byte << (8 * i);
    } else if (i < 8) {
      b += byte << (8 * (i - 4));
    } else {
      c += byte << (8 * (i - 8) + 8);
    }
  }
  name_hash_detail::mix32(a, b, c);
  return c;
}

}  // namespace tarvo2::formats::attrib