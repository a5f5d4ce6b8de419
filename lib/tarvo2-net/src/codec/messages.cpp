#include "lib/tarvo2-net/src/codec/messages.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::net::codec {

using base::Err;

namespace {

template <typename T>
using Read = base::Result<T, WireError>;

// ---------------------------------------------------------------- writing

void write_bool(ByteBuffer& out, bool value) {
  write_u8(out, value ? 1 : 0);
}

void write_attributes(ByteBuffer& out, const GameAttributes& a) {
  write_length_prefixed(out, a.game_version);
  write_u8(out, a.challenge_type);
  write_u64(out, a.challenge_key);
  write_bool(out, a.is_private);
  write_u8(out, a.max_players);
  write_bool(out, a.ranked);
}

void write_player(ByteBuffer& out, const GamePlayer& p) {
  write_u64(out, p.player_id);
  write_u8(out, p.slot);
  write_length_prefixed(out, p.nickname);
}

void write_summary(ByteBuffer& out, const GameSummary& s) {
  write_u32(out, s.game_id);
  write_u8(out, s.challenge_type);
  write_u64(out, s.challenge);
  write_u8(out, s.players);
  write_u8(out, s.max_players);
  write_u8(out, s.phase);
}

void write_score(ByteBuffer& out, const ScoreRecord& s) {
  write_u32(out, s.value_a);
  write_signed_varint(out, s.score);
  write_varint(out, s.value_b);
  write_u16(out, s.value_c);
  write_bool(out, s.flag);
}

void write_state_run(ByteBuffer& out, const StateRun& run) {
  write_varint(out, run.base_tick);
  write_u8(out, run.run_length);
  for (const auto& tick : run.ticks) {
    write_varint(out, tick ? std::uint32_t(run.base_tick - *tick) : 0u);
  }
  out.insert(out.end(), run.payload.begin(), run.payload.end());
}

template <typename T, typename Write>
void write_list(ByteBuffer& out, const std::vector<T>& items, Write write) {
  write_varint(out, items.size());
  for (const T& item : items) write(out, item);
}

// One overload per kind writes the fields after the kind byte.
struct ClientBody {
  ByteBuffer& out;
  void operator()(const ClientMessage::SignIn& m) {
    write_length_prefixed(out, m.nickname);
    write_length_prefixed(out, m.version);
  }
  void operator()(const ClientMessage::FindGame& m) {
    write_u8(out, m.mode);
    write_bool(out, m.ranked);
    write_u8(out, m.challenge_type);
    write_bool(out, m.challenge.has_value());
    write_u64(out, m.challenge.value_or(0));
    write_bool(out, m.is_private);
    write_bool(out, m.create);
    write_u64(out, m.default_challenge);
    write_length_prefixed(out, m.version);
  }
  void operator()(const ClientMessage::SetSkater& m) { write_length_prefixed(out, m.skater); }
  void operator()(const ClientMessage::HostCommand& m) {
    write_u8(out, m.command);
    write_u64(out, m.argument);
  }
  void operator()(const ClientMessage::SetNextChallenge& m) { write_attributes(out, m.attributes); }
  void operator()(const ClientMessage::ChangeChallenge& m) {
    write_u8(out, m.challenge_type);
    write_u64(out, m.challenge);
  }
  void operator()(const ClientMessage::TickDone& m) { write_varint(out, m.tick); }
  void operator()(const ClientMessage::RoundScore& m) { write_score(out, m.score); }
  void operator()(const ClientMessage::RoundFacts& m) {
    write_varint(out, m.tick);
    write_varint(out, m.sequence);
    write_facts_notes(out, m.facts);
    write_length_prefixed(out, m.payload);
  }
  void operator()(const ClientMessage::StateRun& m) { write_state_run(out, m.run); }
  void operator()(const ClientMessage::SlotTicks& m) {
    write_list(out, m.entries, [](ByteBuffer& o, const SlotTick& e) {
      write_u8(o, e.slot);
      write_varint(o, e.tick);
      write_u32(o, e.mask);
    });
  }
  void operator()(const ClientMessage::Ping& m) { write_u64(out, m.stamp); }
  void operator()(const ClientMessage::Vote& m) { write_signed_varint(out, m.vote); }
  void operator()(const ClientMessage::Chat& m) { write_length_prefixed(out, m.text); }
  void operator()(const ClientMessage::JoinGame& m) { write_u32(out, m.game_id); }
  void operator()(const ClientMessage::Propose& m) {
    write_u8(out, m.proposal_type);
    write_u64(out, m.activity);
  }
  void operator()(const ClientMessage::SetOwnedChallenges& m) {
    write_list(out, m.challenges, [](ByteBuffer& o, std::uint64_t key) { write_u64(o, key); });
  }
  void operator()(const ClientMessage::TargetReport& m) {
    write_u64(out, m.player_id);
    write_u32(out, m.tick);
  }
  // Kinds without fields.
  template <typename Empty>
  void operator()(const Empty&) {
    static_assert(std::is_empty_v<Empty>, "every kind with fields has its own writer");
  }
};

struct ServerBody {
  ByteBuffer& out;
  void operator()(const ServerMessage::Welcome& m) { write_u64(out, m.user_id); }
  void operator()(const ServerMessage::Refused& m) { write_u8(out, m.reason); }
  void operator()(const ServerMessage::PlayNowResult& m) { write_u8(out, m.result); }
  void operator()(const ServerMessage::GameJoined& m) {
    write_u32(out, m.game);
    write_u8(out, m.slot);
    write_attributes(out, m.attributes);
    write_list(out, m.players, write_player);
    write_u8(out, m.phase);
    write_list(out, m.participants, [](ByteBuffer& o, std::uint64_t id) { write_u64(o, id); });
  }
  void operator()(const ServerMessage::GameAttributes& m) { write_attributes(out, m.attributes); }
  void operator()(const ServerMessage::PrivacyChanged& m) { write_bool(out, m.is_private); }
  void operator()(const ServerMessage::PlayerJoin& m) { write_player(out, m.player); }
  void operator()(const ServerMessage::PlayerLeave& m) {
    write_u64(out, m.user_id);
    write_u8(out, m.reason);
  }
  void operator()(const ServerMessage::Recipe& m) {
    write_u64(out, m.user_id);
    write_length_prefixed(out, m.data);
  }
  void operator()(const ServerMessage::GameReset& m) {
    write_u8(out, m.kind);
    write_u32(out, m.seed);
    write_u32(out, m.session);
    for (const std::uint64_t id : m.participants) write_u64(out, id);
    write_u64(out, m.activity);
  }
  void operator()(const ServerMessage::SyncPoint& m) { write_varint(out, m.round); }
  void operator()(const ServerMessage::FinalResults& m) {
    write_list(out, m.entries, [](ByteBuffer& o, const ResultEntry& e) {
      write_u64(o, e.player_id);
      write_score(o, e.score);
      write_signed_varint(o, e.value_d);
      write_u32(o, e.value_e);
      write_signed_varint(o, e.value_f);
      write_signed_varint(o, e.value_g);
    });
  }
  void operator()(const ServerMessage::GameTimer& m) {
    write_u8(out, m.code);
    write_u64(out, m.value);
  }
  void operator()(const ServerMessage::GameChange& m) {
    write_u8(out, m.challenge_type);
    write_u64(out, m.challenge_key);
    write_u32(out, m.delay);
  }
  void operator()(const ServerMessage::Kicked& m) { write_u8(out, m.reason); }
  void operator()(const ServerMessage::Facts& m) {
    write_u8(out, m.slot);
    write_varint(out, m.tick);
    write_varint(out, m.stint);
    write_facts_notes(out, m.notes);
    write_length_prefixed(out, m.data);
  }
  void operator()(const ServerMessage::RemoteFrames& m) {
    write_u8(out, m.slot);
    write_state_run(out, m.run);
  }
  void operator()(const ServerMessage::FrameAck& m) {
    write_varint(out, m.latest);
    write_u32(out, m.mask);
  }
  void operator()(const ServerMessage::Pong& m) { write_u64(out, m.time); }
  void operator()(const ServerMessage::Vote& m) {
    write_u64(out, m.user_id);
    write_signed_varint(out, m.score);
  }
  void operator()(const ServerMessage::Chat& m) {
    write_u64(out, m.user_id);
    write_length_prefixed(out, m.text);
  }
  void operator()(const ServerMessage::Lobbies& m) {
    // The count is one byte; rows beyond 64 are not sent.
    const std::size_t rows = std::min(m.games.size(), kMaxListedGames);
    write_u8(out, static_cast<std::uint8_t>(rows));
    for (std::size_t i = 0; i < rows; ++i) write_summary(out, m.games[i]);
  }
  void operator()(const ServerMessage::ChallengeLeave& m) { write_u64(out, m.user_id); }
  void operator()(const ServerMessage::GameProposal& m) {
    write_u8(out, m.kind);
    write_u64(out, m.activity);
    write_u64(out, m.user_id);
    write_u32(out, m.timeout);
  }
  template <typename Empty>
  void operator()(const Empty&) {
    static_assert(std::is_empty_v<Empty>, "every kind with fields has its own writer");
  }
};

// ---------------------------------------------------------------- reading

Read<std::int32_t> read_zig32(ByteReader& r, WireError text) {
  const std::int64_t value = TARVO2_TRY(read_zigzag(r));
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return Err(text);
  }
  return static_cast<std::int32_t>(value);
}

