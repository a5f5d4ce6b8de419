#include "lib/tarvo2-net/src/client/dispatch.hpp"

#include <utility>

#include "lib/tarvo2-net/src/frames/state_run.hpp"

namespace tarvo2::net::client {

namespace {

using codec::ServerMessage;

std::optional<std::uint64_t> player_in_slot(const OnlineClientState& state, std::uint8_t slot) {
  for (const auto& [player, held] : state.roster) {
    if (held == slot) return player;
  }
  return std::nullopt;
}

void forget_player(OnlineClientState& state, std::uint64_t player) {
  state.roster.erase(player);
  state.remote_frames.erase(player);
  state.acks_sent.erase(player);
}

// A slot holds one player: whoever held it before has gone. This also keeps
// the roster, and the streams kept per player, at most eight entries long
// however many joins a server sends.
void seat_player(OnlineClientState& state, std::uint64_t player, std::uint8_t slot) {
  if (const auto previous = player_in_slot(state, slot); previous && *previous != player) {
    forget_player(state, *previous);
  }
  state.roster[player] = slot;
}

void take_lobby_state(OnlineClientState& state, const ServerMessage::GameJoined& lobby) {
  state.roster.clear();
  state.remote_frames.clear();
  state.acks_sent.clear();
  for (const codec::GamePlayer& p : lobby.players) seat_player(state, p.player_id, p.slot);
  // A new game has seen none of our snapshots: the next ones go without
  // references.
  state.send_history = {};
  state.send_window = {};
}

void take_remote_frames(OnlineClientState& state, const ServerMessage::RemoteFrames& frames) {
  const auto player = player_in_slot(state, frames.slot);
  if (!player) return;
  frames::RemoteFrameStream& stream = state.remote_frames[*player];
  const frames::FrameIntake intake =
      frames::receive_snapshot_frame(stream.history, frames::snapshot_frame_of(frames.run));
  if (intake.outcome != frames::FrameIntake::Outcome::kDecoded) return;
  for (std::size_t i = 0; i < intake.snapshots.size(); ++i) {
    state.events.push_back(RemoteSnapshot{i + 1 == intake.snapshots.size(), *player,
                                          frames::dequantize_snapshot(stream.kept_pose,
                                                                      intake.snapshots[i])});
  }
}

void dispatch(OnlineClientState& state, ServerMessage message) {
  auto& kind = message.kind;
  if (const auto* welcome = std::get_if<ServerMessage::Welcome>(&kind)) {
    state.signed_in = true;
    state.events.push_back(SignedIn{welcome->user_id});
    return;
  }
  if (const auto* refused = std::get_if<ServerMessage::Refused>(&kind)) {
    close_online_client(state, {DisconnectReason::Refused{refused->reason}});
    return;
  }
  if (auto* facts = std::get_if<ServerMessage::Facts>(&kind)) {
    if (const auto player = player_in_slot(state, facts->slot)) {
      state.events.push_back(RemoteFacts{facts->tick, facts->stint, *player,
                                         std::move(facts->notes), std::move(facts->data)});
    }
    return;
  }
  if (const auto* frames = std::get_if<ServerMessage::RemoteFrames>(&kind)) {
    take_remote_frames(state, *frames);
    return;
  }
  if (const auto* ack = std::get_if<ServerMessage::FrameAck>(&kind)) {
    frames::merge_acknowledgement(state.send_window, {ack->latest, ack->mask});
    return;
  }
  if (std::holds_alternative<ServerMessage::Pong>(kind)) return;

  if (const auto* lobby = std::get_if<ServerMessage::GameJoined>(&kind)) {
    take_lobby_state(state, *lobby);
  } else if (const auto* join = std::get_if<ServerMessage::PlayerJoin>(&kind)) {
    // Someone joining afresh starts a fresh stream.
    state.remote_frames.erase(join->player.player_id);
    seat_player(state, join->player.player_id, join->player.slot);
  } else if (const auto* leave = std::get_if<ServerMessage::PlayerLeave>(&kind)) {
    forget_player(state, leave->user_id);
  }
  state.events.push_back(Message{std::move(message)});
}

}  // namespace

void dispatch_server_messages(OnlineClientState& state) {
  while (auto* connected = std::get_if<Connected>(&state.phase)) {
    codec::NetConnection& connection = connected->connection;
    const bool reliable = !connection.incoming_reliable.empty();
    auto& queue = reliable ? connection.incoming_reliable : connection.incoming_unreliable;
    if (queue.empty()) return;
    const ByteBuffer bytes = std::move(queue.front());
    queue.pop_front();
    auto message = codec::decode_server_message(bytes);
    if (!message) {
      if (reliable) close_online_client(state, {DisconnectReason::Closed{1}});
      continue;
    }
    dispatch(state, std::move(*message));
  }
}

}  // namespace tarvo2::net::client
