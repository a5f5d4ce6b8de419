#include "lib/tarvo2-net/src/client/handshake.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/codec/datagram.hpp"
#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

namespace tarvo2::net::client {
namespace {

using namespace std::chrono_literals;
using codec::ClientMessage;

const Instant kStart{std::chrono::seconds(500)};
constexpr std::uint64_t kNonce = 0x1122334455667788;
constexpr std::uint32_t kSession = 0xABCD;

crypto::HandshakeKey test_key() {
  crypto::HandshakeKey key{};
  key.fill(0x5A);
  return key;
}

// The server's side of the handshake, built from the same library.
struct TestServer {
  crypto::HandshakeKey key = test_key();
  crypto::EphemeralKeyPair keys = crypto::new_ephemeral_key_pair();
  std::optional<codec::NetConnection> connection;

  codec::Accept accept_for(const ByteBuffer& hello_bytes) {
    const auto hello = codec::parse_hello(hello_bytes);
    EXPECT_TRUE(hello);
    EXPECT_TRUE(crypto::check_hello_tag(key, hello->nonce, hello->client_public, hello->tag));
    auto crypto = crypto::derive_server_packet_crypto(key, keys, hello->client_public,
                                                      hello->nonce, kSession);
    connection = codec::new_net_connection(*crypto, kSession, kStart);
    return {hello->nonce, kSession, keys.public_key,
            crypto::accept_tag(key, hello->nonce, kSession, hello->client_public,
                               keys.public_key)};
  }
};

OnlineClientState new_client(Instant now = kStart) {
  const crypto::HandshakeKey key = test_key();
  return new_online_client_state(&key, "skater", std::string(codec::kClientVersion), kNonce, now).value();
}

const Disconnected& only_event(const OnlineClientState& state) {
  EXPECT_EQ(state.events.size(), 1u);
  return std::get<Disconnected>(state.events.at(0));
}

// A client connected to `server`, its join message already sent.
OnlineClientState connected_client(TestServer& server) {
  OnlineClientState client = new_client();
  drive_online_client(client, kStart);
  handle_client_datagram(client, codec::build_accept(server.accept_for(client.outgoing.at(0))),
                         kStart);
  EXPECT_TRUE(std::holds_alternative<Connected>(client.phase));
  client.outgoing.clear();
  return client;
}

codec::NetConnection& connection_of(OnlineClientState& state) {
  return std::get<Connected>(state.phase).connection;
}

TEST(ClientHandshake, RefusesToGoOnlineWithoutAUsableHandshakeKey) {
  const crypto::HandshakeKey zero{};
  for (const crypto::HandshakeKey* key : {static_cast<const crypto::HandshakeKey*>(nullptr), &zero}) {
    const auto state = new_online_client_state(key, "skater", "v", kNonce, kStart);
    ASSERT_FALSE(state);
    EXPECT_NE(state.error().find("online play is off"), std::string::npos);
  }
}

TEST(ClientHandshake, RepeatsHelloEvery250msAndGivesUpAfter8s) {
  OnlineClientState client = new_client();
  for (Instant now = kStart; client.events.empty(); now += 10ms) drive_online_client(client, now);
  ASSERT_EQ(client.outgoing.size(), 32u);
  EXPECT_EQ(only_event(client).reason, DisconnectReason{DisconnectReason::Unreachable{}});
  EXPECT_TRUE(std::holds_alternative<Ended>(client.phase));

  const auto hello = codec::parse_hello(client.outgoing[0]);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->nonce, kNonce);
  EXPECT_TRUE(crypto::check_hello_tag(test_key(), kNonce, hello->client_public, hello->tag));
}

TEST(ClientHandshake, IgnoresAcceptsThatDoNotAnswerItsHello) {
  TestServer server;
  OnlineClientState client = new_client();
  drive_online_client(client, kStart);
  const codec::Accept good = server.accept_for(client.outgoing[0]);

  std::vector<ByteBuffer> bad;
  codec::Accept wrong_tag = good;
  wrong_tag.tag[0] ^= 1;
  bad.push_back(codec::build_accept(wrong_tag));
  codec::Accept other_nonce = good;
  other_nonce.nonce ^= 1;
  bad.push_back(codec::build_accept(other_nonce));
  ByteBuffer short_accept = codec::build_accept(good);
  short_accept.pop_back();
  bad.push_back(short_accept);
  // A server key that makes the shared secret zero, with a valid tag.
  codec::Accept zero_key = good;
  zero_key.server_public = {};
  zero_key.tag = crypto::accept_tag(test_key(), kNonce, kSession,
                                    std::get<Handshaking>(client.phase).keys.public_key, {});
  bad.push_back(codec::build_accept(zero_key));
  // Sealed datagrams before the session exists.
  bad.push_back(*codec::build_disconnect_packet(*server.connection, 3));

  for (const ByteBuffer& d : bad) {
    handle_client_datagram(client, d, kStart);
    ASSERT_TRUE(std::holds_alternative<Handshaking>(client.phase));
  }
  drive_online_client(client, kStart + 250ms);
  EXPECT_EQ(client.outgoing.size(), 2u);  // hellos go on

  ByteBuffer longer = codec::build_accept(good);
  longer.insert(longer.end(), 10, 0xEE);  // bytes after the accept are ignored
  handle_client_datagram(client, longer, kStart + 260ms);
  EXPECT_TRUE(std::holds_alternative<Connected>(client.phase));
  EXPECT_TRUE(client.events.empty());
}

TEST(ClientHandshake, SignsInOverTheNewSessionAndLeavesWithTheServersReason) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  drive_online_client(client, kStart + 1ms);
  ASSERT_EQ(client.outgoing.size(), 1u);
  ASSERT_TRUE(codec::receive_data_packet(*server.connection, client.outgoing[0], kStart + 1ms).value());
  ASSERT_EQ(server.connection->incoming_reliable.size(), 1u);
  EXPECT_EQ(codec::decode_client_message(server.connection->incoming_reliable.front()).value(),
            (ClientMessage{ClientMessage::SignIn{"skater", std::string(codec::kClientVersion)}}));

