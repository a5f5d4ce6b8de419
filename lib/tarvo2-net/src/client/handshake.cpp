#include "lib/tarvo2-net/src/client/handshake.hpp"

#include <limits>

#include "lib/tarvo2-net/src/client/dispatch.hpp"
#include "lib/tarvo2-net/src/codec/datagram.hpp"
#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

namespace tarvo2::net::client {

namespace {

using codec::ClientMessage;

void start_session(OnlineClientState& state, const codec::Accept& accept, Instant now) {
  auto& handshake = std::get<Handshaking>(state.phase);
  if (accept.nonce != handshake.nonce ||
      !crypto::check_accept_tag(state.handshake_key, handshake.nonce, accept.session_id,
                                handshake.keys.public_key, accept.server_public, accept.tag)) {
    return;
  }
  auto crypto = crypto::derive_client_packet_crypto(state.handshake_key, handshake.keys,
                                                    accept.server_public, handshake.nonce,
                                                    accept.session_id);
  if (!crypto) return;  // a server key that gives no shared secret
  Connected connected{codec::new_net_connection(std::move(*crypto), accept.session_id, now)};
  // A fresh connection's send queue has room for the join message.
  (void)codec::queue_reliable_message(connected.connection,
                                      codec::encode_client_message(state.join_message));
  // Replacing the phase drops the handshake state and wipes its secret.
  state.phase = std::move(connected);
}

void acknowledge_frames(OnlineClientState& state, codec::NetConnection& connection,
                        Instant now) {
  ClientMessage::SlotTicks acks;
  std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> changed;
  for (const auto& [player, stream] : state.remote_frames) {
    const auto report = frames::acknowledgement_of(stream.history);
    const auto slot = state.roster.find(player);
    if (!report || slot == state.roster.end()) continue;
    const std::pair<std::uint32_t, std::uint32_t> ack{report->tick, report->mask};
    const auto sent = state.acks_sent.find(player);
    if (sent != state.acks_sent.end() && sent->second == ack) continue;
    // A roster has at most 8 slots; more entries would fail at the server.
    if (acks.entries.size() == codec::kMaxGamePlayers) break;
    changed.emplace_back(player, ack);
    acks.entries.push_back({slot->second, ack.first, ack.second});
  }
  if (acks.entries.empty()) return;
  // Only what actually goes out counts as sent; a refused one is tried again.
  if (!codec::hold_message(connection, codec::encode_client_message({std::move(acks)}), now)) return;
  for (const auto& [player, ack] : changed) state.acks_sent[player] = ack;
}

void report_clock(OnlineClientState& state, codec::NetConnection& connection, Instant now) {
  if (!state.signed_in) return;
  if (state.last_clock_report && now - *state.last_clock_report < kClockReportInterval) return;
  state.last_clock_report = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::max(Duration::zero(), now - state.clock_origin));
  const std::uint64_t micros = static_cast<std::uint64_t>(elapsed.count());
  (void)codec::send_unreliable(connection, codec::encode_client_message({ClientMessage::Ping{micros}}));
}

}  // namespace

base::Result<OnlineClientState, std::string> new_online_client_state(
    const crypto::HandshakeKey* handshake_key, std::string nickname, std::string version,
    std::uint64_t nonce, Instant now) {
  auto key = crypto::usable_handshake_key(handshake_key);
  if (!key) return base::Err(std::move(key).error());
  OnlineClientState state;
  state.handshake_key = *key;
  Handshaking handshake;
  handshake.nonce = nonce;
  handshake.keys = crypto::new_ephemeral_key_pair();
  handshake.next_hello = now;
  handshake.deadline = now + kHandshakeTimeout;
  state.phase = std::move(handshake);
  state.join_message = {ClientMessage::SignIn{std::move(nickname), std::move(version)}};
  state.clock_origin = now;
  return state;
}

ByteBuffer build_client_hello(std::uint64_t nonce, const crypto::PublicKey& client_public,
                              const crypto::Tag16& tag) {
  return codec::build_hello(nonce, client_public, tag);
}

void drive_online_client(OnlineClientState& state, Instant now) {
  if (auto* handshake = std::get_if<Handshaking>(&state.phase)) {
    if (now >= handshake->deadline) {
      close_online_client(state, {DisconnectReason::Unreachable{}});
      return;
    }
    if (now >= handshake->next_hello) {
      handshake->next_hello = now + kHelloInterval;
      const crypto::Tag16 tag =
          crypto::hello_tag(state.handshake_key, handshake->nonce, handshake->keys.public_key);
      state.outgoing.push_back(build_client_hello(handshake->nonce, handshake->keys.public_key, tag));
    }
    return;
  }
  if (auto* connected = std::get_if<Connected>(&state.phase)) {
    codec::NetConnection& connection = connected->connection;
    const bool silent = now - connection.last_received >= kSessionTimeout;
    const bool stuck = !connection.reliable_send_queue.empty() &&
                       connection.reliable_send_queue.front().first_sent &&
                       now - *connection.reliable_send_queue.front().first_sent >= kSessionTimeout;
    if (silent || stuck) {
      close_online_client(state, {DisconnectReason::TimedOut{}});
      return;
    }
    acknowledge_frames(state, connection, now);
    report_clock(state, connection, now);
    for (ByteBuffer& d : codec::build_outgoing_datagrams(connection, now)) {
      state.outgoing.push_back(std::move(d));
    }
  }
}

void handle_client_datagram(OnlineClientState& state, std::span<const std::uint8_t> datagram,
                            Instant now) {
  const auto type = codec::datagram_type_byte(datagram);
  if (!type) return;
  if (std::holds_alternative<Handshaking>(state.phase)) {
    if (*type == static_cast<std::uint8_t>(codec::DatagramType::kAccept)) {
      if (const auto accept = codec::parse_accept(datagram)) start_session(state, *accept, now);
    } else if (*type == static_cast<std::uint8_t>(codec::DatagramType::kReject)) {
      // A reject is not authenticated: it can only end a handshake that it
      // answers, never an established session.
      const auto reject = codec::parse_reject(datagram);
      if (reject && reject->nonce == std::get<Handshaking>(state.phase).nonce) {
        close_online_client(state, {DisconnectReason::Refused{reject->reason}});
      }
    }
    return;
  }
  auto* connected = std::get_if<Connected>(&state.phase);
  if (!connected) return;
  codec::NetConnection& connection = connected->connection;
  if (codec::sealed_session_id(datagram) != connection.session_id) return;
  if (*type == static_cast<std::uint8_t>(codec::DatagramType::kData)) {
    const auto received = codec::receive_data_packet(connection, datagram, now);
    if (!received) {
      close_online_client(state, {DisconnectReason::Closed{1}});
    } else if (*received) {
      dispatch_server_messages(state);
    }
  } else if (*type == static_cast<std::uint8_t>(codec::DatagramType::kDisconnect)) {
    if (const auto reason = codec::open_disconnect_packet(connection, datagram)) {
      close_online_client(state, {DisconnectReason::Closed{*reason}});
    }
  }
}

void close_online_client(OnlineClientState& state, DisconnectReason reason) {
  if (std::holds_alternative<Ended>(state.phase)) return;
  state.phase = Ended{};
  state.events.push_back(Disconnected{std::move(reason)});
}

}  // namespace tarvo2::net::client
