// Hostile server messages handed to the client's dispatch, as a connection
// would queue them after each datagram. The input is a list of records: a
// flags byte (bit 0: reliable; bit 1: dispatch after this record), a
// little-endian u16 length and that many message bytes. After each dispatch
// the roster holds at most one player per slot, only seated players have
// streams, the session ends with exactly one Disconnected event, and a live
// session has drained its queues. With TARVO2_FUZZ_SEED_DIR set, the first
// run writes seed inputs built from real messages into that folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/client/dispatch.hpp"
#include "lib/tarvo2-net/src/frames/state_run.hpp"
#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace {

using namespace tarvo2::net;
using namespace tarvo2::net::client;
using codec::ServerMessage;

constexpr std::size_t kMaxRecords = 256;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

void check_state(const OnlineClientState& state) {
  check(state.roster.size() <= 8, "roster outgrew the slots");
  for (const auto& [player, stream] : state.remote_frames) {
    check(state.roster.count(player) == 1, "a stream without a seated player");
    check(stream.history.snapshots.size() <= frames::kSnapshotHistoryLength, "history too long");
  }
  std::size_t ends = 0;
  for (const ClientEvent& e : state.events) ends += std::holds_alternative<Disconnected>(e);
  if (const auto* connected = std::get_if<Connected>(&state.phase)) {
    check(ends == 0, "a live session reported its end");
    check(connected->connection.incoming_reliable.empty() &&
              connected->connection.incoming_unreliable.empty(),
          "messages left behind");
  } else {
    check(ends == 1 && std::holds_alternative<Disconnected>(state.events.back()),
          "the end was not reported exactly once, last");
  }
}

void add_record(std::vector<std::uint8_t>& out, const ServerMessage& m, std::uint8_t flags) {
  const codec::ByteBuffer bytes = codec::encode_server_message(m);
  out.push_back(flags);
  out.push_back(static_cast<std::uint8_t>(bytes.size()));
  out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_seeds(const char* dir) {
  std::mt19937 rng(5);
  const auto frame = [&](std::uint8_t slot, std::uint32_t tick, std::size_t count) {
    std::vector<frames::QuantizedSnapshot> snapshots;
    for (std::uint32_t i = 0; i < count; ++i) {
      snapshots.push_back(testing::random_snapshot(rng, tick + i, testing::SnapshotShape{}, 12));
    }
    return ServerMessage{
        ServerMessage::RemoteFrames{slot, frames::state_run_of(*frames::pack_snapshot_frame(snapshots, {}))}};
  };
  ServerMessage::GameJoined lobby;
  lobby.players = {{1, 0, "a"}, {2, 1, "b"}, {3, 1, "c"}};
  std::vector<std::vector<std::uint8_t>> seeds(3);
  add_record(seeds[0], {lobby}, 3);
  add_record(seeds[0], frame(1, 10, 3), 1);
  add_record(seeds[0], frame(0, 4, 1), 2);
  add_record(seeds[0], {ServerMessage::Facts{1, 7, 1, {}, {1, 2}}}, 3);
  add_record(seeds[1], {ServerMessage::Welcome{9}}, 1);
  add_record(seeds[1], {ServerMessage::PlayerJoin{{5, 2, "d"}}}, 1);
  add_record(seeds[1], frame(2, 1, 8), 0);
  add_record(seeds[1], {ServerMessage::FrameAck{100, 3}}, 3);
  add_record(seeds[1], {ServerMessage::PlayerLeave{5, 0}}, 3);
  add_record(seeds[2], {ServerMessage::Pong{1}}, 0);
  add_record(seeds[2], {ServerMessage::ChatEnabled{}}, 1);
  add_record(seeds[2], {ServerMessage::Refused{4}}, 1);
  add_record(seeds[2], {ServerMessage::Chat{1, "hi"}}, 3);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(std::string(dir) + "/dispatch-" + std::to_string(i), std::ios::binary)
        .write(reinterpret_cast<const char*>(seeds[i].data()),
               static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool seeded = [] {
    if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
    return true;
  }();
  (void)seeded;
  OnlineClientState state;
  state.phase = Connected{codec::new_net_connection(crypto::PacketCrypto{}, 1, Instant{})};
  std::span<const std::uint8_t> rest(data, size);
  for (std::size_t records = 0; rest.size() >= 3 && records < kMaxRecords; ++records) {
    const std::uint8_t flags = rest[0];
    const std::size_t length = std::min<std::size_t>(rest[1] | (std::size_t{rest[2]} << 8), rest.size() - 3);
    const codec::ByteBuffer bytes(rest.begin() + 3, rest.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    rest = rest.subspan(3 + length);
    auto* connected = std::get_if<Connected>(&state.phase);
    if (!connected) break;
    ((flags & 1) ? connected->connection.incoming_reliable : connected->connection.incoming_unreliable)
        .push_back(bytes);
    if (flags & 2) {
      dispatch_server_messages(state);
      check_state(state);
    }
  }
  dispatch_server_messages(state);
  check_state(state);
  return 0;
}
