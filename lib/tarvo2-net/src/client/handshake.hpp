#pragma once

// The online client's side of a session: the three-datagram handshake (hello
// repeated until an accept or a reject answers it), the periodic step that
// keeps the session alive, acknowledges other players' frames and reports
// the clock, the handling of every received datagram, and the one way every
// session ends: a single Disconnected event with its reason.

#include <cstdint>
#include <deque>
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

struct Disconnected {
  DisconnectReason reason;
  bool operator==(const Disconnected&) const = default;
};
using ClientEvent = std::variant<Disconnected>;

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

// What the client knows of another player's frames: the ticks of the
// snapshots it holds, oldest first.
struct RemoteFrameStream {
  std::deque<std::uint32_t> ticks;
};

struct OnlineClientState {
  crypto::HandshakeKey handshake_key{};
  ClientPhase phase;
  codec::ClientMessage join_message;
  std::vector<ByteBuffer> outgoing;
  std::vector<ClientEvent> events;
  std::map<std::uint64_t, RemoteFrameStream> remote_frames;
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
    const crypto::HandshakeKey* handshake_key, std::string nickname, std::uint64_t nonce,
    Instant now);

void drive_online_client(OnlineClientState& state, Instant now);
void handle_client_datagram(OnlineClientState& state, std::span<const std::uint8_t> datagram,
                            Instant now);
// Ends the session with `reason` unless it has ended already.
void close_online_client(OnlineClientState& state, DisconnectReason reason);

ByteBuffer build_client_hello(std::uint64_t nonce, const crypto::PublicKey& client_public,
                              const crypto::Tag16& tag);

// The acknowledgement of a remote player's frames from the ticks held
// (oldest first): the newest tick and the mask of the 32 ticks before it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_ack_of(
    const std::deque<std::uint32_t>& ticks);

}  // namespace tarvo2::net::client
