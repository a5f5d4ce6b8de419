#include "lib/tarvo2-net/src/crypto/session_keys.hpp"

#include <sodium.h>

#include <string_view>

#include "lib/tarvo2-net/src/crypto/sodium_init.hpp"

namespace tarvo2::net::crypto {

namespace {

// Client and server must use the same texts; changing one is a protocol
// change.
constexpr std::string_view kHelloLabel = "tarvo2 connect";        // 14 bytes
constexpr std::string_view kAcceptLabel = "tarvo2 accept";        // 13 bytes
constexpr std::string_view kSessionLabel = "tarvo2 session keys";  // 19 bytes
static_assert(kHelloLabel.size() == 14 && kAcceptLabel.size() == 13 &&
              kSessionLabel.size() == 19);

Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::array<std::uint8_t, 8> big_endian64(std::uint64_t value) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  return out;
}

std::array<std::uint8_t, 4> big_endian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

EphemeralKeyPair::~EphemeralKeyPair() {
  wipe(secret);
}

EphemeralKeyPair new_ephemeral_key_pair() {
  std::array<std::uint8_t, 32> secret{};
  fill_random(secret);
  EphemeralKeyPair pair = key_pair_from_secret(secret);
  wipe(secret);
  return pair;
}

EphemeralKeyPair key_pair_from_secret(const std::array<std::uint8_t, 32>& secret) {
  ensure_sodium();
  EphemeralKeyPair pair;
  pair.secret = secret;
  crypto_scalarmult_curve25519_base(pair.public_key.data(), pair.secret.data());
  return pair;
}

std::optional<std::array<std::uint8_t, 32>> x25519_shared_secret(
    const std::array<std::uint8_t, 32>& secret, const PublicKey& peer_public) {
  ensure_sodium();
  std::array<std::uint8_t, 32> shared{};
  // libsodium refuses (and we with it) a result of all zeros.
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), peer_public.data()) != 0 ||
      sodium_is_zero(shared.data(), shared.size())) {
    wipe(shared);
    return std::nullopt;
  }
  return shared;
}

Tag16 hello_tag(const HandshakeKey& key, std::uint64_t nonce, const PublicKey& client_public) {
  const auto nonce_bytes = big_endian64(nonce);
  return truncate_tag(hmac_sha256(key, {as_bytes(kHelloLabel), nonce_bytes, client_public}));
}

Tag16 accept_tag(const HandshakeKey& key, std::uint64_t nonce, std::uint32_t session_id,
                 const PublicKey& client_public, const PublicKey& server_public) {
  const auto nonce_bytes = big_endian64(nonce);
  const auto session_bytes = big_endian32(session_id);
  return truncate_tag(hmac_sha256(key, {as_bytes(kAcceptLabel), nonce_bytes, session_bytes,
                                        client_public, server_public}));
}

bool check_accept_tag(const HandshakeKey& key, std::uint64_t nonce, std::uint32_t session_id,
                      const PublicKey& client_public, const PublicKey& server_public,
                      Bytes received_tag) {
  if (received_tag.size() != 16) return false;
  const Tag16 expected = accept_tag(key, nonce, session_id, client_public, server_public);
  return equal_in_constant_time(expected, received_tag);
}

bool check_hello_tag(const HandshakeKey& key, std::uint64_t nonce,
                     const PublicKey& client_public, Bytes received_tag) {
  if (received_tag.size() != 16) return false;
  return equal_in_constant_time(hello_tag(key, nonce, client_public), received_tag);
}

SessionKeys derive_session_keys(const HandshakeKey& key,
                                const std::array<std::uint8_t, 32>& shared_secret,
                                std::uint64_t nonce, std::uint32_t session_id,
                                const PublicKey& client_public, const PublicKey& server_public) {
  Sha256Digest prk = hkdf_sha256_extract(key, shared_secret);
  const auto nonce_bytes = big_endian64(nonce);
  const auto session_bytes = big_endian32(session_id);
  std::array<std::uint8_t, 64> okm{};
  hkdf_sha256_expand(prk,
                     {as_bytes(kSessionLabel), nonce_bytes, session_bytes, client_public,
                      server_public},
                     okm);
  SessionKeys keys;
  std::copy_n(okm.begin(), 32, keys.client_to_server.begin());
  std::copy_n(okm.begin() + 32, 32, keys.server_to_client.begin());
  wipe(okm);
  wipe(prk);
  return keys;
}

}  // namespace tarvo2::net::crypto
