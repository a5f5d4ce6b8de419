// A whole session over a bad network: the client and a small server built
// from the same library talk through the network-condition simulator at 20%
// loss, 80 ms latency and up to 40 ms jitter.

#include <random>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/client/handshake.hpp"
#include "lib/tarvo2-net/src/client/net_simulator.hpp"
#include "lib/tarvo2-net/src/codec/datagram.hpp"
#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

namespace tarvo2::net::client {
namespace {

using namespace std::chrono_literals;
using codec::ClientMessage;
using codec::ServerMessage;

// Answers every hello of its one client with the same accept, then serves
// the session.
struct LittleServer {
  crypto::HandshakeKey key{};
  crypto::EphemeralKeyPair keys = crypto::new_ephemeral_key_pair();
  std::optional<ByteBuffer> accept;
  std::optional<codec::NetConnection> connection;
  std::vector<ByteBuffer> outgoing;

  void handle(const ByteBuffer& datagram, Instant now) {
    if (const auto hello = codec::parse_hello(datagram)) {
      if (!crypto::check_hello_tag(key, hello->nonce, hello->client_public, hello->tag)) return;
      if (!accept) {
        auto crypto = crypto::derive_server_packet_crypto(key, keys, hello->client_public,
                                                          hello->nonce, 7);
        connection = codec::new_net_connection(*crypto, 7, now);
        accept = codec::build_accept({hello->nonce, 7, keys.public_key,
                                      crypto::accept_tag(key, hello->nonce, 7,
                                                         hello->client_public, keys.public_key)});
      }
      outgoing.push_back(*accept);
    } else if (connection && codec::datagram_type_byte(datagram) == 3) {
      ASSERT_TRUE(codec::receive_data_packet(*connection, datagram, now).ok());
    }
  }
};

ByteBuffer payload(std::size_t size, std::uint8_t seed) {
  ByteBuffer out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return out;
}

TEST(LossySession, DeliversEveryReliableMessageOnceAndInOrderBothWays) {
  crypto::HandshakeKey key{};
  key.fill(0x33);
  const Instant start{std::chrono::seconds(10)};
  OnlineClientState client = new_online_client_state(&key, "lossy", "v", 99, start).value();
  LittleServer server;
  server.key = key;
  NetSimulator network = create_net_simulator(parse_net_conditions("80:40:20"), 99);

  std::vector<ByteBuffer> to_client, to_server, got_by_client, got_by_server;
  std::mt19937 sizes(4);
  for (std::uint8_t i = 0; i < 30; ++i) {
    to_client.push_back(codec::encode_server_message(
        {ServerMessage::Recipe{i, payload(sizes() % 6000, i)}}));
    to_server.push_back(codec::encode_client_message({ClientMessage::SetSkater{payload(sizes() % 6000, i)}}));
  }
  bool queued = false;
  Instant now = start;
  for (; now < start + 60s; now += 10ms) {
    // Client to server.
    drive_online_client(client, now);
    for (ByteBuffer& d : client.outgoing) delay_datagram(network, NetDirection::kOutgoing, std::move(d), now);
    client.outgoing.clear();
    for (const ByteBuffer& d : take_due_datagrams(network, NetDirection::kOutgoing, now)) server.handle(d, now);

    // Server to client.
    if (server.connection) {
      if (!queued) {
        for (const auto& m : to_client) ASSERT_TRUE(codec::queue_reliable_message(*server.connection, m));
        queued = true;
      }
      for (ByteBuffer& d : codec::build_outgoing_datagrams(*server.connection, now)) {
        server.outgoing.push_back(std::move(d));
      }
    }
    for (ByteBuffer& d : server.outgoing) delay_datagram(network, NetDirection::kIncoming, std::move(d), now);
    server.outgoing.clear();
    for (const ByteBuffer& d : take_due_datagrams(network, NetDirection::kIncoming, now)) {
      const bool was_handshaking = std::holds_alternative<Handshaking>(client.phase);
      handle_client_datagram(client, d, now);
      if (was_handshaking && std::holds_alternative<Connected>(client.phase)) {
        for (const auto& m : to_server) {
          ASSERT_TRUE(codec::queue_reliable_message(std::get<Connected>(client.phase).connection, m));
        }
      }
    }
    // Take what arrived, as the owners of the connections would.
    for (const ClientEvent& e : client.events) {
      ASSERT_TRUE(std::holds_alternative<Message>(e)) << "session ended early";
      got_by_client.push_back(codec::encode_server_message(std::get<Message>(e).message));
    }
    client.events.clear();
    if (server.connection) {
      auto& in = server.connection->incoming_reliable;
      for (; !in.empty(); in.pop_front()) got_by_server.push_back(in.front());
    }
    if (got_by_client.size() == to_client.size() && got_by_server.size() == to_server.size() + 1) break;
  }
  EXPECT_LT(now - start, 60s);
  EXPECT_EQ(got_by_client, to_client);
  ASSERT_FALSE(got_by_server.empty());
  EXPECT_EQ(std::get<ClientMessage::SignIn>(codec::decode_client_message(got_by_server[0])->kind).nickname,
            "lossy");
  EXPECT_EQ(std::vector<ByteBuffer>(got_by_server.begin() + 1, got_by_server.end()), to_server);
  EXPECT_GT(server.connection->retransmissions, 0u);
}

}  // namespace
}  // namespace tarvo2::net::client
