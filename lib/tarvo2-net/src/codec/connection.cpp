#include "lib/tarvo2-net/src/codec/connection.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "lib/tarvo2-net/src/codec/datagram.hpp"

namespace tarvo2::net::codec {

using base::Err;

namespace {

constexpr std::size_t kMaxDatagramsPerCall = 64;
constexpr std::size_t kMaxFragmentsLooked = 512;
constexpr std::uint32_t kReceiveWindow = 512;
constexpr std::uint8_t kReliableChunk = 0x01;
constexpr std::uint8_t kUnreliableChunk = 0x02;
constexpr Duration kHoldTime = std::chrono::milliseconds(60);
constexpr Duration kAckDelay = std::chrono::milliseconds(60);
constexpr Duration kKeepAlive = std::chrono::milliseconds(250);

// Datagrams under construction for one call of build_outgoing_datagrams.
struct DatagramBatch {
  const NetConnection& connection;
  std::vector<ByteBuffer> closed;
  std::optional<ByteBuffer> open;

  ByteBuffer& ensure_open() {
    if (!open) {
      open = new_byte_writer(kMaxDatagramBytes);
      write_datagram_header(*open, DatagramType::kData);
      write_u32(*open, connection.session_id);
      write_u32(*open, connection.next_expected_fragment);
    }
    return *open;
  }
  // Closes the open datagram when `chunk` more bytes would not fit.
  void make_room(std::size_t chunk) {
    if (open && open->size() + chunk > kMaxDataPlaintextBytes) close();
  }
  void close() {
    if (open) closed.push_back(std::move(*open));
    open.reset();
  }
};

Duration absolute(Duration d) {
  return d < Duration::zero() ? -d : d;
}

void take_rtt_sample(NetConnection& c, Duration sample) {
  const Duration old_smoothed = c.smoothed_rtt;
  c.rtt_variation = (3 * c.rtt_variation + absolute(old_smoothed - sample)) / 4;
  c.smoothed_rtt = (7 * old_smoothed + sample) / 8;
}

base::Result<void, ProtocolError> apply_acknowledgement(NetConnection& c, std::uint32_t ack,
                                                        Instant now) {
  const std::uint32_t front =
      c.reliable_send_queue.empty() ? c.next_outgoing_fragment
                                    : c.reliable_send_queue.front().fragment_id;
  const std::uint32_t acked = ack - front;
  if (acked <= c.next_outgoing_fragment - front) {
    for (std::uint32_t i = 0; i < acked && !c.reliable_send_queue.empty(); ++i) {
      const DatagramFragment& f = c.reliable_send_queue.front();
      // A fragment sent more than once gives no sample: which copy arrived
      // is unknown.
      if (f.send_count == 1 && f.last_sent) {
        take_rtt_sample(c, std::max(Duration::zero(), now - *f.last_sent));
      }
      c.reliable_send_queue.pop_front();
    }
    return base::Ok();
  }
  if (static_cast<std::int32_t>(front - ack) < 0) {
    return Err(ProtocolError{"acknowledgement beyond what was sent"});
  }
  return base::Ok();  // stale
}

base::Result<void, ProtocolError> deliver_reliable(NetConnection& c, ByteBuffer message) {
  const std::size_t queued = std::accumulate(
      c.incoming_reliable.begin(), c.incoming_reliable.end(), std::size_t{0},
      [](std::size_t sum, const ByteBuffer& m) { return sum + m.size(); });
  if (c.incoming_reliable.size() >= kMaxIncomingMessages ||
      queued + message.size() > kMaxIncomingReliableBytes) {
    return Err(ProtocolError{"inbound queue full"});
  }
  c.incoming_reliable.push_back(std::move(message));
  return base::Ok();
}

base::Result<void, ProtocolError> read_reliable_chunk(NetConnection& c, ByteReader& reader,
                                                      Instant now) {
  const auto wire = [](WireError e) { return ProtocolError{e}; };
  auto id = read_u32(reader);
  if (!id) return Err(wire(id.error()));
  auto flags = read_u8(reader);
  if (!flags) return Err(wire(flags.error()));
  auto length = read_varint_length(reader, kMaxFragmentBytes);
  if (!length) return Err(wire(length.error()));
  const auto payload = read_bytes(reader, static_cast<std::size_t>(*length)).value();
  if (!c.ack_owed_since) c.ack_owed_since = now;

  const std::uint32_t expected = c.next_expected_fragment;
  if (*id - expected >= kReceiveWindow) {
    if (static_cast<std::int32_t>(expected - *id) >= 0) return base::Ok();  // old duplicate
    return Err(ProtocolError{"fragment too far ahead"});
  }
  // The first copy of a fragment is kept.
  c.out_of_order.try_emplace(*id, HeldFragment{ByteBuffer(payload.begin(), payload.end()),
                                               (*flags & 0x01u) != 0});
  for (auto it = c.out_of_order.find(c.next_expected_fragment); it != c.out_of_order.end();
       it = c.out_of_order.find(c.next_expected_fragment)) {
    HeldFragment fragment = std::move(it->second);
    c.out_of_order.erase(it);
    ++c.next_expected_fragment;
    if (c.reassembly.size() + fragment.payload.size() > kMaxReliableMessageBytes) {
      return Err(ProtocolError{"reliable message too long"});
    }
    c.reassembly.insert(c.reassembly.end(), fragment.payload.begin(), fragment.payload.end());
    if (fragment.last) {
      auto delivered = deliver_reliable(c, std::exchange(c.reassembly, ByteBuffer{}));
      if (!delivered) return delivered;
    }
  }
  return base::Ok();
}

}  // namespace

NetConnection new_net_connection(crypto::PacketCrypto crypto, std::uint32_t session_id,
                                 Instant now) {
  NetConnection c;
  c.crypto = std::move(crypto);
  c.session_id = session_id;
  c.last_received = now;
  c.last_sent = now;
  return c;
}

bool queue_reliable_message(NetConnection& connection, std::span<const std::uint8_t> message) {
  const std::size_t pieces = std::max<std::size_t>(1, (message.size() + kMaxFragmentBytes - 1) /
                                                          kMaxFragmentBytes);
  if (connection.reliable_send_queue.size() + pieces > kMaxQueuedFragments) return false;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t length = std::min(kMaxFragmentBytes, message.size() - offset);
    DatagramFragment fragment;
    fragment.payload.assign(message.begin() + static_cast<std::ptrdiff_t>(offset),
                            message.begin() + static_cast<std::ptrdiff_t>(offset + length));
    fragment.fragment_id = connection.next_outgoing_fragment++;
    fragment.last = i + 1 == pieces;
    connection.reliable_send_queue.push_back(std::move(fragment));
    offset += length;
  }
  return true;
}