// A byte that must be at most `maximum`, checked as soon as it is read.
Read<std::uint8_t> read_u8_at_most(ByteReader& r, std::uint8_t maximum, WireError text) {
  const std::uint8_t value = TARVO2_TRY(read_u8(r));
  if (value > maximum) return Err(text);
  return value;
}

Read<std::uint8_t> read_slot(ByteReader& r) {
  return read_u8_at_most(r, 7, "slot out of range");
}

template <typename T, typename ReadItem>
Read<std::vector<T>> read_list(ByteReader& r, std::size_t limit, ReadItem read_item) {
  // The count is at most the unread bytes, so the reservation is bounded by
  // the message's own size.
  const std::uint64_t count = TARVO2_TRY(read_varint_length(r, limit));
  std::vector<T> items;
  items.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) items.push_back(TARVO2_TRY(read_item(r)));
  return items;
}

Read<GameAttributes> read_game_attributes(ByteReader& r) {
  GameAttributes a;
  a.game_version = TARVO2_TRY(read_string(r, kMaxNameBytes));
  a.challenge_type = TARVO2_TRY(read_u8(r));
  a.challenge_key = TARVO2_TRY(read_u64(r));
  a.is_private = TARVO2_TRY(read_bool(r));
  a.max_players = TARVO2_TRY(read_u8(r));
  a.ranked = TARVO2_TRY(read_bool(r));
  if (a.challenge_type > 8 || a.max_players < 1 || a.max_players > 8) {
    return Err(WireError("game attributes out of range"));
  }
  return a;
}

