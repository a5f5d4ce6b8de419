#pragma once

// The general byte-string hashes that key names in the system's tables:
// FNV-1 in 32 and 64 bits, FNV-1a in 64 bits, and the multiply-by-33 fold.
// Each lives here once so every table keyed by one of them agrees with the
// others. (The data files' own lookup2 name keys live with the attribute
// file reader, the only layer below them all that needs them.)

#include <cstdint>
#include <string_view>

namespace tarvo2::base {

namespace byte_hash_detail {

// FNV over the bytes: FNV-1 multiplies, then XORs each byte; FNV-1a XORs
// first.
template <typename U, bool kXorFirst>
constexpr U fnv(std::string_view bytes, U basis, U prime) {
  U hash = basis;
  for (const char c : bytes) {
    if constexpr (kXorFirst) hash ^= static_cast<std::uint8_t>(c);
    hash *= prime;
    if constexpr (!kXorFirst) hash ^= static_cast<std::uint8_t>(c);
  }
  return hash;
}

}  // namespace byte_hash_detail

constexpr std::uint32_t fnv1_32(std::string_view bytes) {
  return byte_hash_detail::fnv<std::uint32_t, false>(bytes, 0x811c9dc5U, 0x01000193U);
}

constexpr std::uint64_t fnv1_64(std::string_view bytes) {
  return byte_hash_detail::fnv<std::uint64_t, false>(bytes, 0xcbf29ce484222325ULL,
                                                     0x100000001b3ULL);
}

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  return byte_hash_detail::fnv<std::uint64_t, true>(bytes, 0xcbf29ce484222325ULL, 0x100000001b3ULL);
}

// hash = hash * 33 + value(byte) from `seed`, wrapping at 32 bits; `value`
// says what each byte adds (DJB2 is seed 5381 with the unsigned byte).
template <typename ByteValue>
constexpr std::uint32_t fold33(std::uint32_t seed, std::string_view bytes, ByteValue value) {
  std::uint32_t hash = seed;
  for (const char c : bytes) hash = hash * 33U + static_cast<std::uint32_t>(value(c));
  return hash;
}

}  // namespace tarvo2::base
