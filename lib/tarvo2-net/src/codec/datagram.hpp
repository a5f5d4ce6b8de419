#pragma once

// The online protocol's datagrams: the four-byte header every datagram
// starts with, and the clear handshake datagrams (hello, accept, reject).
// Sealed datagrams (data, disconnect) carry the session id after the header;
// their protection is the crypto area's, their body the connection's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/tarvo2-net/src/codec/wire.hpp"
#include "lib/tarvo2-net/src/crypto/hmac.hpp"
#include "lib/tarvo2-net/src/crypto/session_keys.hpp"

namespace tarvo2::net::codec {

inline constexpr std::uint8_t kProtocolVersion = 15;
inline constexpr std::size_t kMaxDatagramBytes = 1200;
// A data datagram's plaintext: sealing adds the sequence number and the tag.
inline constexpr std::size_t kMaxDataPlaintextBytes = 1180;
// Header and session id: the clear part of a sealed datagram.
inline constexpr std::size_t kSealedHeaderBytes = 8;
inline constexpr std::size_t kHelloBytes = 60;
inline constexpr std::size_t kAcceptBytes = 64;
inline constexpr std::size_t kRejectBytes = 13;
// The reject reason for a hello of another protocol version.
inline constexpr std::uint8_t kRejectWrongVersion = 1;

enum class DatagramType : std::uint8_t {
  kHello = 0,
  kAccept = 1,
  kReject = 2,
  kData = 3,
  kDisconnect = 4,
};

// "2T", the version and the type.
void write_datagram_header(ByteBuffer& out, DatagramType type);

// The type byte of a datagram of at least four bytes that starts with the
// magic; the version byte is not examined.
std::optional<std::uint8_t> datagram_type_byte(std::span<const std::uint8_t> datagram);

struct Hello {
  std::uint8_t version = kProtocolVersion;
  std::uint64_t nonce = 0;
  crypto::PublicKey client_public{};
  crypto::Tag16 tag{};
};

struct Accept {
  std::uint64_t nonce = 0;
  std::uint32_t session_id = 0;
  crypto::PublicKey server_public{};
  crypto::Tag16 tag{};
};

struct Reject {
  std::uint64_t nonce = 0;
  std::uint8_t reason = 0;
};

// 60 bytes, in a buffer with room for a whole datagram.
ByteBuffer build_hello(std::uint64_t nonce, const crypto::PublicKey& client_public,
                       const crypto::Tag16& tag);
ByteBuffer build_accept(const Accept& accept);
ByteBuffer build_reject(const Reject& reject);

// Exactly 60 bytes of type 0 (any version: the caller answers another one).
std::optional<Hello> parse_hello(std::span<const std::uint8_t> datagram);
// At least 64 bytes of type 1; bytes after offset 64 are ignored.
std::optional<Accept> parse_accept(std::span<const std::uint8_t> datagram);
// At least 13 bytes of type 2.
std::optional<Reject> parse_reject(std::span<const std::uint8_t> datagram);

// The session id of a sealed datagram (little-endian at offset 4), when it
// has the eight bytes of a clear header.
std::optional<std::uint32_t> sealed_session_id(std::span<const std::uint8_t> datagram);

}  // namespace tarvo2::net::codec
