#include "engine/tarvo-data/src/sha256_hex.hpp"

#include <sodium.h>

#include <array>

namespace tarvo::data {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // SHA-256 needs no library initialisation; the call cannot fail.
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const unsigned char b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tarvo::data
