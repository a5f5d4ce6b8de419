#include "lib/tarvo2-net/src/codec/connection.hpp"

#include <random>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/codec/datagram.hpp"

namespace tarvo2::net::codec {
namespace {

using namespace std::chrono_literals;

const Instant kStart{std::chrono::seconds(1000)};

// Two ends of one session with matching keys.
struct Link {
  NetConnection a, b;
  Link() {
    crypto::PacketCrypto ca, cb;
    ca.send_key.fill(1);
    ca.receive_key.fill(2);
    cb.send_key = ca.receive_key;
    cb.receive_key = ca.send_key;
    a = new_net_connection(ca, 77, kStart);
    b = new_net_connection(cb, 77, kStart);
  }
};

ByteBuffer message_of(std::size_t size, std::uint8_t seed = 0) {
  ByteBuffer m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(seed + i * 7);
  return m;
}

// A data datagram as `sender` would seal it, with hand-made chunks.
ByteBuffer craft(NetConnection& sender, std::uint32_t ack, const ByteBuffer& chunks) {
  ByteBuffer plain;
  write_datagram_header(plain, DatagramType::kData);
  write_u32(plain, sender.session_id);
  write_u32(plain, ack);
  plain.insert(plain.end(), chunks.begin(), chunks.end());
  return *crypto::seal_packet(sender.crypto, plain, kSealedHeaderBytes);
}

ByteBuffer fragment_chunk(std::uint32_t id, bool last, const ByteBuffer& payload) {
  ByteBuffer out;
  write_u8(out, 1);
  write_u32(out, id);
  write_u8(out, last ? 1 : 0);
  write_length_prefixed(out, payload);
  return out;
}

void deliver_all(NetConnection& from, NetConnection& to, Instant now) {
  for (const ByteBuffer& d : build_outgoing_datagrams(from, now)) {
    ASSERT_TRUE(receive_data_packet(to, d, now).value());
  }
}

TEST(NetConnection, CutsMessagesIntoFragmentsOfAThousandBytes) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  for (const Case& c : std::vector<Case>{{0, {0}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}}) {
    Link link;
    link.a.next_outgoing_fragment = 0xFFFFFFFF;  // ids wrap
    ASSERT_TRUE(queue_reliable_message(link.a, message_of(c.size)));
    ASSERT_EQ(link.a.reliable_send_queue.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const DatagramFragment& f = link.a.reliable_send_queue[i];
      EXPECT_EQ(f.payload.size(), c.pieces[i]);
      EXPECT_EQ(f.fragment_id, static_cast<std::uint32_t>(0xFFFFFFFF + i));
      EXPECT_EQ(f.last, i + 1 == c.pieces.size());
      EXPECT_EQ(f.send_count, 0u);
    }
  }
}

TEST(NetConnection, PacksChunksUpTo1180PlaintextBytes) {
  Link link;
  ASSERT_TRUE(queue_reliable_message(link.a, message_of(2000)));
  auto out = build_outgoing_datagrams(link.a, kStart);
  // 12 + 1008 = 1020 bytes of plaintext; the second fragment needs another.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 1020u + 20u);
  for (const auto& d : out) EXPECT_LE(d.size(), kMaxDatagramBytes);
  EXPECT_EQ(link.a.datagrams_sent, 2u);

  Link fits;
  ASSERT_TRUE(send_unreliable(fits.a, message_of(1164)));
  EXPECT_FALSE(send_unreliable(fits.a, message_of(1165)));
  out = build_outgoing_datagrams(fits.a, kStart);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 1179u + 20u);
}

TEST(NetConnection, DeliversReliableMessagesOnceAndInOrderOverALossyLink) {
  Link link;
  std::mt19937 random(5);
  std::vector<ByteBuffer> sent;
  for (std::uint8_t i = 0; i < 40; ++i) {
    sent.push_back(message_of((i * 977u) % 4000, i));
    ASSERT_TRUE(queue_reliable_message(link.a, sent.back()));
  }
  std::vector<ByteBuffer> received;
  Instant now = kStart;
  for (int step = 0; step < 2000 && received.size() < sent.size(); ++step) {
    now += 10ms;
    for (const ByteBuffer& d : build_outgoing_datagrams(link.a, now)) {
      if (random() % 100 < 30) continue;  // lost
      ASSERT_TRUE(receive_data_packet(link.b, d, now).ok());
      // Duplicates are harmless.
      if (random() % 100 < 10) {
        ASSERT_TRUE(receive_data_packet(link.b, d, now).ok());
      }
    }
    for (const ByteBuffer& d : build_outgoing_datagrams(link.b, now)) {
      if (random() % 100 < 30) continue;
      ASSERT_TRUE(receive_data_packet(link.a, d, now).ok());
    }
    while (!link.b.incoming_reliable.empty()) {
      received.push_back(std::move(link.b.incoming_reliable.front()));
      link.b.incoming_reliable.pop_front();
    }
  }
  EXPECT_EQ(received, sent);
  EXPECT_GT(link.a.retransmissions, 0u);
  now += 1s;
  deliver_all(link.b, link.a, now);
  EXPECT_TRUE(link.a.reliable_send_queue.empty());
}

