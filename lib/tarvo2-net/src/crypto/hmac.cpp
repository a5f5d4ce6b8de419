#include "lib/tarvo2-net/src/crypto/hmac.hpp"

#include <sodium.h>

#include <algorithm>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/crypto/sodium_init.hpp"

namespace tarvo2::net::crypto {

namespace {

// libsodium declares its pointers non-null even for empty inputs.
const std::uint8_t* non_null(Bytes bytes) {
  static const std::uint8_t kNothing = 0;
  return bytes.empty() ? &kNothing : bytes.data();
}

}  // namespace

Sha256Digest sha256(Bytes bytes) {
  ensure_sodium();
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), non_null(bytes), bytes.size());
  return digest;
}

Sha256Digest hmac_sha256(Bytes key, std::initializer_list<Bytes> parts) {
  ensure_sodium();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, non_null(key), key.size());
  for (const Bytes part : parts) {
    crypto_auth_hmacsha256_update(&state, non_null(part), part.size());
  }
  Sha256Digest digest{};
  crypto_auth_hmacsha256_final(&state, digest.data());
  // The state holds the padded key.
  sodium_memzero(&state, sizeof state);
  return digest;
}

Sha256Digest hkdf_sha256_extract(Bytes salt, Bytes input_key_material) {
  return hmac_sha256(salt, {input_key_material});
}

void hkdf_sha256_expand(const Sha256Digest& prk, std::initializer_list<Bytes> info,
                        std::span<std::uint8_t> out) {
  if (out.size() > 255 * 32) base::panic("HKDF output longer than 255 blocks");
  ensure_sodium();
  Sha256Digest block{};
  std::size_t block_length = 0;
  std::size_t written = 0;
  for (std::uint8_t counter = 1; written < out.size(); ++counter) {
    // T(i) = HMAC(PRK, T(i-1) | info | i)
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    crypto_auth_hmacsha256_update(&state, block.data(), block_length);
    for (const Bytes part : info)
      crypto_auth_hmacsha256_update(&state, non_null(part), part.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    sodium_memzero(&state, sizeof state);
    block_length = block.size();
    const std::size_t take = std::min(block.size(), out.size() - written);
    std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(written));
    written += take;
  }
  sodium_memzero(block.data(), block.size());
}

Tag16 truncate_tag(const Sha256Digest& digest) {
  Tag16 tag{};
  std::copy_n(digest.begin(), tag.size(), tag.begin());
  return tag;
}

bool equal_in_constant_time(Bytes a, Bytes b) {
  if (a.size() != b.size()) return false;
  ensure_sodium();
  return sodium_memcmp(non_null(a), non_null(b), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> bytes) {
  sodium_memzero(bytes.data(), bytes.size());
}

void fill_random(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

}  // namespace tarvo2::net::crypto
