#include "lib/tarvo2-net/src/client/online_client.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/codec/datagram.hpp"
#include "lib/tarvo2-platform/src/sockets/udp_socket.hpp"

namespace tarvo2::net::client {
namespace {

using namespace std::chrono_literals;

crypto::HandshakeKey test_key() {
  crypto::HandshakeKey key{};
  key.fill(0x42);
  return key;
}

// Polls until `done` holds or 5 s pass, gathering every event.
template <typename Done>
std::vector<ClientEvent> poll_until(OnlineClient& client, Done done) {
  std::vector<ClientEvent> all;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!done(all) && std::chrono::steady_clock::now() < give_up) {
    for (ClientEvent& e : poll_online_events(client)) all.push_back(std::move(e));
    std::this_thread::sleep_for(1ms);
  }
  return all;
}

OnlineClientState connected_client() {
  OnlineClientState state;
  state.phase = Connected{codec::new_net_connection(crypto::PacketCrypto{}, 1, Instant{})};
  return state;
}

TEST(OnlineClient, AServerFloodingTheSessionWithEventsIsDropped) {
  OnlineClientState state = connected_client();
  state.events.assign(10, Message{{codec::ServerMessage::ChatEnabled{}}});
  limit_pending_events(state, kMaxQueuedEvents - 10);
  EXPECT_EQ(state.events.size(), 10u);  // exactly at the bound

  limit_pending_events(state, kMaxQueuedEvents - 9);
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(std::get<Disconnected>(state.events[0]).reason, DisconnectReason{DisconnectReason::Closed{1}});
  EXPECT_TRUE(std::holds_alternative<Ended>(state.phase));

  // A session that ended in the same pass keeps its own reason.
  state.events.assign(3, Message{{codec::ServerMessage::ChatEnabled{}}});
  state.events.push_back(Disconnected{{DisconnectReason::TimedOut{}}});
  limit_pending_events(state, kMaxQueuedEvents);
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(std::get<Disconnected>(state.events[0]).reason, DisconnectReason{DisconnectReason::TimedOut{}});
}

TEST(OnlineClient, AServerThatTakesNothingEndsTheSessionOnceTheSendQueueIsFull) {
  OnlineClientState state = connected_client();
  const codec::ClientMessage big{codec::ClientMessage::SetSkater{ByteBuffer(100000, 7)}};
  for (int i = 0; i < 100 && std::holds_alternative<Connected>(state.phase); ++i) {
    send_client_message(state, big);
  }
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(std::get<Disconnected>(state.events[0]).reason, DisconnectReason{DisconnectReason::TimedOut{}});
}

TEST(OnlineClient, GameTrafficBeforeTheSessionExistsIsDropped) {
  const crypto::HandshakeKey key = test_key();
  OnlineClientState state = new_online_client_state(&key, "n", "v", 3, Instant{}).value();
  send_client_message(state, {codec::ClientMessage::StayActive{}});
  const std::vector<frames::PlayerSnapshot> snapshots(2);
  send_state_frames(state, snapshots);
  EXPECT_TRUE(state.send_history.snapshots.empty());
  disconnect_online_client(state);  // no goodbye while handshaking
  EXPECT_TRUE(state.outgoing.empty());
  EXPECT_TRUE(state.events.empty());
  EXPECT_TRUE(std::holds_alternative<Ended>(state.phase));
}

TEST(OnlineClient, AddsTheDefaultPortUnlessTheAddressEndsInOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.org", "example.org:32082"}, {"example.org:5000", "example.org:5000"},
      {"example.org:+5000", "example.org:+5000"}, {"example.org:99999", "example.org:99999:32082"},
      {"example.org:-1", "example.org:-1:32082"}, {"example.org:", "example.org::32082"},
  };
  for (const auto& [given, used] : cases) EXPECT_EQ(server_address_with_port(given), used) << given;
}

TEST(OnlineClient, NonceMixesSecondsAndNanosecondsAndFallsBackBefore1970) {
  using std::chrono::system_clock;
  const system_clock::time_point t{std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(0x12345678) + std::chrono::microseconds(250))};
  EXPECT_EQ(client_nonce(t), (std::uint64_t{0x12345678} << 32 ^ 250000u) | 1u);
  EXPECT_EQ(client_nonce(system_clock::time_point{} - 1s), 24301u);
}

TEST(OnlineClient, ActivitiesForOnePlayerAreSpotBattleDeathraceAndHallOfGrusk) {
  for (unsigned code = 0; code < 256; ++code) {
    const bool solo = code == 0 || code == 6 || code == 7;
    EXPECT_EQ(activity_player_minimum(static_cast<std::uint8_t>(code)), solo ? 1 : 2) << code;
  }
}

TEST(OnlineClient, SetUpFailuresEndWithOneNetworkEvent) {
  const crypto::HandshakeKey key = test_key();
  const crypto::HandshakeKey zero{};
  struct Case {
    const char* address;
    const crypto::HandshakeKey* key;
    std::string text_starts;
  };
  const Case cases[] = {
      // The text names the address as given, before the default port.
      {"127.0.0.1:99999", &key, "127.0.0.1:99999: "},
      {"[::1]:5000", &key, "[::1]:5000: no IPv4 address"},
      // Without a real handshake key the client refuses to go online.
      {"127.0.0.1:9", &zero, ""},
      {"127.0.0.1:9", nullptr, ""},
  };
  for (const Case& c : cases) {
    OnlineClient client = start_online_client(c.address, "n", "v", {c.key, std::nullopt});
    const auto events = poll_until(client, [](const auto& all) { return !all.empty(); });
    ASSERT_EQ(events.size(), 1u) << c.address;
    const auto& reason = std::get<Disconnected>(events[0]).reason.value;
    ASSERT_TRUE(std::holds_alternative<DisconnectReason::Network>(reason));
    const std::string& text = std::get<DisconnectReason::Network>(reason).text;
    EXPECT_EQ(text.rfind(c.text_starts, 0), 0u) << text;
    if (c.key != &key) {
      EXPECT_NE(text.find("online play is off"), std::string::npos) << text;
    }
    // The thread has ended: later polls are empty, sends vanish, shut-down is at once.
    std::this_thread::sleep_for(5ms);
    send_online_message(client, {codec::ClientMessage::StayActive{}});
    EXPECT_TRUE(poll_online_events(client).empty());
    shut_down_online_client(std::move(client));
  }
}

TEST(OnlineClient, CloseDuringTheHandshakeEndsTheThreadWithoutAnEvent) {
  // A bound socket that never answers.
  auto silent = platform::sockets::UdpSocket::bind(*platform::sockets::parse_ipv4("127.0.0.1"));
  ASSERT_TRUE(silent);
  const auto port = silent->local_address()->port;
  const crypto::HandshakeKey key = test_key();
  OnlineClient client =
      start_online_client("127.0.0.1:" + std::to_string(port), "n", "v", {&key, std::nullopt});
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(poll_online_events(client).empty());
  shut_down_online_client(std::move(client));
  std::vector<std::uint8_t> buffer(2048);
  ASSERT_TRUE(silent->set_non_blocking());
  std::size_t hellos = 0;
  while (auto got = silent->receive(buffer)) {
    hellos += codec::parse_hello(std::span(buffer.data(), *got)) ? 1 : 0;
  }
  EXPECT_GE(hellos, 1u);
}

}  // namespace
}  // namespace tarvo2::net::client