bool send_unreliable(NetConnection& connection, ByteBuffer message) {
  if (message.size() > kMaxUnreliableBytes ||
      connection.unreliable_send_queue.size() >= kMaxQueuedUnreliable) {
    return false;
  }
  connection.unreliable_send_queue.push_back(std::move(message));
  return true;
}

bool hold_message(NetConnection& connection, ByteBuffer message, Instant now) {
  if (message.size() > kMaxUnreliableBytes ||
      connection.held_messages.size() >= kMaxQueuedUnreliable) {
    return false;
  }
  connection.held_messages.push_back(std::move(message));
  if (!connection.held_since) connection.held_since = now;
  return true;
}

Duration retransmission_timeout(const NetConnection& connection) {
  return std::clamp<Duration>(connection.smoothed_rtt + 4 * connection.rtt_variation,
                              std::chrono::milliseconds(40), std::chrono::milliseconds(600));
}

std::vector<ByteBuffer> build_outgoing_datagrams(NetConnection& connection, Instant now) {
  const Duration rto = retransmission_timeout(connection);
  DatagramBatch batch{connection, {}, std::nullopt};

  std::uint64_t resent = 0;
  std::size_t looked = 0;
  for (DatagramFragment& f : connection.reliable_send_queue) {
    if (looked++ == kMaxFragmentsLooked) break;
    if (f.last_sent && now - *f.last_sent < rto) continue;
    batch.make_room(f.payload.size() + 9);
    if (batch.closed.size() == kMaxDatagramsPerCall) break;
    ByteBuffer& out = batch.ensure_open();
    write_u8(out, kReliableChunk);
    write_u32(out, f.fragment_id);
    write_u8(out, f.last ? 1 : 0);
    write_length_prefixed(out, f.payload);
    if (!f.first_sent) f.first_sent = now;
    if (f.send_count > 0) ++resent;
    f.last_sent = now;
    ++f.send_count;
  }
  connection.retransmissions += resent;

  if (!connection.held_messages.empty() &&
      (batch.open || !batch.closed.empty() || !connection.unreliable_send_queue.empty() ||
       (connection.held_since && now - *connection.held_since >= kHoldTime))) {
    for (ByteBuffer& m : connection.held_messages) {
      connection.unreliable_send_queue.push_back(std::move(m));
    }
    connection.held_messages.clear();
    connection.held_since.reset();
  }

  while (!connection.unreliable_send_queue.empty()) {
    ByteBuffer message = std::move(connection.unreliable_send_queue.front());
    connection.unreliable_send_queue.pop_front();
    batch.make_room(message.size() + 4);
    if (batch.closed.size() >= kMaxDatagramsPerCall) {
      connection.unreliable_send_queue.clear();
      break;
    }
    ByteBuffer& out = batch.ensure_open();
    write_u8(out, kUnreliableChunk);
    write_length_prefixed(out, message);
  }
  batch.close();

  if (batch.closed.empty()) {
    const bool ack_due =
        connection.ack_owed_since && now - *connection.ack_owed_since >= kAckDelay;
    if (ack_due || now - connection.last_sent >= kKeepAlive) {
      batch.ensure_open();
      batch.close();
    }
  }

  std::vector<ByteBuffer> sealed;
  sealed.reserve(batch.closed.size());
  for (const ByteBuffer& plain : batch.closed) {
    if (auto out = crypto::seal_packet(connection.crypto, plain, kSealedHeaderBytes)) {
      sealed.push_back(std::move(*out));
    }
  }
  if (!sealed.empty()) {
    connection.ack_owed_since.reset();
    connection.last_sent = now;
    connection.datagrams_sent += sealed.size();
    for (const ByteBuffer& d : sealed) connection.bytes_sent += d.size();
  }
  return sealed;
}

