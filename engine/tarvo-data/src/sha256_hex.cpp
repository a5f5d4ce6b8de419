#include "engine/tarvo-data/src/sha256_hex.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>

namespace tarvo::data {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // SHA-256 needs no library initialisation; the call cannot fail.
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return fmt::format("{:02x}", fmt::join(digest, ""));
}

}  // namespace tarvo::data
