// A whole session over real UDP on loopback: the online client on its own
// thread and a small server built from the same library, with the
// network-condition simulator between them at 80 ms latency, up to 40 ms
// jitter and 20% loss each way.

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/client/online_client.hpp"
#include "lib/tarvo2-net/src/codec/datagram.hpp"
#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"
#include "lib/tarvo2-net/src/frames/state_run.hpp"
#include "lib/tarvo2-platform/src/sockets/udp_socket.hpp"

namespace tarvo2::net::client {
namespace {

using namespace std::chrono_literals;
using codec::ClientMessage;
using codec::ServerMessage;
using platform::sockets::SocketAddress;
using platform::sockets::UdpSocket;

constexpr std::uint64_t kClientId = 77;
constexpr std::uint64_t kOtherId = 42;
constexpr std::uint8_t kOtherSlot = 1;
constexpr std::uint32_t kSession = 5;
constexpr std::uint8_t kMessages = 30;

ByteBuffer payload(std::size_t size, std::uint8_t seed) {
  ByteBuffer out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return out;
}

frames::PlayerSnapshot moving_snapshot(std::uint32_t tick) {
  frames::PlayerSnapshot s;
  s.tick = tick;
  s.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
  s.position = {static_cast<float>(tick) * 0.25f, 1.0f, -2.0f};
  s.state_words[0] = tick;
  s.word_list = {tick, 3};
  return s;
}

// One client's server: answers hellos, signs the client in into a game with
// one other player, sends it reliable messages and the other player's
// frames, and takes in the client's messages and frames.
struct LoopbackServer {
  crypto::HandshakeKey key{};
  UdpSocket socket;
  crypto::EphemeralKeyPair keys = crypto::new_ephemeral_key_pair();
  std::optional<SocketAddress> client;
  std::optional<ByteBuffer> accept;
  std::optional<codec::NetConnection> connection;
  std::vector<ClientMessage> received;  // reliable, in order
  frames::SnapshotHistory from_client;
  std::size_t client_frames = 0, referenced_client_frames = 0;
  frames::SnapshotHistory to_client;
  frames::AckWindow client_acks;
  std::uint32_t next_tick = 1000;
  std::size_t referenced_frames_sent = 0;
  int disconnects = 0;
  Instant last_frame{};
  // Forgeries anyone on the path could send: a reject naming the client's
  // nonce and a replayed data datagram. Neither may disturb the session.
  bool forge = false;
  std::uint64_t nonce = 0;
  std::optional<ByteBuffer> last_data;
  Instant last_forgery{};

  void send(const ByteBuffer& d) { (void)socket.send_to(d, *client); }

  void take(std::span<const std::uint8_t> d, const SocketAddress& from, Instant now) {
    if (const auto hello = codec::parse_hello(d)) {
      if (!crypto::check_hello_tag(key, hello->nonce, hello->client_public, hello->tag)) return;
      client = from;
      nonce = hello->nonce;
      if (!accept) {
        auto packets = crypto::derive_server_packet_crypto(key, keys, hello->client_public,
                                                           hello->nonce, kSession);
        connection = codec::new_net_connection(*packets, kSession, now);
        accept = codec::build_accept({hello->nonce, kSession, keys.public_key,
                                      crypto::accept_tag(key, hello->nonce, kSession,
                                                         hello->client_public, keys.public_key)});
      }
      send(*accept);
      return;
    }
    if (!connection) return;
    if (codec::datagram_type_byte(d) == static_cast<std::uint8_t>(codec::DatagramType::kDisconnect)) {
      if (codec::open_disconnect_packet(*connection, d) == std::uint8_t{0}) ++disconnects;
      return;
    }
    ASSERT_TRUE(codec::receive_data_packet(*connection, d, now).ok());
    for (auto& in = connection->incoming_reliable; !in.empty(); in.pop_front()) {
      ClientMessage m = codec::decode_client_message(in.front()).value();
      if (std::holds_alternative<ClientMessage::SignIn>(m.kind)) sign_in();
      if (std::holds_alternative<ClientMessage::StateRun>(m.kind)) take_frame(m);
      received.push_back(std::move(m));
    }
    for (auto& in = connection->incoming_unreliable; !in.empty(); in.pop_front()) {
      ClientMessage m = codec::decode_client_message(in.front()).value();
      if (std::holds_alternative<ClientMessage::StateRun>(m.kind)) take_frame(m);
      if (const auto* acks = std::get_if<ClientMessage::SlotTicks>(&m.kind)) {
        for (const codec::SlotTick& a : acks->entries) {
          ASSERT_EQ(a.slot, kOtherSlot);
          frames::merge_acknowledgement(client_acks, {a.tick, a.mask});
        }
      }
    }
  }