TEST(NetConnection, ReassemblesOutOfOrderFragmentsKeepingTheFirstCopy) {
  Link link;
  link.b.next_expected_fragment = 1;
  const ByteBuffer one{1}, two{2}, three{3}, other{9};
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(3, true, three)), kStart).value());
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(1, false, one)), kStart).value());
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(3, true, other)), kStart).value());
  EXPECT_TRUE(link.b.incoming_reliable.empty());
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(2, false, two)), kStart).value());
  ASSERT_EQ(link.b.incoming_reliable.size(), 1u);
  EXPECT_EQ(link.b.incoming_reliable.front(), (ByteBuffer{1, 2, 3}));
  EXPECT_EQ(link.b.next_expected_fragment, 4u);
}

TEST(NetConnection, JudgesFragmentIdsAgainstTheReceiveWindow) {
  Link link;
  link.b.next_expected_fragment = 100;
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(611, true, {})), kStart).ok());
  EXPECT_EQ(link.b.out_of_order.count(611), 1u);

  // An old duplicate is ignored but still owes an acknowledgement, so a lost
  // one is repeated.
  link.b.ack_owed_since.reset();
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(99, true, {})), kStart).ok());
  EXPECT_TRUE(link.b.ack_owed_since);
  EXPECT_EQ(link.b.out_of_order.count(99), 0u);

  const auto far = receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(612, true, {})), kStart);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().text, "fragment too far ahead");
}

TEST(NetConnection, LimitsAReliableMessageTo132096Bytes) {
  for (const std::size_t size : {kMaxReliableMessageBytes, kMaxReliableMessageBytes + 1}) {
    Link link;
    ASSERT_TRUE(queue_reliable_message(link.a, message_of(size)));
    bool failed = false;
    Instant now = kStart;
    while (!link.a.reliable_send_queue.empty() && !failed) {
      for (const ByteBuffer& d : build_outgoing_datagrams(link.a, now)) {
        failed |= !receive_data_packet(link.b, d, now).ok();
      }
      deliver_all(link.b, link.a, now += 100ms);
    }
    EXPECT_EQ(failed, size > kMaxReliableMessageBytes) << size;
    EXPECT_EQ(link.b.incoming_reliable.size(), failed ? 0u : 1u);
  }
}

TEST(NetConnection, AcknowledgementsRemoveSentFragmentsAndFeedTheRoundTrip) {
  Link link;
  EXPECT_EQ(retransmission_timeout(link.a), 300ms);
  ASSERT_TRUE(queue_reliable_message(link.a, message_of(3000)));
  build_outgoing_datagrams(link.a, kStart);

  // Stale: older than the front.
  link.a.reliable_send_queue.pop_front();  // as if fragment 0 had been acknowledged
  ASSERT_TRUE(receive_data_packet(link.a, craft(link.b, 0, {}), kStart + 10ms).value());
  EXPECT_EQ(link.a.reliable_send_queue.size(), 2u);
  EXPECT_EQ(link.a.smoothed_rtt, 100ms);

  ASSERT_TRUE(receive_data_packet(link.a, craft(link.b, 3, {}), kStart + 20ms).value());
  EXPECT_TRUE(link.a.reliable_send_queue.empty());
  // Two samples of 20 ms: 100 -> 90 -> 81.25 ms.
  EXPECT_EQ(link.a.smoothed_rtt, Duration(81250000));

  const auto beyond = receive_data_packet(link.a, craft(link.b, 4, {}), kStart + 30ms);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().text, "acknowledgement beyond what was sent");
}