  // A disconnect with an empty body is not a reason.
  ByteBuffer empty;
  codec::write_datagram_header(empty, codec::DatagramType::kDisconnect);
  codec::write_u32(empty, kSession);
  handle_client_datagram(
      client, *crypto::seal_packet(server.connection->crypto, empty, codec::kSealedHeaderBytes),
      kStart + 2ms);
  EXPECT_TRUE(client.events.empty());

  handle_client_datagram(client, *codec::build_disconnect_packet(*server.connection, 9), kStart + 3ms);
  EXPECT_EQ(only_event(client).reason, DisconnectReason{DisconnectReason::Closed{9}});
  close_online_client(client, {DisconnectReason::TimedOut{}});  // a second close adds nothing
  EXPECT_EQ(client.events.size(), 1u);
}

TEST(ClientHandshake, RejectEndsOnlyTheHandshakeItAnswers) {
  OnlineClientState client = new_client();
  drive_online_client(client, kStart);
  handle_client_datagram(client, codec::build_reject({kNonce + 1, 4}), kStart);
  EXPECT_TRUE(client.events.empty());
  handle_client_datagram(client, codec::build_reject({kNonce, 4}), kStart);
  EXPECT_EQ(only_event(client).reason, DisconnectReason{DisconnectReason::Refused{4}});

  // Once connected, a reject (which anyone can forge) and a stray accept
  // change nothing.
  TestServer server;
  OnlineClientState connected = connected_client(server);
  const auto before = connection_of(connected).crypto;
  handle_client_datagram(connected, codec::build_reject({kNonce, 4}), kStart);
  TestServer stray;
  const crypto::EphemeralKeyPair other = crypto::new_ephemeral_key_pair();
  const ByteBuffer hello =
      build_client_hello(kNonce, other.public_key, crypto::hello_tag(test_key(), kNonce, other.public_key));
  handle_client_datagram(connected, codec::build_accept(stray.accept_for(hello)), kStart);
  EXPECT_TRUE(connected.events.empty());
  EXPECT_EQ(connection_of(connected).crypto, before);
}

TEST(ClientHandshake, ForeignReplayedAndMalformedDataAfterConnecting) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  ASSERT_TRUE(codec::send_unreliable(
      *server.connection, codec::encode_server_message({codec::ServerMessage::ChatEnabled{}})));
  const ByteBuffer data = codec::build_outgoing_datagrams(*server.connection, kStart).at(0);

  // Another session id is ignored before the replay window is touched.
  ByteBuffer foreign = data;
  foreign[4] ^= 1;
  handle_client_datagram(client, foreign, kStart);
  EXPECT_FALSE(connection_of(client).crypto.highest_received);

  handle_client_datagram(client, data, kStart);
  handle_client_datagram(client, data, kStart);  // replayed
  ASSERT_EQ(client.events.size(), 1u);
  EXPECT_EQ(std::get<Message>(client.events[0]).message,
            (codec::ServerMessage{codec::ServerMessage::ChatEnabled{}}));
  client.events.clear();

  // Content that breaks the protocol, from the real server, ends the session.
  ByteBuffer plain;
  codec::write_datagram_header(plain, codec::DatagramType::kData);
  codec::write_u32(plain, kSession);
  codec::write_u32(plain, 0);
  codec::write_u8(plain, 0x09);
  handle_client_datagram(
      client, *crypto::seal_packet(server.connection->crypto, plain, codec::kSealedHeaderBytes),
      kStart);
  EXPECT_EQ(only_event(client).reason, DisconnectReason{DisconnectReason::Closed{1}});
}