base::Result<bool, ProtocolError> receive_data_packet(NetConnection& connection,
                                                      std::span<const std::uint8_t> datagram,
                                                      Instant now) {
  auto plaintext = crypto::open_packet(connection.crypto, datagram, kSealedHeaderBytes);
  if (!plaintext) return false;
  ++connection.datagrams_received;
  connection.bytes_received += datagram.size();

  ByteReader reader{*plaintext, 0};
  auto ack = read_u32(reader);
  if (!ack) return Err(ProtocolError{ack.error()});
  if (auto applied = apply_acknowledgement(connection, *ack, now); !applied) {
    return Err(applied.error());
  }

  while (reader.position < reader.bytes.size()) {
    const std::uint8_t chunk = reader.bytes[reader.position++];
    if (chunk == kUnreliableChunk) {
      auto length = read_varint_length(reader, kMaxUnreliableBytes);
      if (!length) return Err(ProtocolError{length.error()});
      const auto payload = read_bytes(reader, static_cast<std::size_t>(*length)).value();
      if (connection.incoming_unreliable.size() >= kMaxIncomingMessages) {
        return Err(ProtocolError{"inbound queue full"});
      }
      connection.incoming_unreliable.emplace_back(payload.begin(), payload.end());
    } else if (chunk == kReliableChunk) {
      if (auto read = read_reliable_chunk(connection, reader, now); !read) {
        return Err(read.error());
      }
    } else {
      return Err(ProtocolError{"unknown chunk"});
    }
  }
  connection.last_received = now;
  return true;
}

std::optional<ByteBuffer> build_disconnect_packet(NetConnection& connection,
                                                  std::uint8_t reason) {
  ByteBuffer plain = new_byte_writer(kSealedHeaderBytes + 1);
  write_datagram_header(plain, DatagramType::kDisconnect);
  write_u32(plain, connection.session_id);
  write_u8(plain, reason);
  return crypto::seal_packet(connection.crypto, plain, kSealedHeaderBytes);
}

std::optional<std::uint8_t> open_disconnect_packet(NetConnection& connection,
                                                   std::span<const std::uint8_t> datagram) {
  const auto plaintext = crypto::open_packet(connection.crypto, datagram, kSealedHeaderBytes);
  if (!plaintext || plaintext->empty()) return std::nullopt;
  return plaintext->front();
}

}  // namespace tarvo2::net::codec