Read<GamePlayer> read_game_player(ByteReader& r) {
  GamePlayer p;
  p.player_id = TARVO2_TRY(read_u64(r));
  p.slot = TARVO2_TRY(read_u8(r));
  p.nickname = TARVO2_TRY(read_string(r, kMaxNameBytes));
  if (p.slot > 7) return Err(WireError("slot out of range"));
  return p;
}

Read<GameSummary> read_game_summary(ByteReader& r) {
  GameSummary s;
  s.game_id = TARVO2_TRY(read_u32(r));
  s.challenge_type = TARVO2_TRY(read_u8(r));
  s.challenge = TARVO2_TRY(read_u64(r));
  s.players = TARVO2_TRY(read_u8(r));
  s.max_players = TARVO2_TRY(read_u8(r));
  s.phase = TARVO2_TRY(read_u8(r));
  if (s.phase > 3) return Err(WireError("phase"));
  if (s.challenge_type > 8 || s.max_players < 1 || s.max_players > 8 ||
      s.players > s.max_players) {
    return Err(WireError("lobby out of range"));
  }
  return s;
}

Read<ScoreRecord> read_score_record(ByteReader& r) {
  ScoreRecord s;
  s.value_a = TARVO2_TRY(read_u32(r));
  s.score = TARVO2_TRY(read_zig32(r, "score"));
  s.value_b = TARVO2_TRY(read_var32(r));
  s.value_c = TARVO2_TRY(read_u16(r));
  s.flag = TARVO2_TRY(read_bool(r));
  return s;
}