TEST(NetConnection, RetransmitsAfterTheTimeoutWithoutTakingASampleFromIt) {
  Link link;
  ASSERT_TRUE(queue_reliable_message(link.a, message_of(10)));
  EXPECT_EQ(build_outgoing_datagrams(link.a, kStart).size(), 1u);
  build_outgoing_datagrams(link.a, kStart + 299ms);  // at most a keep-alive
  EXPECT_EQ(link.a.reliable_send_queue.front().send_count, 1u);
  EXPECT_EQ(build_outgoing_datagrams(link.a, kStart + 300ms).size(), 1u);
  EXPECT_EQ(link.a.reliable_send_queue.front().send_count, 2u);
  EXPECT_EQ(link.a.retransmissions, 1u);
  ASSERT_TRUE(receive_data_packet(link.a, craft(link.b, 1, {}), kStart + 301ms).value());
  EXPECT_EQ(link.a.smoothed_rtt, 100ms);

  // The time-out stays within 40 ms to 600 ms.
  link.a.smoothed_rtt = 1ms;
  link.a.rtt_variation = 0ms;
  EXPECT_EQ(retransmission_timeout(link.a), 40ms);
  link.a.smoothed_rtt = 10s;
  EXPECT_EQ(retransmission_timeout(link.a), 600ms);
}

TEST(NetConnection, SendsAcknowledgementsAfter60msAndKeepAlivesAfter250ms) {
  Link link;
  ASSERT_TRUE(receive_data_packet(link.b, craft(link.a, 0, fragment_chunk(0, true, {5})), kStart).value());
  EXPECT_TRUE(build_outgoing_datagrams(link.b, kStart + 59ms).empty());
  auto ack = build_outgoing_datagrams(link.b, kStart + 60ms);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].size(), 12u + 20u);
  auto opened = crypto::open_packet(link.a.crypto, ack[0], kSealedHeaderBytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (ByteBuffer{1, 0, 0, 0}));

  EXPECT_TRUE(build_outgoing_datagrams(link.b, kStart + 309ms).empty());
  EXPECT_EQ(build_outgoing_datagrams(link.b, kStart + 310ms).size(), 1u);
}

TEST(NetConnection, HeldMessagesWaitForTrafficOr60ms) {
  Link link;
  ASSERT_TRUE(hold_message(link.a, {1}, kStart));
  link.a.last_sent = kStart;
  EXPECT_TRUE(build_outgoing_datagrams(link.a, kStart + 59ms).empty());
  const auto first = build_outgoing_datagrams(link.a, kStart + 60ms);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(receive_data_packet(link.b, first[0], kStart + 60ms).value());

  // Other traffic takes held messages along, after the queued ones.
  ASSERT_TRUE(hold_message(link.a, {2}, kStart + 61ms));
  ASSERT_TRUE(send_unreliable(link.a, {3}));
  const auto out = build_outgoing_datagrams(link.a, kStart + 62ms);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(receive_data_packet(link.b, out[0], kStart + 62ms).value());
  EXPECT_EQ(link.b.incoming_unreliable, (std::deque<ByteBuffer>{{1}, {3}, {2}}));
}

TEST(NetConnection, MalformedContentFromThePeerIsAProtocolError) {
  struct Case {
    ByteBuffer chunks;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {{0x07}, "unknown chunk"},
      {{0x02, 0x05, 1, 2}, "length out of range"},
      {{0x02, 0x8D, 0x09}, "length out of range"},  // 1165 > 1164
      {{0x01, 0, 0, 0}, "truncated"},
      {{0x01, 0, 0, 0, 0, 1, 0xE9, 0x07}, "length out of range"},  // 1001 > 1000
      {{0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, "varint too long"},
  };
  for (const Case& c : cases) {
    Link link;
    const auto result = receive_data_packet(link.b, craft(link.a, 0, c.chunks), kStart);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.text);
    EXPECT_EQ(link.b.datagrams_received, 1u);
    EXPECT_EQ(link.b.last_received, kStart);
  }
  Link shorter;
  ByteBuffer plain;
  write_datagram_header(plain, DatagramType::kData);
  write_u32(plain, 77);
  write_u8(plain, 1);
  const auto result = receive_data_packet(
      shorter.b, *crypto::seal_packet(shorter.a.crypto, plain, kSealedHeaderBytes), kStart);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "truncated");
}

// Everything a datagram could change.
auto observable(const NetConnection& c) {
  return std::make_tuple(c.reliable_send_queue.size(), c.incoming_reliable, c.incoming_unreliable,
                         c.crypto, c.smoothed_rtt, c.rtt_variation, c.last_received,
                         c.ack_owed_since, c.reassembly, c.out_of_order.size(),
                         c.datagrams_received, c.bytes_received, c.next_expected_fragment);
}

