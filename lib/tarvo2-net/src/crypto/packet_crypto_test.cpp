#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

#include <sodium.h>

#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::net::crypto {
namespace {

using Datagram = std::vector<std::uint8_t>;

// Two ends of one session: a's send key is b's receive key and back.
struct Pair {
  PacketCrypto a, b;
  Pair() {
    a.send_key.fill(0x11);
    a.receive_key.fill(0x22);
    b.send_key = a.receive_key;
    b.receive_key = a.send_key;
  }
};

Datagram plain(std::size_t body, std::uint8_t type = 3) {
  Datagram d{0x32, 0x54, 15, type, 0x78, 0x56, 0x34, 0x12};
  for (std::size_t i = 0; i < body; ++i) d.push_back(static_cast<std::uint8_t>(i));
  return d;
}

Datagram sealed_with_sequence(PacketCrypto& sender, std::uint32_t sequence, std::size_t body = 4) {
  sender.next_send_sequence = sequence;
  return *seal_packet(sender, plain(body), 8);
}

TEST(PacketCrypto, SealsAsHeaderSequenceCiphertextAndTagUnderTheWireNonce) {
  Pair p;
  p.a.next_send_sequence = 1;
  const Datagram body = plain(5);
  const auto sealed = seal_packet(p.a, body, 8);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), body.size() + 20);
  EXPECT_EQ(Datagram(sealed->begin(), sealed->begin() + 8), Datagram(body.begin(), body.begin() + 8));
  EXPECT_EQ(Datagram(sealed->begin() + 8, sealed->begin() + 12), (Datagram{0, 0, 0, 1}));
  EXPECT_EQ(p.a.next_send_sequence, 2u);

  // The same bytes from the raw cipher: nonce = the four sequence bytes and
  // eight zeros, associated data = the first 12 bytes.
  const std::uint8_t nonce[12] = {0, 0, 0, 1};
  Datagram expected(5 + 16);
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(expected.data(), expected.data() + 5,
                                                     nullptr, body.data() + 8, 5,
                                                     sealed->data(), 12, nullptr, nonce,
                                                     p.a.send_key.data());
  EXPECT_EQ(Datagram(sealed->begin() + 12, sealed->end()), expected);

  const auto opened = open_packet(p.b, *sealed, 8);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, Datagram(body.begin() + 8, body.end()));
}