Read<ResultEntry> read_result_entry(ByteReader& r) {
  ResultEntry e;
  e.player_id = TARVO2_TRY(read_u64(r));
  e.score = TARVO2_TRY(read_score_record(r));
  e.value_d = TARVO2_TRY(read_zig32(r, "value out of range"));
  e.value_e = TARVO2_TRY(read_u32(r));
  e.value_f = TARVO2_TRY(read_zig32(r, "value out of range"));
  e.value_g = TARVO2_TRY(read_zig32(r, "value out of range"));
  return e;
}

Read<FactsNotes> read_facts_notes(ByteReader& r) {
  const std::uint32_t header = TARVO2_TRY(read_var32(r));
  const std::uint32_t votes = header & 0x0Fu;
  const std::uint32_t players = header >> 4 & 0x0Fu;
  if (header > 8191 || votes > 8 || players > 8) return Err(WireError("facts notes"));
  FactsNotes notes;
  notes.flag = (header >> 8 & 1u) != 0;
  for (std::uint32_t i = 0; i < votes; ++i) {
    FactVote v;
    v.player = TARVO2_TRY(read_u8_at_most(r, 7, "player out of range"));
    v.vote = TARVO2_TRY(read_zig32(r, "vote"));
    notes.votes.push_back(v);
  }
  for (std::uint32_t i = 0; i < players; ++i) {
    notes.players.push_back(TARVO2_TRY(read_u8_at_most(r, 7, "player out of range")));
  }
  const std::uint32_t note_count = header >> 9 & 0x0Fu;
  for (std::uint32_t i = 0; i < note_count; ++i) {
    const std::uint8_t kind = TARVO2_TRY(read_u8(r));
    const std::uint32_t value = TARVO2_TRY(read_var32(r));
    if (kind == 0) {
      SpeechLineNote line{value, 0, 0};
      line.first = TARVO2_TRY(read_zig32(r, "speech line"));
      line.second = TARVO2_TRY(read_zig32(r, "speech line"));
      notes.notes.emplace_back(line);
    } else {
      notes.notes.emplace_back(KindNote{kind, value});
    }
  }
  return notes;
}

Read<SlotTick> read_slot_tick(ByteReader& r) {
  SlotTick e;
  e.slot = TARVO2_TRY(read_slot(r));
  e.tick = TARVO2_TRY(read_var32(r));
  e.mask = TARVO2_TRY(read_u32(r));
  return e;
}

Read<StateRun> read_state_run(ByteReader& r) {
  StateRun run;
  run.base_tick = TARVO2_TRY(read_var32(r));
  run.run_length = TARVO2_TRY(read_u8(r));
  if (run.run_length == 0 || run.run_length > 8) return Err(WireError("run length"));
  for (auto& tick : run.ticks) {
    const std::uint32_t offset = TARVO2_TRY(read_var32(r));
    if (offset != 0) tick = run.base_tick - offset;
  }
  // The frames run to the end of the message.
  const auto rest = r.bytes.subspan(r.position);
  run.payload.assign(rest.begin(), rest.end());
  r.position = r.bytes.size();
  return run;
}

template <typename Message, typename Kind>
Read<Message> finish(ByteReader& r, Kind kind) {
  TARVO2_TRY(finish_reading(r));
  return Message{std::move(kind)};
}