TEST(NetConnection, DatagramsThatDoNotOpenChangeNothing) {
  Link link;
  ASSERT_TRUE(queue_reliable_message(link.a, message_of(10)));
  ASSERT_TRUE(queue_reliable_message(link.b, message_of(10)));
  build_outgoing_datagrams(link.b, kStart);
  const auto genuine = build_outgoing_datagrams(link.a, kStart);
  ASSERT_EQ(genuine.size(), 1u);
  ASSERT_TRUE(receive_data_packet(link.b, genuine[0], kStart + 1ms).value());
  const auto before = observable(link.b);

  std::vector<ByteBuffer> bad = {genuine[0]};  // replayed
  for (std::size_t i = 0; i < genuine[0].size(); i += 3) {
    ByteBuffer flipped = genuine[0];
    flipped[i] ^= 0x80;
    bad.push_back(flipped);
    bad.emplace_back(genuine[0].begin(), genuine[0].begin() + static_cast<std::ptrdiff_t>(i));
  }
  NetConnection stranger = link.a;
  stranger.crypto.send_key.fill(0x55);
  ASSERT_TRUE(queue_reliable_message(stranger, message_of(5)));
  for (auto& d : build_outgoing_datagrams(stranger, kStart + 400ms)) bad.push_back(d);

  for (const ByteBuffer& d : bad) {
    const auto result = receive_data_packet(link.b, d, kStart + 2ms);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result);
    ASSERT_EQ(observable(link.b), before);
  }
}

TEST(NetConnection, BoundsEveryQueue) {
  // A peer that never reads makes the send queue refuse more.
  Link link;
  std::size_t queued = 0;
  while (queue_reliable_message(link.a, message_of(1000))) ++queued;
  EXPECT_EQ(queued, kMaxQueuedFragments);
  EXPECT_EQ(link.a.reliable_send_queue.size(), kMaxQueuedFragments);

  for (std::size_t i = 0; i < kMaxQueuedUnreliable; ++i) {
    ASSERT_TRUE(send_unreliable(link.a, {1}));
    ASSERT_TRUE(hold_message(link.a, {1}, kStart));
  }
  EXPECT_FALSE(send_unreliable(link.a, {1}));
  EXPECT_FALSE(hold_message(link.a, {1}, kStart));

  // A peer that floods messages faster than they are taken is cut off.
  Link flood;
  ByteBuffer chunks;
  for (int i = 0; i < 500; ++i) chunks.insert(chunks.end(), {0x02, 0x00});
  bool cut = false;
  for (int d = 0; d < 3 && !cut; ++d) {
    cut = !receive_data_packet(flood.b, craft(flood.a, 0, chunks), kStart).ok();
  }
  EXPECT_TRUE(cut);
  EXPECT_LE(flood.b.incoming_unreliable.size(), kMaxIncomingMessages);

  Link big;
  std::size_t sent = 0;
  bool refused = false;
  for (; sent < 40 && !refused; ++sent) {
    ASSERT_TRUE(queue_reliable_message(big.a, message_of(kMaxReliableMessageBytes)));
    for (Instant now = kStart + std::chrono::seconds(sent); !big.a.reliable_send_queue.empty() && !refused; now += 1ms) {
      for (const ByteBuffer& d : build_outgoing_datagrams(big.a, now)) {
        refused |= !receive_data_packet(big.b, d, now).ok();
      }
      deliver_all(big.b, big.a, now + 100ms);
      now += 100ms;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(sent * kMaxReliableMessageBytes, kMaxIncomingReliableBytes + kMaxReliableMessageBytes);
}

TEST(NetConnection, DisconnectDatagramCarriesTheReasonSealed) {
  Link link;
  const auto packet = build_disconnect_packet(link.a, 6);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->size(), 29u);
  EXPECT_EQ(datagram_type_byte(*packet), 4);
  EXPECT_EQ(sealed_session_id(*packet), 77u);
  EXPECT_EQ(open_disconnect_packet(link.b, *packet), 6);
  EXPECT_FALSE(open_disconnect_packet(link.b, *packet));  // replayed

  ByteBuffer empty;
  write_datagram_header(empty, DatagramType::kDisconnect);
  write_u32(empty, 77);
  EXPECT_FALSE(open_disconnect_packet(
      link.b, *crypto::seal_packet(link.a.crypto, empty, kSealedHeaderBytes)));
}

}  // namespace
}  // namespace tarvo2::net::codec