TEST(PacketCrypto, EmptyBodySealsTo28BytesAndShorterNeverOpens) {
  Pair p;
  const auto sealed = seal_packet(p.a, plain(0), 8);
  ASSERT_EQ(sealed->size(), 28u);
  PacketCrypto before = p.b;
  EXPECT_FALSE(open_packet(p.b, Datagram(sealed->begin(), sealed->end() - 1), 8));
  EXPECT_EQ(p.b, before);
  const auto opened = open_packet(p.b, *sealed, 8);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(PacketCrypto, StopsSealingBeforeTheLastSequenceNumber) {
  Pair p;
  p.a.next_send_sequence = 0xFFFFFFFE;
  EXPECT_TRUE(seal_packet(p.a, plain(1), 8));
  EXPECT_FALSE(seal_packet(p.a, plain(1), 8));
  EXPECT_EQ(p.a.next_send_sequence, 0xFFFFFFFFu);
}

TEST(PacketCrypto, ReplayWindowAcceptsEachSequenceOnceAndNothingTooOld) {
  struct Step {
    std::uint32_t sequence;
    bool accepted;
  };
  const std::vector<std::vector<Step>> runs = {
      {{5, true}, {5, false}},
      {{10, true}, {3, true}, {3, false}},
      {{200, true}, {72, false}, {73, true}, {73, false}},
      {{1000, true}, {999, true}, {1000, false}},
      // A jump of 128 or more clears the window: only the 127 numbers below
      // the new highest can still arrive.
      {{10, true}, {138, true}, {10, false}, {11, true}, {137, true}},
      // Bits move across the two 64-bit halves of the window.
      {{0, true}, {64, true}, {0, false}, {63, true}, {1, true}, {1, false}, {100, true}, {0, false}},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    Pair p;
    for (const Step& step : runs[r]) {
      const Datagram d = sealed_with_sequence(p.a, step.sequence);
      EXPECT_EQ(open_packet(p.b, d, 8).has_value(), step.accepted)
          << "run " << r << " sequence " << step.sequence;
    }
  }
}

TEST(PacketCrypto, ForgedTruncatedAndFlippedDatagramsChangeNothing) {
  Pair p;
  ASSERT_TRUE(open_packet(p.b, sealed_with_sequence(p.a, 50), 8));
  const Datagram genuine = sealed_with_sequence(p.a, 60);
  const PacketCrypto before = p.b;

  std::vector<Datagram> bad;
  for (std::size_t i = 0; i < genuine.size(); ++i) {
    Datagram flipped = genuine;
    flipped[i] ^= 0x01;  // header, sequence, ciphertext or tag
    bad.push_back(flipped);
  }
  for (std::size_t n = 0; n < genuine.size(); ++n) bad.emplace_back(genuine.begin(), genuine.begin() + n);
  Datagram forged = genuine;
  PacketCrypto stranger;
  stranger.send_key.fill(0x99);
  stranger.next_send_sequence = 61;
  bad.push_back(*seal_packet(stranger, plain(4), 8));

  for (const Datagram& d : bad) {
    EXPECT_FALSE(open_packet(p.b, d, 8));
    ASSERT_EQ(p.b, before);
  }
  // The genuine datagram still opens once.
  EXPECT_TRUE(open_packet(p.b, genuine, 8));
  EXPECT_FALSE(open_packet(p.b, genuine, 8));
}

TEST(PacketCrypto, ClientAndServerDeriveMatchingDirections) {
  HandshakeKey key{};
  key.fill(7);
  const EphemeralKeyPair client = new_ephemeral_key_pair();
  const EphemeralKeyPair server = new_ephemeral_key_pair();
  auto c = derive_client_packet_crypto(key, client, server.public_key, 42, 9);
  auto s = derive_server_packet_crypto(key, server, client.public_key, 42, 9);
  ASSERT_TRUE(c && s);
  EXPECT_EQ(c->send_key, s->receive_key);
  EXPECT_EQ(c->receive_key, s->send_key);
  EXPECT_NE(c->send_key, c->receive_key);
  EXPECT_TRUE(open_packet(*s, *seal_packet(*c, plain(3), 8), 8));
  EXPECT_TRUE(open_packet(*c, *seal_packet(*s, plain(3), 8), 8));

  // Another nonce, session id or handshake key gives other keys.
  auto other_nonce = derive_server_packet_crypto(key, server, client.public_key, 43, 9);
  HandshakeKey other_key = key;
  other_key[0] ^= 1;
  auto other_handshake = derive_server_packet_crypto(other_key, server, client.public_key, 42, 9);
  EXPECT_NE(other_nonce->receive_key, c->send_key);
  EXPECT_NE(other_handshake->receive_key, c->send_key);

  // A server key that makes the exchange non-contributory is refused.
  EXPECT_FALSE(derive_client_packet_crypto(key, client, PublicKey{}, 42, 9));
}

TEST(HandshakeTags, AcceptTagChecksEveryInputAndTheLength) {
  HandshakeKey key{};
  key.fill(3);
  PublicKey c{}, s{};
  c.fill(1);
  s.fill(2);
  const Tag16 tag = accept_tag(key, 5, 6, c, s);
  EXPECT_TRUE(check_accept_tag(key, 5, 6, c, s, tag));
  EXPECT_FALSE(check_accept_tag(key, 5, 6, c, s, std::span(tag).first(15)));
  EXPECT_FALSE(check_accept_tag(key, 4, 6, c, s, tag));
  EXPECT_FALSE(check_accept_tag(key, 5, 7, c, s, tag));
  EXPECT_FALSE(check_accept_tag(key, 5, 6, s, c, tag));
  // Hello and accept tags never stand in for each other.
  EXPECT_NE(hello_tag(key, 5, c), tag);
  EXPECT_TRUE(check_hello_tag(key, 5, c, hello_tag(key, 5, c)));
  EXPECT_FALSE(check_hello_tag(key, 6, c, hello_tag(key, 5, c)));
}

}  // namespace
}  // namespace tarvo2::net::crypto
