#pragma once

// The online client's side of a session: the three-datagram handshake (hello
// repeated until an accept or a reject answers it), the periodic step that
// keeps the session alive, acknowledges other players' frames and reports
// the clock, the handling of every received datagram, and the one way every
// session ends: a single Disconnected event with its reason.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/codec/connection.hpp"
#include "lib/tarvo2-net/src/codec/messages.hpp"
#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"
#include "lib/tarvo2-net/src/crypto/session_keys.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_history.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_quantize.hpp"

namespace tarvo2::net::client {

using codec::ByteBuffer;
using codec::Duration;
using codec::Instant;

struct DisconnectReason {
  // No accept before the handshake deadline.
  struct Unreachable {
    bool operator==(const Unreachable&) const = default;
  };
  // A reject answering our hello, with its reason byte.
  struct Refused {
    std::uint8_t code = 0;
    bool operator==(const Refused&) const = default;
  };
  // The server's disconnect (its reason byte), or code 1 for a protocol error.
  struct Closed {
    std::uint8_t code = 0;
    bool operator==(const Closed&) const = default;
  };
  // Silence, or a reliable fragment unacknowledged, for 10 s.
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  // Address and socket failures, and a build that may not go online.
  struct Network {
    std::string text;
    bool operator==(const Network&) const = default;
  };
  std::variant<Unreachable, Refused, Closed, TimedOut, Network> value;
  bool operator==(const DisconnectReason&) const = default;
};

// What the network thread tells the session, in the order it happened.
struct SignedIn {
  std::uint64_t player_id = 0;
  bool operator==(const SignedIn&) const = default;
};
struct Disconnected {
  DisconnectReason reason;
  bool operator==(const Disconnected&) const = default;
};
// A server message the transport does not consume itself, whole.
struct Message {
  codec::ServerMessage message;
  bool operator==(const Message&) const = default;
};
// One snapshot of another player; the last of those one frame gave is
// flagged.
struct RemoteSnapshot {
  bool last_of_batch = false;
  std::uint64_t player_id = 0;
  frames::PlayerSnapshot snapshot;
};
struct RemoteFacts {
  std::uint32_t tick = 0;
  std::uint32_t stint = 0;
  std::uint64_t player_id = 0;
  codec::FactsNotes notes;
  ByteBuffer data;
  bool operator==(const RemoteFacts&) const = default;
};
using ClientEvent = std::variant<SignedIn, Disconnected, Message, RemoteSnapshot, RemoteFacts>;

struct Handshaking {
  std::uint64_t nonce = 0;
  crypto::EphemeralKeyPair keys;  // the secret is wiped when this goes
  Instant next_hello;
  Instant deadline;
};
struct Connected {
  codec::NetConnection connection;
};
struct Ended {};
using ClientPhase = std::variant<Handshaking, Connected, Ended>;

struct OnlineClientState {
  crypto::HandshakeKey handshake_key{};
  ClientPhase phase;
  codec::ClientMessage join_message;
  std::vector<ByteBuffer> outgoing;
  std::vector<ClientEvent> events;
  // The local player's snapshots sent, and what the server acknowledged.
  frames::SnapshotHistory send_history;
  frames::AckWindow send_window;
  // Only players in the roster have a stream; a slot holds one player, so
  // neither map outgrows the eight slots of a game.
  std::map<std::uint64_t, frames::RemoteFrameStream> remote_frames;
  std::map<std::uint64_t, std::uint8_t> roster;
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> acks_sent;
  Instant clock_origin;
  std::optional<Instant> last_clock_report;
  bool signed_in = false;
};

inline constexpr Duration kHelloInterval = std::chrono::milliseconds(250);
inline constexpr Duration kHandshakeTimeout = std::chrono::seconds(8);
inline constexpr Duration kSessionTimeout = std::chrono::seconds(10);
inline constexpr Duration kClockReportInterval = std::chrono::seconds(1);

// A client about to say hello: a fresh ephemeral key pair, the deadline 8 s
// from now and the first hello due at once. Refuses (fail closed) when the
// handshake key is missing or all zero; the error is the sentence to show.
base::Result<OnlineClientState, std::string> new_online_client_state(
    const crypto::HandshakeKey* handshake_key, std::string nickname, std::string version,
    std::uint64_t nonce, Instant now);

void drive_online_client(OnlineClientState& state, Instant now);
void handle_client_datagram(OnlineClientState& state, std::span<const std::uint8_t> datagram,
                            Instant now);
// Ends the session with `reason` unless it has ended already.
void close_online_client(OnlineClientState& state, DisconnectReason reason);

ByteBuffer build_client_hello(std::uint64_t nonce, const crypto::PublicKey& client_public,
                              const crypto::Tag16& tag);

}  // namespace tarvo2::net::client
