#pragma once

// One side of an established session: reliable messages cut into numbered
// fragments that are acknowledged cumulatively, resent on a round-trip-based
// time-out and reassembled in order; unreliable messages sent at most once;
// acknowledgement-only and keep-alive datagrams; round-trip estimate and
// traffic counters. Client and server drive the same record, each from the
// one thread that owns it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/codec/wire.hpp"
#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

namespace tarvo2::net::codec {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

inline constexpr std::size_t kMaxFragmentBytes = 1000;
inline constexpr std::size_t kMaxUnreliableBytes = 1164;
inline constexpr std::size_t kMaxReliableMessageBytes = 132096;
// Bounds that keep a peer from growing our memory: a peer that makes a queue
// overflow is dropped by the owner (reliable traffic) or loses the excess
// (unreliable traffic, which may be lost anyway).
inline constexpr std::size_t kMaxQueuedFragments = 8192;
inline constexpr std::size_t kMaxQueuedUnreliable = 256;
inline constexpr std::size_t kMaxIncomingMessages = 1024;
inline constexpr std::size_t kMaxIncomingReliableBytes = 4 * 1024 * 1024;

struct DatagramFragment {
  ByteBuffer payload;
  std::optional<Instant> first_sent;
  std::optional<Instant> last_sent;
  std::uint32_t fragment_id = 0;
  std::uint32_t send_count = 0;
  bool last = false;
};

struct HeldFragment {
  ByteBuffer payload;
  bool last = false;
};

struct NetConnection {
  std::deque<DatagramFragment> reliable_send_queue;
  std::deque<ByteBuffer> incoming_reliable;
  std::deque<ByteBuffer> unreliable_send_queue;
  std::deque<ByteBuffer> held_messages;
  std::deque<ByteBuffer> incoming_unreliable;
  crypto::PacketCrypto crypto;
  Duration smoothed_rtt = std::chrono::milliseconds(100);
  Duration rtt_variation = std::chrono::milliseconds(50);
  Instant last_received;
  Instant last_sent;
  std::optional<Instant> held_since;
  std::optional<Instant> ack_owed_since;
  ByteBuffer reassembly;
  std::map<std::uint32_t, HeldFragment> out_of_order;
  std::uint64_t datagrams_sent = 0;
  std::uint64_t datagrams_received = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t retransmissions = 0;
  std::uint32_t session_id = 0;
  std::uint32_t next_outgoing_fragment = 0;
  std::uint32_t next_expected_fragment = 0;
};

NetConnection new_net_connection(crypto::PacketCrypto crypto, std::uint32_t session_id,
                                 Instant now);

// Cuts a message into fragments of 1000 bytes (an empty message is one empty
// fragment) and queues them. False, with nothing queued, when the send queue
// would pass its bound: the peer is not taking what we send, and the owner
// drops it.
[[nodiscard]] bool queue_reliable_message(NetConnection& connection,
                                          std::span<const std::uint8_t> message);
// Queues a message of at most 1164 bytes to be sent once; false (dropped)
// when it is longer or the queue is full.
bool send_unreliable(NetConnection& connection, ByteBuffer message);
// Holds a message of at most 1164 bytes until the next datagram goes out or
// 60 ms have passed; false (dropped) when it is longer or the queue is full.
bool hold_message(NetConnection& connection, ByteBuffer message, Instant now);

// The retransmission time-out: smoothed RTT + 4 x variation, within 40 ms to
// 600 ms.
Duration retransmission_timeout(const NetConnection& connection);

// The sealed datagrams to send now (at most 64 of at most 1200 bytes).
std::vector<ByteBuffer> build_outgoing_datagrams(NetConnection& connection, Instant now);

struct ProtocolError {
  std::string_view text;
};

// Takes in one received data datagram. True when it opened and was
// processed, false when it did not open (nothing changed); an error for
// malformed content from the authenticated peer, after which the owner ends
// the session. Work done before an error stays done.
base::Result<bool, ProtocolError> receive_data_packet(NetConnection& connection,
                                                      std::span<const std::uint8_t> datagram,
                                                      Instant now);

// The sealed disconnect datagram (header, session id, reason byte).
std::optional<ByteBuffer> build_disconnect_packet(NetConnection& connection, std::uint8_t reason);
// The reason byte of a received disconnect datagram, when it opens and is
// not empty.
std::optional<std::uint8_t> open_disconnect_packet(NetConnection& connection,
                                                   std::span<const std::uint8_t> datagram);

}  // namespace tarvo2::net::codec
