#pragma once

// The network thread of one connection attempt: it owns the UDP socket, the
// client record and the connection, and talks to the session only through
// two channels, commands in and events out. One polling loop takes the
// commands, reads the socket, keeps the presence message going while asked,
// drives the session and sends what is due.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/channel.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/client/handshake.hpp"

namespace tarvo2::net::client {

struct ClientCommand {
  struct Send {
    codec::ClientMessage message;
  };
  // The messages go first, in order; the snapshots then as one frame.
  struct SendBatch {
    std::vector<codec::ClientMessage> messages;
    std::vector<frames::PlayerSnapshot> snapshots;
  };
  struct KeepPresence {
    bool on = false;
  };
  struct Close {};
  std::variant<Send, SendBatch, KeepPresence, Close> kind;
};

inline constexpr Duration kPresenceInterval = std::chrono::milliseconds(250);
inline constexpr Duration kPresenceWindow = std::chrono::seconds(30);
inline constexpr std::uint64_t kNonceFallback = 0x5EED;
// A datagram longer than the protocol allows is cut by the read and then
// fails to open.
inline constexpr std::size_t kReceiveBufferBytes = 2048;
inline constexpr int kDisconnectDatagrams = 3;
// A server that sends faster than one pass can take stops being read for
// that pass, so that the session's commands still get their turn.
inline constexpr std::size_t kMaxDatagramsPerPass = 256;
// Events the session has not collected yet. A server that produces more
// than the session takes between two polls is flooding: it is dropped.
inline constexpr std::size_t kMaxQueuedEvents = 65536;

// Where the thread's settings come from: the process-wide handshake key and
// TARVO2_DIAGNOSTIC_NET, unless a caller (a test) says otherwise.
struct ClientSettings {
  const crypto::HandshakeKey* handshake_key = nullptr;
  std::optional<std::vector<std::uint64_t>> net_conditions;
};
ClientSettings process_client_settings();

// The address as given when the text after its last ':' is a port, else
// the address with ":32082" added.
std::string server_address_with_port(std::string_view address);

// Seconds rotated by 32 bits, XOR the nanoseconds, with the low bit set;
// 24301 for a clock before 1970.
std::uint64_t client_nonce(std::chrono::system_clock::time_point wall_clock);

// Queues the message reliably while connected; drops it otherwise.
void send_client_message(OnlineClientState& state, const codec::ClientMessage& message);
// Sends the local player's snapshots as one frame coded against what the
// server acknowledged: unreliably when it fits one datagram's message.
void send_state_frames(OnlineClientState& state, std::span<const frames::PlayerSnapshot> snapshots);
// Leaves on the session's behalf: three disconnect datagrams when
// connected, then Ended without an event.
void disconnect_online_client(OnlineClientState& state);

// Keeps the session's unread events within kMaxQueuedEvents, given how
// many wait in the channel already: past it the server is dropped (Closed
// with code 1) and only the end of the session is reported.
void limit_pending_events(OnlineClientState& state, std::size_t already_queued);

// Sets up the socket and the record and runs the loop until the session
// closes or goes away (success), or fails with the text to report.
base::Result<void, std::string> connect_online_client(std::string_view address,
                                                      std::string nickname, std::string version,
                                                      base::Receiver<ClientCommand>& commands,
                                                      base::Sender<ClientEvent>& events,
                                                      const ClientSettings& settings);

// The body of the "online" thread: a failure becomes one Disconnected event
// with reason Network.
void run_online_client_thread(std::string address, std::string nickname, std::string version,
                              base::Receiver<ClientCommand> commands,
                              base::Sender<ClientEvent> events, ClientSettings settings);

}  // namespace tarvo2::net::client
