#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

#include <sodium.h>

#include <algorithm>

#include "lib/tarvo2-net/src/crypto/sodium_init.hpp"

namespace tarvo2::net::crypto {

namespace {

using Nonce = std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES>;

// The four sequence bytes as they stand on the wire, then eight zeros.
Nonce nonce_from_wire(const std::uint8_t* sequence_bytes) {
  Nonce nonce{};
  std::copy_n(sequence_bytes, kSequenceBytes, nonce.begin());
  return nonce;
}

bool window_bit(const PacketCrypto& crypto, std::uint32_t bit) {
  return bit < 64 ? (crypto.replay_window_low >> bit & 1u) != 0
                  : (crypto.replay_window_high >> (bit - 64) & 1u) != 0;
}

void set_window_bit(PacketCrypto& crypto, std::uint32_t bit) {
  if (bit < 64) {
    crypto.replay_window_low |= std::uint64_t{1} << bit;
  } else {
    crypto.replay_window_high |= std::uint64_t{1} << (bit - 64);
  }
}

void shift_window(PacketCrypto& crypto, std::uint32_t shift) {
  if (shift >= 128) {
    crypto.replay_window_low = 0;
    crypto.replay_window_high = 0;
  } else if (shift >= 64) {
    crypto.replay_window_high = shift == 64 ? crypto.replay_window_low
                                            : crypto.replay_window_low << (shift - 64);
    crypto.replay_window_low = 0;
  } else if (shift > 0) {
    crypto.replay_window_high =
        crypto.replay_window_high << shift | crypto.replay_window_low >> (64 - shift);
    crypto.replay_window_low <<= shift;
  }
}

PacketCrypto packet_crypto_from(SessionKeys& keys, bool client) {
  PacketCrypto crypto;
  crypto.send_key = client ? keys.client_to_server : keys.server_to_client;
  crypto.receive_key = client ? keys.server_to_client : keys.client_to_server;
  wipe(keys.client_to_server);
  wipe(keys.server_to_client);
  return crypto;
}

}  // namespace

PacketCrypto::~PacketCrypto() {
  wipe(send_key);
  wipe(receive_key);
}

std::optional<std::vector<std::uint8_t>> seal_packet(PacketCrypto& crypto,
                                                     std::span<const std::uint8_t> datagram,
                                                     std::size_t header_length) {
  if (crypto.next_send_sequence == 0xFFFFFFFFu) return std::nullopt;
  const std::uint32_t sequence = crypto.next_send_sequence++;
  const std::size_t header = std::min(header_length, datagram.size());
  const std::size_t body = datagram.size() - header;
  if (body > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) return std::nullopt;
  ensure_sodium();

  std::vector<std::uint8_t> out;
  out.reserve(datagram.size() + kSequenceBytes + kAeadTagBytes);
  out.insert(out.end(), datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(header));
  out.push_back(static_cast<std::uint8_t>(sequence >> 24));
  out.push_back(static_cast<std::uint8_t>(sequence >> 16));
  out.push_back(static_cast<std::uint8_t>(sequence >> 8));
  out.push_back(static_cast<std::uint8_t>(sequence));
  const std::size_t associated = out.size();
  out.resize(associated + body + kAeadTagBytes);
  const Nonce nonce = nonce_from_wire(out.data() + header);
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(
      out.data() + associated, out.data() + associated + body, nullptr,
      datagram.data() + header, body, out.data(), associated, nullptr, nonce.data(),
      crypto.send_key.data());
  return out;
}

std::optional<std::vector<std::uint8_t>> open_packet(PacketCrypto& crypto,
                                                     std::span<const std::uint8_t> datagram,
                                                     std::size_t header_length) {
  if (header_length > datagram.size() ||
      datagram.size() - header_length < kSequenceBytes + kAeadTagBytes) {
    return std::nullopt;
  }
  const std::uint8_t* wire_sequence = datagram.data() + header_length;
  const std::uint32_t sequence = std::uint32_t{wire_sequence[0]} << 24 |
                                 std::uint32_t{wire_sequence[1]} << 16 |
                                 std::uint32_t{wire_sequence[2]} << 8 | wire_sequence[3];

  // The replay check comes before any decryption: old and repeated datagrams
  // cost nothing.
  std::optional<std::uint32_t> behind;
  if (crypto.highest_received && sequence <= *crypto.highest_received) {
    const std::uint32_t d = *crypto.highest_received - sequence;
    if (d > 127 || window_bit(crypto, d)) return std::nullopt;
    behind = d;
  }

  const std::size_t associated = header_length + kSequenceBytes;
  const std::size_t body = datagram.size() - associated - kAeadTagBytes;
  const Nonce nonce = nonce_from_wire(wire_sequence);
  ensure_sodium();
  // One spare byte keeps the output pointer valid for an empty body.
  std::vector<std::uint8_t> plaintext(body + 1);
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(
          plaintext.data(), nullptr, datagram.data() + associated, body,
          datagram.data() + associated + body, datagram.data(), associated, nonce.data(),
          crypto.receive_key.data()) != 0) {
    return std::nullopt;
  }
  plaintext.pop_back();

  if (behind) {
    set_window_bit(crypto, *behind);
  } else {
    const std::uint32_t shift =
        crypto.highest_received ? sequence - *crypto.highest_received : 128;
    shift_window(crypto, shift);
    set_window_bit(crypto, 0);
    crypto.highest_received = sequence;
  }
  return plaintext;
}

std::optional<PacketCrypto> derive_client_packet_crypto(const HandshakeKey& key,
                                                        const EphemeralKeyPair& client,
                                                        const PublicKey& server_public,
                                                        std::uint64_t nonce,
                                                        std::uint32_t session_id) {
  auto shared = x25519_shared_secret(client.secret, server_public);
  if (!shared) return std::nullopt;
  SessionKeys keys =
      derive_session_keys(key, *shared, nonce, session_id, client.public_key, server_public);
  wipe(*shared);
  return packet_crypto_from(keys, true);
}

std::optional<PacketCrypto> derive_server_packet_crypto(const HandshakeKey& key,
                                                        const EphemeralKeyPair& server,
                                                        const PublicKey& client_public,
                                                        std::uint64_t nonce,
                                                        std::uint32_t session_id) {
  auto shared = x25519_shared_secret(server.secret, client_public);
  if (!shared) return std::nullopt;
  SessionKeys keys =
      derive_session_keys(key, *shared, nonce, session_id, client_public, server.public_key);
  wipe(*shared);
  return packet_crypto_from(keys, false);
}

}  // namespace tarvo2::net::crypto