TEST(ClientHandshake, TimesOutAfter10sOfSilenceDespiteKeepAlives) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  // The server acknowledges the join, then says nothing more.
  Instant now = kStart;
  for (const auto& d : codec::build_outgoing_datagrams(connection_of(client), now)) {
    ASSERT_TRUE(codec::receive_data_packet(*server.connection, d, now).ok());
  }
  now += 60ms;
  for (const auto& d : codec::build_outgoing_datagrams(*server.connection, now)) {
    handle_client_datagram(client, d, now);
  }
  ASSERT_TRUE(connection_of(client).reliable_send_queue.empty());
  const Instant heard = now;
  while (client.events.empty()) {
    now += 100ms;
    drive_online_client(client, now);
  }
  EXPECT_EQ(now - heard, 10s);
  EXPECT_GT(client.outgoing.size(), 30u);  // keep-alives went out meanwhile
  EXPECT_EQ(only_event(client).reason, DisconnectReason{DisconnectReason::TimedOut{}});
}

TEST(ClientHandshake, TimesOutWhenAReliableFragmentStaysUnacknowledgedFor10s) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  Instant now = kStart;
  drive_online_client(client, now);  // the join goes out
  const auto ended = [&] {
    return !client.events.empty() && std::holds_alternative<Disconnected>(client.events.back());
  };
  while (!ended()) {
    now += 1s;
    // The server keeps talking, but never acknowledges.
    ASSERT_TRUE(codec::send_unreliable(
      *server.connection, codec::encode_server_message({codec::ServerMessage::ChatEnabled{}})));
    for (const auto& d : codec::build_outgoing_datagrams(*server.connection, now)) {
      ByteBuffer stale = d;
      handle_client_datagram(client, stale, now);
    }
    drive_online_client(client, now);
  }
  EXPECT_EQ(now - kStart, 10s);
}

TEST(ClientHandshake, AcknowledgesRemoteFramesOnlyWhenTheyChange) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  const auto hold = [&](std::uint64_t player, std::uint32_t tick) {
    frames::QuantizedSnapshot snapshot;
    snapshot.tick = tick;
    frames::insert_snapshot_history(client.remote_frames[player].history, snapshot);
  };
  client.roster[42] = 3;
  hold(42, 5);
  hold(42, 7);
  hold(43, 1);  // not in the roster
  const auto acks_sent = [&](Instant now) {
    std::vector<ClientMessage> acks;
    client.outgoing.clear();
    drive_online_client(client, now);
    for (const auto& d : client.outgoing) {
      EXPECT_TRUE(codec::receive_data_packet(*server.connection, d, now).ok());
    }
    for (auto& m : server.connection->incoming_unreliable) {
      acks.push_back(codec::decode_client_message(m).value());
    }
    server.connection->incoming_unreliable.clear();
    return acks;
  };
  const auto first = acks_sent(kStart + 1ms);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (ClientMessage{ClientMessage::SlotTicks{{{3, 7, 0x2u}}}}));
  EXPECT_TRUE(acks_sent(kStart + 400ms).empty());
  hold(42, 8);
  EXPECT_EQ(acks_sent(kStart + 800ms).size(), 1u);
}

TEST(ClientHandshake, ReportsTheClockOnceASecondAfterSigningIn) {
  TestServer server;
  OnlineClientState client = connected_client(server);
  const auto pings = [&](Instant now) {
    client.outgoing.clear();
    drive_online_client(client, now);
    std::vector<std::uint64_t> stamps;
    for (const auto& d : client.outgoing) {
      EXPECT_TRUE(codec::receive_data_packet(*server.connection, d, now).ok());
    }
    for (auto& m : server.connection->incoming_unreliable) {
      stamps.push_back(std::get<ClientMessage::Ping>(codec::decode_client_message(m)->kind).stamp);
    }
    server.connection->incoming_unreliable.clear();
    return stamps;
  };
  EXPECT_TRUE(pings(kStart + 100ms).empty());
  client.signed_in = true;
  EXPECT_EQ(pings(kStart + 200ms), std::vector<std::uint64_t>{200000});
  EXPECT_TRUE(pings(kStart + 1199ms).empty());
  EXPECT_EQ(pings(kStart + 1200ms), std::vector<std::uint64_t>{1200000});
}

}  // namespace
}  // namespace tarvo2::net::client