Read<ClientMessage> decode_client_kind(std::uint8_t tag, ByteReader& r) {
  using M = ClientMessage;
  const auto done = [&](auto kind) { return finish<M>(r, std::move(kind)); };
  switch (tag) {
    case 0: {
      M::SignIn m;
      m.nickname = TARVO2_TRY(read_string(r, kMaxNameBytes));
      m.version = TARVO2_TRY(read_string(r, kMaxNameBytes));
      return done(std::move(m));
    }
    case 1: {
      M::FindGame m;
      m.mode = TARVO2_TRY(read_u8_at_most(r, 2, "play now mode"));
      m.ranked = TARVO2_TRY(read_bool(r));
      m.challenge_type = TARVO2_TRY(read_u8_at_most(r, 8, "challenge type"));
      const bool present = TARVO2_TRY(read_bool(r));
      const std::uint64_t challenge = TARVO2_TRY(read_u64(r));
      if (present) m.challenge = challenge;
      m.is_private = TARVO2_TRY(read_bool(r));
      m.create = TARVO2_TRY(read_bool(r));
      m.default_challenge = TARVO2_TRY(read_u64(r));
      m.version = TARVO2_TRY(read_string(r, kMaxNameBytes));
      return done(std::move(m));
    }
    case 2:
      return done(M::KeepAlive{});
    case 3:
      return done(M::LeaveGame{});
    case 4:
      return done(M::SetSkater{TARVO2_TRY(read_length_prefixed_bytes(r, kMaxSkaterBytes))});
    case 5: {
      M::HostCommand m;
      m.command = TARVO2_TRY(read_u8(r));
      m.argument = TARVO2_TRY(read_u64(r));
      return done(m);
    }
    case 6:
      return done(M::SetNextChallenge{TARVO2_TRY(read_game_attributes(r))});
    case 7: {
      M::ChangeChallenge m;
      m.challenge_type = TARVO2_TRY(read_u8_at_most(r, 8, "challenge type"));
      m.challenge = TARVO2_TRY(read_u64(r));
      return done(m);
    }
    case 8:
      return done(M::ChallengeLoaded{});
    case 9:
      return done(M::TickDone{TARVO2_TRY(read_var32(r))});
    case 10:
      return done(M::RoundFinished{});
    case 11:
      return done(M::RoundScore{TARVO2_TRY(read_score_record(r))});
    case 12: {
      M::RoundFacts m;
      m.tick = TARVO2_TRY(read_var32(r));
      m.sequence = TARVO2_TRY(read_var32(r));
      m.facts = TARVO2_TRY(read_facts_notes(r));
      m.payload = TARVO2_TRY(read_length_prefixed_bytes(r, kMaxFactsDataBytes));
      return done(std::move(m));
    }
    case 13:
      return done(M::StateRun{TARVO2_TRY(read_state_run(r))});
    case 14:
      return done(M::SlotTicks{TARVO2_TRY(read_list<SlotTick>(r, kMaxGamePlayers, read_slot_tick))});
    case 15:
      return done(M::Ping{TARVO2_TRY(read_u64(r))});
    case 16:
      return done(M::Vote{TARVO2_TRY(read_zig32(r, "vote"))});
    case 17:
      return done(M::StayActive{});
    case 18:
      return done(M::Chat{TARVO2_TRY(read_string(r, kMaxChatBytes))});
    case 19:
      return done(M::ListGames{});
    case 20:
      return done(M::JoinGame{TARVO2_TRY(read_u32(r))});
    case 21:
      return done(M::QuitRound{});
    case 22: {
      M::Propose m;
      m.proposal_type = TARVO2_TRY(read_u8_at_most(r, 1, "proposal type"));
      m.activity = TARVO2_TRY(read_u64(r));
      return done(m);
    }
    case 23:
      return done(M::SetOwnedChallenges{TARVO2_TRY(read_list<std::uint64_t>(
          r, kMaxOwnedChallenges, [](ByteReader& in) { return read_u64(in); }))});
    case 24: {
      M::TargetReport m;
      m.player_id = TARVO2_TRY(read_u64(r));
      m.tick = TARVO2_TRY(read_u32(r));
      return done(m);
    }
    default:
      return Err(WireError("unknown client message"));
  }
}

