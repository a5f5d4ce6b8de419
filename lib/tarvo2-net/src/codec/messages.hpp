#pragma once

// The messages of the online protocol in both directions: one enumeration of
// client-to-server kinds, one of server-to-client kinds, the records they
// share, and one encoder and decoder for each that client and server both
// use. Every message is its kind byte followed by its fields, with no length
// of its own; the kind byte is the variant's index.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/codec/wire.hpp"

namespace tarvo2::net::codec {

// Limits that decoding enforces and encoders keep to.
inline constexpr std::size_t kMaxNameBytes = 64;  // nicknames and version texts
inline constexpr std::size_t kMaxSkaterBytes = 131072;
inline constexpr std::size_t kMaxFactsDataBytes = 16384;
inline constexpr std::size_t kMaxChatBytes = 200;
inline constexpr std::size_t kMaxOwnedChallenges = 4096;
inline constexpr std::size_t kMaxGamePlayers = 8;
inline constexpr std::size_t kMaxListedGames = 64;

// The version text this client names itself with.
inline constexpr std::string_view kClientVersion = "tarvo2-pc/0.1.0/net2";

struct GameAttributes {
  std::string game_version;
  std::uint8_t challenge_type = 0;  // 0..8
  std::uint64_t challenge_key = 0;
  bool is_private = false;
  std::uint8_t max_players = 8;  // 1..8
  bool ranked = false;
  bool operator==(const GameAttributes&) const = default;
};

struct GamePlayer {
  std::uint64_t player_id = 0;
  std::uint8_t slot = 0;  // 0..7
  std::string nickname;
  bool operator==(const GamePlayer&) const = default;
};

struct GameSummary {
  std::uint32_t game_id = 0;
  std::uint8_t challenge_type = 0;
  std::uint64_t challenge = 0;
  std::uint8_t players = 0;
  std::uint8_t max_players = 8;
  std::uint8_t phase = 0;  // 0 lobby, 1 loading, 2 playing, 3 results or closing
  bool operator==(const GameSummary&) const = default;
};

// A player's report at the end of a round.
struct ScoreRecord {
  std::uint32_t value_a = 0;
  std::int32_t score = 0;
  std::uint32_t value_b = 0;
  std::uint16_t value_c = 0;
  bool flag = false;
  bool operator==(const ScoreRecord&) const = default;
};

struct ResultEntry {
  std::uint64_t player_id = 0;
  ScoreRecord score;
  std::int32_t value_d = 0;
  std::uint32_t value_e = 0;
  std::int32_t value_f = 0;
  std::int32_t value_g = 0;
  bool operator==(const ResultEntry&) const = default;
};

struct FactVote {
  std::uint8_t player = 0;  // 0..7
  std::int32_t vote = 0;
  bool operator==(const FactVote&) const = default;
};

struct SpeechLineNote {
  std::uint32_t line = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;
  bool operator==(const SpeechLineNote&) const = default;
};

// Kind 0 is taken by speech lines; a kind note has kind 1..255.
struct KindNote {
  std::uint8_t kind = 1;
  std::uint32_t value = 0;
  bool operator==(const KindNote&) const = default;
};

using FactsNote = std::variant<SpeechLineNote, KindNote>;

// Only the first 8 votes, 8 players and 15 notes travel.
struct FactsNotes {
  std::vector<FactVote> votes;
  std::vector<std::uint8_t> players;  // player indices 0..7
  bool flag = false;
  std::vector<FactsNote> notes;
  bool operator==(const FactsNotes&) const = default;
};

// A run of one player's state frames: up to four reference ticks and the
// bit-packed frames, which run to the end of the message.
struct StateRun {
  std::uint32_t base_tick = 0;
  std::uint8_t run_length = 1;  // 1..8
  std::array<std::optional<std::uint32_t>, 4> ticks{};
  ByteBuffer payload;
  bool operator==(const StateRun&) const = default;
};

struct SlotTick {
  std::uint8_t slot = 0;  // 0..7
  std::uint32_t tick = 0;
  std::uint32_t mask = 0;  // bit d: tick - 1 - d was received too
  bool operator==(const SlotTick&) const = default;
};

struct ClientMessage {
  struct SignIn {
    std::string nickname;
    std::string version;
    bool operator==(const SignIn&) const = default;
  };
  struct FindGame {
    std::uint8_t mode = 0;  // 0 Quick, 1 Custom, 2 Freeskate
    bool ranked = false;
    std::uint8_t challenge_type = 0;
    std::optional<std::uint64_t> challenge;
    bool is_private = false;
    bool create = false;
    std::uint64_t default_challenge = 0;
    std::string version;
    bool operator==(const FindGame&) const = default;
  };
  struct KeepAlive {
    bool operator==(const KeepAlive&) const = default;
  };
  struct LeaveGame {
    bool operator==(const LeaveGame&) const = default;
  };
  struct SetSkater {
    ByteBuffer skater;
    bool operator==(const SetSkater&) const = default;
  };
  struct HostCommand {
    std::uint8_t command = 0;
    std::uint64_t argument = 0;
    bool operator==(const HostCommand&) const = default;
  };
  struct SetNextChallenge {
    GameAttributes attributes;
    bool operator==(const SetNextChallenge&) const = default;
  };
  struct ChangeChallenge {
    std::uint8_t challenge_type = 0;
    std::uint64_t challenge = 0;
    bool operator==(const ChangeChallenge&) const = default;
  };
  struct ChallengeLoaded {
    bool operator==(const ChallengeLoaded&) const = default;
  };
  struct TickDone {
    std::uint32_t tick = 0;
    bool operator==(const TickDone&) const = default;
  };
  struct RoundFinished {
    bool operator==(const RoundFinished&) const = default;
  };
  struct RoundScore {
    ScoreRecord score;
    bool operator==(const RoundScore&) const = default;
  };
  struct RoundFacts {
    std::uint32_t tick = 0;
    std::uint32_t sequence = 0;
    FactsNotes facts;
    ByteBuffer payload;
    bool operator==(const RoundFacts&) const = default;
  };
  struct StateRun {
    codec::StateRun run;
    bool operator==(const StateRun&) const = default;
  };
  struct SlotTicks {
    std::vector<SlotTick> entries;  // at most 8
    bool operator==(const SlotTicks&) const = default;
  };
  struct Ping {
    std::uint64_t stamp = 0;
    bool operator==(const Ping&) const = default;
  };
  struct Vote {
    std::int32_t vote = 0;
    bool operator==(const Vote&) const = default;
  };
  struct StayActive {
    bool operator==(const StayActive&) const = default;
  };
  struct Chat {
    std::string text;
    bool operator==(const Chat&) const = default;
  };
  struct ListGames {
    bool operator==(const ListGames&) const = default;
  };
  struct JoinGame {
    std::uint32_t game_id = 0;
    bool operator==(const JoinGame&) const = default;
  };
  struct QuitRound {
    bool operator==(const QuitRound&) const = default;
  };
  struct Propose {
    std::uint8_t proposal_type = 0;  // 0..1
    std::uint64_t activity = 0;
    bool operator==(const Propose&) const = default;
  };
  struct SetOwnedChallenges {
    std::vector<std::uint64_t> challenges;
    bool operator==(const SetOwnedChallenges&) const = default;
  };
  struct TargetReport {
    std::uint64_t player_id = 0;
    std::uint32_t tick = 0;
    bool operator==(const TargetReport&) const = default;
  };

