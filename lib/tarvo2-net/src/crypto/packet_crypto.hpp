#pragma once

// Protection of the sealed datagrams of a session: ChaCha20-Poly1305 (IETF)
// under one key per direction, a big-endian sequence number after the clear
// header that also forms the nonce, and a 128-packet replay window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"
#include "lib/tarvo2-net/src/crypto/session_keys.hpp"

namespace tarvo2::net::crypto {

inline constexpr std::size_t kSequenceBytes = 4;
inline constexpr std::size_t kAeadTagBytes = 16;

// The protection state of one side of a session.
struct PacketCrypto {
  SessionKey send_key{};
  SessionKey receive_key{};
  // Bit i (of 128: low word bits 0-63, high word bits 64-127) set: the
  // datagram with sequence number (highest received - i) has been accepted.
  std::uint64_t replay_window_low = 0;
  std::uint64_t replay_window_high = 0;
  std::uint32_t next_send_sequence = 0;
  std::optional<std::uint32_t> highest_received;

  PacketCrypto() = default;
  PacketCrypto(const PacketCrypto&) = default;
  PacketCrypto& operator=(const PacketCrypto&) = default;
  ~PacketCrypto();
  bool operator==(const PacketCrypto&) const = default;
};

// Seals `datagram`: its first min(header_length, size) bytes stay clear, the
// sequence number follows them, the rest is encrypted and a 16-byte tag is
// appended. None when the sequence numbers are used up (the counter has
// advanced all the same) or the cipher refuses the length.
std::optional<std::vector<std::uint8_t>> seal_packet(PacketCrypto& crypto,
                                                     std::span<const std::uint8_t> datagram,
                                                     std::size_t header_length);

// Opens a sealed datagram: the plaintext after the sequence number, or none
// when it is short, replayed, too old or forged. A datagram that does not
// open leaves `crypto` unchanged.
std::optional<std::vector<std::uint8_t>> open_packet(PacketCrypto& crypto,
                                                     std::span<const std::uint8_t> datagram,
                                                     std::size_t header_length);

// The client's protection state after a verified accept: X25519 with the
// server's key, then the session keys (the client sends with the
// client-to-server key). None when the exchange is not contributory.
std::optional<PacketCrypto> derive_client_packet_crypto(const HandshakeKey& key,
                                                        const EphemeralKeyPair& client,
                                                        const PublicKey& server_public,
                                                        std::uint64_t nonce,
                                                        std::uint32_t session_id);
// The server's twin: the same keys the other way round.
std::optional<PacketCrypto> derive_server_packet_crypto(const HandshakeKey& key,
                                                        const EphemeralKeyPair& server,
                                                        const PublicKey& client_public,
                                                        std::uint64_t nonce,
                                                        std::uint32_t session_id);

}  // namespace tarvo2::net::crypto