  void sign_in() {
    queue({ServerMessage::Welcome{kClientId}});
    ServerMessage::GameJoined lobby;
    lobby.players = {{kClientId, 0, "lossy"}, {kOtherId, kOtherSlot, "other"}};
    queue({lobby});
    std::mt19937 sizes(4);
    for (std::uint8_t i = 0; i < kMessages; ++i) {
      queue({ServerMessage::Recipe{i, payload(sizes() % 6000, i)}});
    }
  }

  void queue(const ServerMessage& m) {
    ASSERT_TRUE(codec::queue_reliable_message(*connection, codec::encode_server_message(m)));
  }

  void take_frame(const ClientMessage& m) {
    const auto& run = std::get<ClientMessage::StateRun>(m.kind).run;
    const auto intake = frames::receive_snapshot_frame(from_client, frames::snapshot_frame_of(run));
    if (intake.outcome != frames::FrameIntake::Outcome::kDecoded) return;
    ++client_frames;
    if (run.ticks[0]) ++referenced_client_frames;
    const auto ack = frames::acknowledgement_of(from_client);
    (void)codec::send_unreliable(
        *connection, codec::encode_server_message({ServerMessage::FrameAck{ack->tick, ack->mask}}));
  }

  void step(Instant now) {
    if (!connection || !client) return;
    if (now - last_frame >= 50ms) {
      last_frame = now;
      const std::vector<frames::PlayerSnapshot> snapshots = {moving_snapshot(next_tick),
                                                             moving_snapshot(next_tick + 1)};
      next_tick += 2;
      const auto frame = frames::make_outgoing_snapshot_frame(to_client, client_acks, snapshots);
      ASSERT_TRUE(frame);
      if (frame->references[0]) ++referenced_frames_sent;
      ASSERT_TRUE(codec::send_unreliable(
          *connection, codec::encode_server_message(
                           {ServerMessage::RemoteFrames{kOtherSlot, frames::state_run_of(*frame)}})));
    }
    for (const ByteBuffer& d : codec::build_outgoing_datagrams(*connection, now)) {
      send(d);
      last_data = d;
    }
    if (forge && last_data && now - last_forgery >= 200ms) {
      last_forgery = now;
      send(codec::build_reject({nonce, 4}));
      send(*last_data);
    }
  }

  void poll() {
    ByteBuffer buffer(2048);
    while (auto got = socket.receive_from(buffer)) {
      take(std::span(buffer.data(), got->size), got->from, std::chrono::steady_clock::now());
    }
    step(std::chrono::steady_clock::now());
  }
};

TEST(UdpSession, DeliversEveryReliableMessageOnceInOrderAndSnapshotsBothWays) {
  LoopbackServer server;
  server.key.fill(0x6B);
  SocketAddress loopback = *platform::sockets::parse_ipv4("127.0.0.1");
  server.socket = UdpSocket::bind(loopback).value();
  ASSERT_TRUE(server.socket.set_non_blocking());
  const std::uint16_t port = server.socket.local_address()->port;

  OnlineClient client = start_online_client("127.0.0.1:" + std::to_string(port), "lossy",
                                            std::string(codec::kClientVersion),
                                            {&server.key, std::vector<std::uint64_t>{80, 40, 20}});
  keep_online_presence(client, true);

  std::vector<ServerMessage> messages;
  std::vector<std::uint32_t> remote_ticks;
  std::optional<std::uint64_t> signed_in;
  std::uint8_t sent = 0;
  std::uint32_t tick = 1;
  Instant last_batch{};
  const auto server_has_all = [&] {
    std::size_t skaters = 0;
    for (const auto& m : server.received) skaters += std::holds_alternative<ClientMessage::SetSkater>(m.kind);
    return skaters == kMessages;
  };
  const Instant give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    server.poll();
    for (ClientEvent& e : poll_online_events(client)) {
      if (const auto* d = std::get_if<Disconnected>(&e)) {
        FAIL() << "session ended early, reason " << d->reason.value.index();
      }
      if (const auto* s = std::get_if<SignedIn>(&e)) {
        signed_in = s->player_id;
        // A reject during the handshake may end it; once in session it may not.
        server.forge = true;
      }
      if (auto* m = std::get_if<Message>(&e)) messages.push_back(std::move(m->message));
      if (const auto* r = std::get_if<RemoteSnapshot>(&e)) {
        ASSERT_EQ(r->player_id, kOtherId);
        remote_ticks.push_back(r->snapshot.tick);
      }
    }
    const Instant now = std::chrono::steady_clock::now();
    if (signed_in && now - last_batch >= 50ms) {
      last_batch = now;
      std::vector<ClientMessage> batch;
      if (sent < kMessages) {
        batch.push_back({ClientMessage::SetSkater{payload(sent * 97u % 5000, sent)}});
        ++sent;
      }
      send_online_batch(client, std::move(batch), {moving_snapshot(tick), moving_snapshot(tick + 1)});
      tick += 2;
    }
    if (messages.size() == kMessages + 1 && server_has_all() && remote_ticks.size() > 40 &&
        server.referenced_client_frames > 5 && server.referenced_frames_sent > 5) {
      break;
    }
    std::this_thread::sleep_for(1ms);
  }