  using Kind = std::variant<SignIn, FindGame, KeepAlive, LeaveGame, SetSkater, HostCommand,
                            SetNextChallenge, ChangeChallenge, ChallengeLoaded, TickDone,
                            RoundFinished, RoundScore, RoundFacts, StateRun, SlotTicks, Ping,
                            Vote, StayActive, Chat, ListGames, JoinGame, QuitRound, Propose,
                            SetOwnedChallenges, TargetReport>;
  Kind kind;
  bool operator==(const ClientMessage&) const = default;
};

struct ServerMessage {
  struct Welcome {
    std::uint64_t user_id = 0;
    bool operator==(const Welcome&) const = default;
  };
  struct Refused {
    std::uint8_t reason = 0;
    bool operator==(const Refused&) const = default;
  };
  struct PlayNowResult {
    std::uint8_t result = 0;
    bool operator==(const PlayNowResult&) const = default;
  };
  struct GameJoined {
    std::uint32_t game = 0;
    std::uint8_t slot = 0;
    codec::GameAttributes attributes;
    std::vector<GamePlayer> players;
    std::uint8_t phase = 0;
    std::vector<std::uint64_t> participants;
    bool operator==(const GameJoined&) const = default;
  };
  struct GameAttributes {
    codec::GameAttributes attributes;
    bool operator==(const GameAttributes&) const = default;
  };
  struct PrivacyChanged {
    bool is_private = false;
    bool operator==(const PrivacyChanged&) const = default;
  };
  struct PlayerJoin {
    GamePlayer player;
    bool operator==(const PlayerJoin&) const = default;
  };
  struct PlayerLeave {
    std::uint64_t user_id = 0;
    std::uint8_t reason = 0;
    bool operator==(const PlayerLeave&) const = default;
  };
  struct Recipe {
    std::uint64_t user_id = 0;
    ByteBuffer data;
    bool operator==(const Recipe&) const = default;
  };
  struct GameReset {
    std::uint8_t kind = 0;  // 0..2
    std::uint32_t seed = 0;
    std::uint32_t session = 0;
    std::array<std::uint64_t, 8> participants{};
    std::uint64_t activity = 0;
    bool operator==(const GameReset&) const = default;
  };
  struct SyncPoint {
    std::uint32_t round = 0;
    bool operator==(const SyncPoint&) const = default;
  };
  struct AllPlayersComplete {
    bool operator==(const AllPlayersComplete&) const = default;
  };
  struct FinalResults {
    std::vector<ResultEntry> entries;
    bool operator==(const FinalResults&) const = default;
  };
  struct GameTimer {
    std::uint8_t code = 0;
    std::uint64_t value = 0;
    bool operator==(const GameTimer&) const = default;
  };
  struct ExitPostChallenge {
    bool operator==(const ExitPostChallenge&) const = default;
  };
  struct GameChange {
    std::uint8_t challenge_type = 0;
    std::uint64_t challenge_key = 0;
    std::uint32_t delay = 0;
    bool operator==(const GameChange&) const = default;
  };
  struct Kicked {
    std::uint8_t reason = 0;
    bool operator==(const Kicked&) const = default;
  };
  struct Facts {
    std::uint8_t slot = 0;
    std::uint32_t tick = 0;
    std::uint32_t stint = 0;
    FactsNotes notes;
    ByteBuffer data;
    bool operator==(const Facts&) const = default;
  };
  struct RemoteFrames {
    std::uint8_t slot = 0;
    StateRun run;
    bool operator==(const RemoteFrames&) const = default;
  };
  struct FrameAck {
    std::uint32_t latest = 0;
    std::uint32_t mask = 0;
    bool operator==(const FrameAck&) const = default;
  };
  struct Pong {
    std::uint64_t time = 0;
    bool operator==(const Pong&) const = default;
  };
  struct Vote {
    std::uint64_t user_id = 0;
    std::int32_t score = 0;
    bool operator==(const Vote&) const = default;
  };
  struct ChatEnabled {
    bool operator==(const ChatEnabled&) const = default;
  };
  struct Chat {
    std::uint64_t user_id = 0;
    std::string text;
    bool operator==(const Chat&) const = default;
  };
  struct Lobbies {
    std::vector<GameSummary> games;  // only the first 64 travel
    bool operator==(const Lobbies&) const = default;
  };
  struct ChallengeLeave {
    std::uint64_t user_id = 0;
    bool operator==(const ChallengeLeave&) const = default;
  };
  struct GameProposal {
    std::uint8_t kind = 0;  // 0..4
    std::uint64_t activity = 0;
    std::uint64_t user_id = 0;
    std::uint32_t timeout = 0;
    bool operator==(const GameProposal&) const = default;
  };