Read<ServerMessage> decode_server_kind(std::uint8_t tag, ByteReader& r) {
  using M = ServerMessage;
  const auto done = [&](auto kind) { return finish<M>(r, std::move(kind)); };
  switch (tag) {
    case 0:
      return done(M::Welcome{TARVO2_TRY(read_u64(r))});
    case 1:
      return done(M::Refused{TARVO2_TRY(read_u8(r))});
    case 2:
      return done(M::PlayNowResult{TARVO2_TRY(read_u8(r))});
    case 3: {
      M::GameJoined m;
      m.game = TARVO2_TRY(read_u32(r));
      m.slot = TARVO2_TRY(read_slot(r));
      m.attributes = TARVO2_TRY(read_game_attributes(r));
      m.players = TARVO2_TRY(read_list<GamePlayer>(r, kMaxGamePlayers, read_game_player));
      m.phase = TARVO2_TRY(read_u8_at_most(r, 3, "phase"));
      m.participants = TARVO2_TRY(read_list<std::uint64_t>(
          r, kMaxGamePlayers, [](ByteReader& in) { return read_u64(in); }));
      return done(std::move(m));
    }
    case 4:
      return done(M::GameAttributes{TARVO2_TRY(read_game_attributes(r))});
    case 5:
      return done(M::PrivacyChanged{TARVO2_TRY(read_bool(r))});
    case 6:
      return done(M::PlayerJoin{TARVO2_TRY(read_game_player(r))});
    case 7: {
      M::PlayerLeave m;
      m.user_id = TARVO2_TRY(read_u64(r));
      m.reason = TARVO2_TRY(read_u8(r));
      return done(m);
    }
    case 8: {
      M::Recipe m;
      m.user_id = TARVO2_TRY(read_u64(r));
      m.data = TARVO2_TRY(read_length_prefixed_bytes(r, kMaxSkaterBytes));
      return done(std::move(m));
    }
    case 9: {
      M::GameReset m;
      m.kind = TARVO2_TRY(read_u8_at_most(r, 2, "reset type"));
      m.seed = TARVO2_TRY(read_u32(r));
      m.session = TARVO2_TRY(read_u32(r));
      for (std::uint64_t& id : m.participants) id = TARVO2_TRY(read_u64(r));
      m.activity = TARVO2_TRY(read_u64(r));
      return done(m);
    }
    case 10:
      return done(M::SyncPoint{TARVO2_TRY(read_var32(r))});
    case 11:
      return done(M::AllPlayersComplete{});
    case 12:
      return done(
          M::FinalResults{TARVO2_TRY(read_list<ResultEntry>(r, kMaxGamePlayers, read_result_entry))});
    case 13: {
      M::GameTimer m;
      m.code = TARVO2_TRY(read_u8(r));
      m.value = TARVO2_TRY(read_u64(r));
      return done(m);
    }
    case 14:
      return done(M::ExitPostChallenge{});
    case 15: {
      M::GameChange m;
      m.challenge_type = TARVO2_TRY(read_u8(r));
      m.challenge_key = TARVO2_TRY(read_u64(r));
      m.delay = TARVO2_TRY(read_u32(r));
      return done(m);
    }
    case 16:
      return done(M::Kicked{TARVO2_TRY(read_u8(r))});
    case 17: {
      M::Facts m;
      m.slot = TARVO2_TRY(read_slot(r));
      m.tick = TARVO2_TRY(read_var32(r));
      m.stint = TARVO2_TRY(read_var32(r));
      m.notes = TARVO2_TRY(read_facts_notes(r));
      m.data = TARVO2_TRY(read_length_prefixed_bytes(r, kMaxFactsDataBytes));
      return done(std::move(m));
    }
    case 18: {
      M::RemoteFrames m;
      m.slot = TARVO2_TRY(read_slot(r));
      m.run = TARVO2_TRY(read_state_run(r));
      return done(std::move(m));
    }
    case 19: {
      M::FrameAck m;
      m.latest = TARVO2_TRY(read_var32(r));
      m.mask = TARVO2_TRY(read_u32(r));
      return done(m);
    }
    case 20:
      return done(M::Pong{TARVO2_TRY(read_u64(r))});
    case 21: {
      M::Vote m;
      m.user_id = TARVO2_TRY(read_u64(r));
      m.score = TARVO2_TRY(read_zig32(r, "vote"));
      return done(m);
    }
    case 22:
      return done(M::ChatEnabled{});
    case 23: {
      M::Chat m;
      m.user_id = TARVO2_TRY(read_u64(r));
      m.text = TARVO2_TRY(read_string(r, kMaxChatBytes));
      return done(std::move(m));
    }
    case 24:
      return done(
          M::Lobbies{TARVO2_TRY(read_list<GameSummary>(r, kMaxListedGames, read_game_summary))});
    case 25:
      return done(M::ChallengeLeave{TARVO2_TRY(read_u64(r))});
    case 26: {
      M::GameProposal m;
      m.kind = TARVO2_TRY(read_u8_at_most(r, 4, "proposal type"));
      m.activity = TARVO2_TRY(read_u64(r));
      m.user_id = TARVO2_TRY(read_u64(r));
      m.timeout = TARVO2_TRY(read_u32(r));
      return done(m);
    }
    default:
      return Err(WireError("unknown server message"));
  }
}

}  // namespace

