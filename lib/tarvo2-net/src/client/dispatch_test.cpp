#include "lib/tarvo2-net/src/client/dispatch.hpp"

#include <random>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/frames/state_run.hpp"
#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace tarvo2::net::client {
namespace {

using codec::ServerMessage;

// A client in session; only the connection's incoming queues matter here.
OnlineClientState connected_client() {
  OnlineClientState state;
  state.phase = Connected{codec::new_net_connection(crypto::PacketCrypto{}, 1, Instant{})};
  return state;
}

void arrive(OnlineClientState& state, std::vector<ServerMessage> messages, bool reliable = true) {
  auto& connection = std::get<Connected>(state.phase).connection;
  for (const ServerMessage& m : messages) {
    (reliable ? connection.incoming_reliable : connection.incoming_unreliable)
        .push_back(codec::encode_server_message(m));
  }
  dispatch_server_messages(state);
}

ServerMessage lobby(std::vector<std::pair<std::uint64_t, std::uint8_t>> players) {
  ServerMessage::GameJoined m;
  for (const auto& [id, slot] : players) m.players.push_back({id, slot, "p"});
  return {m};
}

ServerMessage frame_from(std::uint8_t slot, std::uint32_t first_tick, std::size_t count) {
  std::mt19937 rng(first_tick);
  std::vector<frames::QuantizedSnapshot> snapshots;
  for (std::uint32_t i = 0; i < count; ++i) {
    snapshots.push_back(testing::random_snapshot(rng, first_tick + i, testing::SnapshotShape{}));
  }
  const auto frame = frames::pack_snapshot_frame(snapshots, {});
  return {ServerMessage::RemoteFrames{slot, frames::state_run_of(*frame)}};
}

std::vector<std::size_t> kinds(const std::vector<ClientEvent>& events) {
  std::vector<std::size_t> out;
  for (const ClientEvent& e : events) out.push_back(e.index());
  return out;
}

constexpr std::size_t kSignedIn = 0, kDisconnected = 1, kMessage = 2, kRemoteSnapshot = 3,
                      kRemoteFacts = 4;

TEST(ServerDispatch, KeepsTheRosterFromLobbyJoinsAndLeaves) {
  OnlineClientState state = connected_client();
  arrive(state, {lobby({{10, 0}, {11, 1}, {10, 2}})});  // a later entry wins
  EXPECT_EQ(state.roster, (std::map<std::uint64_t, std::uint8_t>{{10, 2}, {11, 1}}));

  state.acks_sent[11] = {5, 0};
  arrive(state, {frame_from(1, 5, 1)});
  ASSERT_TRUE(state.remote_frames.count(11));
  arrive(state, {ServerMessage{ServerMessage::PlayerLeave{11, 0}}});
  EXPECT_FALSE(state.roster.count(11));
  EXPECT_FALSE(state.remote_frames.count(11));
  EXPECT_FALSE(state.acks_sent.count(11));

  arrive(state, {ServerMessage{ServerMessage::PlayerJoin{{12, 5, "q"}}}});
  EXPECT_EQ(state.roster.at(12), 5);
  EXPECT_EQ(kinds(state.events),
            (std::vector<std::size_t>{kMessage, kRemoteSnapshot, kMessage, kMessage}));
}

TEST(ServerDispatch, TheRosterHoldsOnePlayerPerSlotHoweverManyJoinsArrive) {
  OnlineClientState state = connected_client();
  for (std::uint64_t id = 1; id <= 200; ++id) {
    arrive(state, {ServerMessage{ServerMessage::PlayerJoin{{id, static_cast<std::uint8_t>(id % 8), "x"}}},
                   frame_from(static_cast<std::uint8_t>(id % 8), 1, 1)});
  }
  EXPECT_EQ(state.roster.size(), 8u);
  EXPECT_EQ(state.remote_frames.size(), 8u);
  EXPECT_EQ(state.roster.at(200), 0);
  EXPECT_FALSE(state.roster.count(192));  // its slot went to 200
}

TEST(ServerDispatch, FramesBecomeSnapshotsOfTheSlotsPlayer) {
  OnlineClientState state = connected_client();
  arrive(state, {lobby({{42, 3}})});
  state.events.clear();

  arrive(state, {frame_from(6, 1, 2)});  // nobody sits in slot 6
  EXPECT_TRUE(state.events.empty());
  EXPECT_TRUE(state.remote_frames.empty());

  arrive(state, {frame_from(3, 10, 3)});
  ASSERT_EQ(kinds(state.events), (std::vector<std::size_t>(3, kRemoteSnapshot)));
  std::vector<bool> last;
  for (const ClientEvent& e : state.events) {
    const auto& s = std::get<RemoteSnapshot>(e);
    EXPECT_EQ(s.player_id, 42u);
    last.push_back(s.last_of_batch);
  }
  EXPECT_EQ(last, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(std::get<RemoteSnapshot>(state.events[2]).snapshot.tick, 12u);

  // The same frame again, and a lobby state that starts every stream afresh.
  state.events.clear();
  arrive(state, {frame_from(3, 10, 3)}, false);
  EXPECT_TRUE(state.events.empty());
  arrive(state, {lobby({{42, 3}}), frame_from(3, 20, 1)});
  EXPECT_EQ(state.remote_frames.at(42).history.snapshots.size(), 1u);
}

TEST(ServerDispatch, FactsNameTheirSenderBySlot) {
  OnlineClientState state = connected_client();
  arrive(state, {lobby({{42, 3}})});
  state.events.clear();
  ServerMessage::Facts facts{3, 77, 2, {}, {1, 2, 3}};
  ServerMessage::Facts stray = facts;
  stray.slot = 4;
  arrive(state, {ServerMessage{facts}, ServerMessage{stray}});
  ASSERT_EQ(kinds(state.events), std::vector<std::size_t>{kRemoteFacts});
  EXPECT_EQ(std::get<RemoteFacts>(state.events[0]),
            (RemoteFacts{77, 2, 42, {}, {1, 2, 3}}));
}

TEST(ServerDispatch, TransportMessagesAreConsumed) {
  OnlineClientState state = connected_client();
  arrive(state, {ServerMessage{ServerMessage::Welcome{9}}, ServerMessage{ServerMessage::Pong{5}},
                 ServerMessage{ServerMessage::FrameAck{100, 0}},
                 ServerMessage{ServerMessage::FrameAck{98, 0}},
                 ServerMessage{ServerMessage::FrameAck{103, 0}},
                 ServerMessage{ServerMessage::FrameAck{70, 0}}});
  ASSERT_EQ(kinds(state.events), std::vector<std::size_t>{kSignedIn});
  EXPECT_EQ(std::get<SignedIn>(state.events[0]).player_id, 9u);
  EXPECT_TRUE(state.signed_in);
  EXPECT_TRUE(state.send_window.present);
  EXPECT_EQ(state.send_window.newest, 103u);
  EXPECT_EQ(state.send_window.mask, 20u);

  // A new game has seen none of our snapshots.
  frames::insert_snapshot_history(state.send_history, frames::QuantizedSnapshot{});
  arrive(state, {lobby({})});
  EXPECT_FALSE(state.send_window.present);
  EXPECT_TRUE(state.send_history.snapshots.empty());
}

TEST(ServerDispatch, ARefusalEndsTheSessionAndStopsTheDispatch) {
  OnlineClientState state = connected_client();
  arrive(state, {ServerMessage{ServerMessage::ChatEnabled{}}, ServerMessage{ServerMessage::Refused{5}},
                 ServerMessage{ServerMessage::ChatEnabled{}}});
  EXPECT_EQ(kinds(state.events), (std::vector<std::size_t>{kMessage, kDisconnected}));
  EXPECT_EQ(std::get<Disconnected>(state.events[1]).reason,
            DisconnectReason{DisconnectReason::Refused{5}});
  EXPECT_TRUE(std::holds_alternative<Ended>(state.phase));
}

TEST(ServerDispatch, UndecodableMessagesEndTheSessionOnlyWhenReliable) {
  OnlineClientState state = connected_client();
  auto& connection = std::get<Connected>(state.phase).connection;
  connection.incoming_unreliable.push_back({0xEE});
  connection.incoming_unreliable.push_back(codec::encode_server_message({ServerMessage::ChatEnabled{}}));
  dispatch_server_messages(state);
  EXPECT_EQ(kinds(state.events), std::vector<std::size_t>{kMessage});

  for (const ByteBuffer& bad : {ByteBuffer{0xEE}, ByteBuffer{1}, ByteBuffer{20, 0, 0}}) {
    OnlineClientState s = connected_client();
    std::get<Connected>(s.phase).connection.incoming_reliable.push_back(bad);
    dispatch_server_messages(s);
    ASSERT_EQ(kinds(s.events), std::vector<std::size_t>{kDisconnected});
    EXPECT_EQ(std::get<Disconnected>(s.events[0]).reason, DisconnectReason{DisconnectReason::Closed{1}});
  }
}

}  // namespace
}  // namespace tarvo2::net::client
