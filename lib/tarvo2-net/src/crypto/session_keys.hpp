#pragma once

// The handshake's key agreement and tags: ephemeral X25519 key pairs, the
// truncated HMAC tags of hello and accept under the shared handshake key, and
// the per-direction session keys both sides derive from the agreement.

#include <array>
#include <cstdint>
#include <optional>

#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"
#include "lib/tarvo2-net/src/crypto/hmac.hpp"

namespace tarvo2::net::crypto {

using PublicKey = std::array<std::uint8_t, 32>;
using SessionKey = std::array<std::uint8_t, 32>;

// An ephemeral X25519 key pair; the secret is wiped when the pair goes.
struct EphemeralKeyPair {
  std::array<std::uint8_t, 32> secret{};
  PublicKey public_key{};

  EphemeralKeyPair() = default;
  EphemeralKeyPair(const EphemeralKeyPair&) = default;
  EphemeralKeyPair& operator=(const EphemeralKeyPair&) = default;
  ~EphemeralKeyPair();
};

// A fresh secret from the system's random generator and its public key.
EphemeralKeyPair new_ephemeral_key_pair();
// The public key of a given secret (RFC 7748's X25519 with the base point).
EphemeralKeyPair key_pair_from_secret(const std::array<std::uint8_t, 32>& secret);

// X25519(secret, peer public key); none when the result is all zero, i.e. the
// peer's key makes the exchange non-contributory.
std::optional<std::array<std::uint8_t, 32>> x25519_shared_secret(
    const std::array<std::uint8_t, 32>& secret, const PublicKey& peer_public);

// The hello tag: HMAC(handshake key, hello label | nonce BE | client key),
// first 16 bytes.
Tag16 hello_tag(const HandshakeKey& key, std::uint64_t nonce, const PublicKey& client_public);

// The accept tag: HMAC(handshake key, accept label | nonce BE | session id BE
// | client key | server key), first 16 bytes.
Tag16 accept_tag(const HandshakeKey& key, std::uint64_t nonce, std::uint32_t session_id,
                 const PublicKey& client_public, const PublicKey& server_public);

// True only for a 16-byte tag equal to the accept tag, compared in constant
// time.
bool check_accept_tag(const HandshakeKey& key, std::uint64_t nonce, std::uint32_t session_id,
                      const PublicKey& client_public, const PublicKey& server_public,
                      Bytes received_tag);
// The same check for a hello tag, for the server's side.
bool check_hello_tag(const HandshakeKey& key, std::uint64_t nonce,
                     const PublicKey& client_public, Bytes received_tag);

struct SessionKeys {
  SessionKey client_to_server{};
  SessionKey server_to_client{};
};

// HKDF-SHA-256 with the handshake key as salt and the shared secret as input
// key material, expanded to 64 bytes under the session label followed by the
// nonce and session id (big-endian) and both public keys. Both sides obtain
// the same pair from the same inputs.
SessionKeys derive_session_keys(const HandshakeKey& key,
                                const std::array<std::uint8_t, 32>& shared_secret,
                                std::uint64_t nonce, std::uint32_t session_id,
                                const PublicKey& client_public, const PublicKey& server_public);

}  // namespace tarvo2::net::crypto