void write_facts_notes(ByteBuffer& out, const FactsNotes& notes) {
  const std::size_t votes = std::min<std::size_t>(notes.votes.size(), 8);
  const std::size_t players = std::min<std::size_t>(notes.players.size(), 8);
  const std::size_t note_count = std::min<std::size_t>(notes.notes.size(), 15);
  write_varint(out, votes + 16 * players + (notes.flag ? 256u : 0u) + 512 * note_count);
  for (std::size_t i = 0; i < votes; ++i) {
    write_u8(out, notes.votes[i].player);
    write_signed_varint(out, notes.votes[i].vote);
  }
  for (std::size_t i = 0; i < players; ++i) write_u8(out, notes.players[i]);
  for (std::size_t i = 0; i < note_count; ++i) {
    if (const auto* line = std::get_if<SpeechLineNote>(&notes.notes[i])) {
      write_u8(out, 0);
      write_varint(out, line->line);
      write_signed_varint(out, line->first);
      write_signed_varint(out, line->second);
    } else {
      const KindNote& note = std::get<KindNote>(notes.notes[i]);
      // Kind 0 would read back as a speech line.
      if (note.kind == 0) base::panic("a kind note needs a kind of 1 to 255");
      write_u8(out, note.kind);
      write_varint(out, note.value);
    }
  }
}

ByteBuffer encode_client_message(const ClientMessage& message) {
  ByteBuffer out;
  write_u8(out, static_cast<std::uint8_t>(message.kind.index()));
  std::visit(ClientBody{out}, message.kind);
  return out;
}

ByteBuffer encode_server_message(const ServerMessage& message) {
  ByteBuffer out;
  write_u8(out, static_cast<std::uint8_t>(message.kind.index()));
  std::visit(ServerBody{out}, message.kind);
  return out;
}

base::Result<ClientMessage, WireError> decode_client_message(std::span<const std::uint8_t> bytes) {
  ByteReader reader{bytes, 0};
  const std::uint8_t tag = TARVO2_TRY(read_u8(reader));
  return decode_client_kind(tag, reader);
}

base::Result<ServerMessage, WireError> decode_server_message(std::span<const std::uint8_t> bytes) {
  ByteReader reader{bytes, 0};
  const std::uint8_t tag = TARVO2_TRY(read_u8(reader));
  return decode_server_kind(tag, reader);
}

}  // namespace tarvo2::net::codec