  EXPECT_EQ(signed_in, std::optional<std::uint64_t>(kClientId));
  ASSERT_EQ(messages.size(), kMessages + 1u);
  EXPECT_TRUE(std::holds_alternative<ServerMessage::GameJoined>(messages[0].kind));
  for (std::uint8_t i = 0; i < kMessages; ++i) {
    EXPECT_EQ(std::get<ServerMessage::Recipe>(messages[i + 1u].kind).user_id, i);
  }

  ASSERT_FALSE(server.received.empty());
  EXPECT_EQ(server.received[0],
            (ClientMessage{ClientMessage::SignIn{"lossy", std::string(codec::kClientVersion)}}));
  std::vector<ByteBuffer> skaters;
  for (const auto& m : server.received) {
    if (const auto* s = std::get_if<ClientMessage::SetSkater>(&m.kind)) skaters.push_back(s->skater);
  }
  ASSERT_EQ(skaters.size(), kMessages);
  for (std::uint8_t i = 0; i < kMessages; ++i) EXPECT_EQ(skaters[i], payload(i * 97u % 5000, i));

  // Snapshots arrive in tick order, each once, coded against acknowledged
  // references in both directions once the acknowledgements flow.
  for (std::size_t i = 1; i < remote_ticks.size(); ++i) ASSERT_LT(remote_ticks[i - 1], remote_ticks[i]);
  EXPECT_GT(remote_ticks.size(), 40u);
  EXPECT_GT(server.referenced_client_frames, 5u);
  EXPECT_GT(server.referenced_frames_sent, 5u);
  EXPECT_GT(server.connection->retransmissions, 0u);

  // Leaving says goodbye three times, past the simulator.
  shut_down_online_client(std::move(client));
  const Instant until = std::chrono::steady_clock::now() + 200ms;
  while (server.disconnects < 3 && std::chrono::steady_clock::now() < until) server.poll();
  EXPECT_EQ(server.disconnects, 3);
}

TEST(UdpSession, PresenceGoesOutWhileAskedFor) {
  LoopbackServer server;
  server.key.fill(0x6C);
  server.socket = UdpSocket::bind(*platform::sockets::parse_ipv4("127.0.0.1")).value();
  ASSERT_TRUE(server.socket.set_non_blocking());
  OnlineClient client =
      start_online_client("127.0.0.1:" + std::to_string(server.socket.local_address()->port), "p",
                          "v", {&server.key, std::nullopt});
  const auto presences = [&] {
    std::size_t n = 0;
    for (const auto& m : server.received) n += std::holds_alternative<ClientMessage::StayActive>(m.kind);
    return n;
  };
  const auto run_for = [&](Duration d) {
    for (const Instant until = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < until;) {
      server.poll();
      for (const ClientEvent& e : poll_online_events(client)) {
        ASSERT_FALSE(std::holds_alternative<Disconnected>(e));
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  run_for(300ms);
  ASSERT_FALSE(server.received.empty());  // signed in
  EXPECT_EQ(presences(), 0u);

  keep_online_presence(client, true);
  run_for(1100ms);
  const std::size_t while_on = presences();
  EXPECT_GE(while_on, 2u);
  EXPECT_LE(while_on, 5u);

  keep_online_presence(client, false);
  run_for(300ms);  // what was on its way arrives
  const std::size_t after_off = presences();
  run_for(700ms);
  EXPECT_EQ(presences(), after_off);
  shut_down_online_client(std::move(client));
}

}  // namespace
}  // namespace tarvo2::net::client