  using Kind = std::variant<Welcome, Refused, PlayNowResult, GameJoined, GameAttributes,
                            PrivacyChanged, PlayerJoin, PlayerLeave, Recipe, GameReset,
                            SyncPoint, AllPlayersComplete, FinalResults, GameTimer,
                            ExitPostChallenge, GameChange, Kicked, Facts, RemoteFrames, FrameAck,
                            Pong, Vote, ChatEnabled, Chat, Lobbies, ChallengeLeave, GameProposal>;
  Kind kind;
  bool operator==(const ServerMessage&) const = default;
};

// Encoders cannot fail; callers keep texts, lists and ranges within the
// limits above (the decoder refuses anything else).
ByteBuffer encode_client_message(const ClientMessage& message);
ByteBuffer encode_server_message(const ServerMessage& message);

// The first failing field decides the fixed failure text; nothing of the
// message is kept.
base::Result<ClientMessage, WireError> decode_client_message(std::span<const std::uint8_t> bytes);
base::Result<ServerMessage, WireError> decode_server_message(std::span<const std::uint8_t> bytes);

// The notes of a facts message: a one- or two-byte header of counts, then
// votes, players and notes.
void write_facts_notes(ByteBuffer& out, const FactsNotes& notes);

}  // namespace tarvo2::net::codec
