#include "lib/tarvo2-net/src/client/online_client_thread.hpp"

#include <bit>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-net/src/client/net_simulator.hpp"
#include "lib/tarvo2-net/src/frames/state_run.hpp"
#include "lib/tarvo2-net/src/server.hpp"
#include "lib/tarvo2-platform/src/sockets/udp_socket.hpp"

namespace tarvo2::net::client {

namespace {

using codec::ClientMessage;
using platform::sockets::SocketAddress;
using platform::sockets::SocketError;
using platform::sockets::UdpSocket;

constexpr Duration kIdleSleep = std::chrono::milliseconds(1);

Instant now_instant() { return std::chrono::steady_clock::now(); }

void send_ignoring_errors(UdpSocket& socket, const ByteBuffer& datagram) {
  (void)socket.send(datagram);
}

base::Result<UdpSocket, std::string> open_socket(std::string_view address) {
  const std::string with_port = server_address_with_port(address);
  auto resolved = platform::sockets::resolve_socket_addresses(with_port);
  if (!resolved) return base::Err(fmt::format("{}: {}", address, resolved.error()));
  const SocketAddress* server = nullptr;
  for (const SocketAddress& a : *resolved) {
    if (!a.is_v6) {
      server = &a;
      break;
    }
  }
  if (!server) return base::Err(fmt::format("{}: no IPv4 address", address));
  SocketAddress any;  // 0.0.0.0, a port the system picks
  auto socket = UdpSocket::bind(any);
  if (!socket) return base::Err(std::move(socket).error().text);
  if (auto c = socket->connect(*server); !c) return base::Err(std::move(c).error().text);
  if (auto n = socket->set_non_blocking(); !n) return base::Err(std::move(n).error().text);
  return std::move(*socket);
}

// The loop's own state besides the client record.
struct Loop {
  OnlineClientState state;
  UdpSocket socket;
  std::optional<NetSimulator> simulator;
  Instant last_presence;
  std::optional<Instant> presence_requested;
  ByteBuffer buffer = ByteBuffer(kReceiveBufferBytes);
};

enum class Pass { kGoOn, kStop };

void take_send(Loop& loop, const ClientMessage& message, bool touch_presence, Instant now) {
  if (touch_presence && std::holds_alternative<ClientMessage::StayActive>(message.kind)) {
    loop.last_presence = now;
  }
  send_client_message(loop.state, message);
}

// Leaves: the disconnect datagrams go straight out, past the simulator.
Pass leave(Loop& loop) {
  disconnect_online_client(loop.state);
  for (const ByteBuffer& d : loop.state.outgoing) send_ignoring_errors(loop.socket, d);
  loop.state.outgoing.clear();
  return Pass::kStop;
}

// Takes every waiting command; true in `active` when one counted as work.
Pass take_commands(Loop& loop, base::Receiver<ClientCommand>& commands, bool& active) {
  for (;;) {
    std::optional<ClientCommand> command;
    const base::ReceiveStatus status = commands.try_receive(command);
    if (status == base::ReceiveStatus::kEmpty) return Pass::kGoOn;
    if (status == base::ReceiveStatus::kDisconnected) return leave(loop);
    const Instant now = now_instant();
    auto& kind = command->kind;
    if (auto* send = std::get_if<ClientCommand::Send>(&kind)) {
      take_send(loop, send->message, true, now);
      active = true;
    } else if (auto* batch = std::get_if<ClientCommand::SendBatch>(&kind)) {
      for (const ClientMessage& m : batch->messages) take_send(loop, m, false, now);
      if (!batch->snapshots.empty()) {
        loop.last_presence = now;
        send_state_frames(loop.state, batch->snapshots);
      }
      active = true;
    } else if (const auto* keep = std::get_if<ClientCommand::KeepPresence>(&kind)) {
      if (!keep->on) {
        loop.presence_requested.reset();
      } else if (!loop.presence_requested) {
        loop.presence_requested = now;
      }
    } else {
      return leave(loop);
    }
  }
}

base::Result<void, std::string> read_socket(Loop& loop, bool& active) {
  for (std::size_t n = 0; n < kMaxDatagramsPerPass; ++n) {
    auto received = loop.socket.receive(loop.buffer);
    if (!received) {
      const SocketError& error = received.error();
      if (error.kind == SocketError::Kind::kWouldBlock ||
          error.kind == SocketError::Kind::kConnectionReset) {
        return {};
      }
      return base::Err(error.text);
    }
    active = true;
    const std::span<const std::uint8_t> datagram(loop.buffer.data(), *received);
    if (loop.simulator) {
      delay_datagram(*loop.simulator, NetDirection::kIncoming,
                     ByteBuffer(datagram.begin(), datagram.end()), now_instant());
    } else {
      handle_client_datagram(loop.state, datagram, now_instant());
    }
  }
  return {};
}

void keep_presence(Loop& loop, Instant now) {
  if (!loop.presence_requested || now - *loop.presence_requested >= kPresenceWindow ||
      now - loop.last_presence < kPresenceInterval) {
    return;
  }
  send_client_message(loop.state, {ClientMessage::StayActive{}});
  loop.last_presence = now;
}

void send_outgoing(Loop& loop) {
  std::vector<ByteBuffer> outgoing = std::move(loop.state.outgoing);
  loop.state.outgoing.clear();
  if (!loop.simulator) {
    for (const ByteBuffer& d : outgoing) send_ignoring_errors(loop.socket, d);
    return;
  }
  const Instant now = now_instant();
  for (ByteBuffer& d : outgoing) delay_datagram(*loop.simulator, NetDirection::kOutgoing, std::move(d), now);
  for (const ByteBuffer& d : take_due_datagrams(*loop.simulator, NetDirection::kOutgoing, now)) {
    send_ignoring_errors(loop.socket, d);
  }
}

Pass deliver_events(Loop& loop, base::Sender<ClientEvent>& events) {
  limit_pending_events(loop.state, events.queued());
  std::vector<ClientEvent> pending = std::move(loop.state.events);
  loop.state.events.clear();
  for (ClientEvent& e : pending) {
    // The session has gone: end quietly; the server times us out.
    if (!events.send(std::move(e))) return Pass::kStop;
  }
  return Pass::kGoOn;
}

// After the end, only the session's close matters.
void wait_for_close(base::Receiver<ClientCommand>& commands) {
  while (auto command = commands.receive()) {
    if (std::holds_alternative<ClientCommand::Close>(command->kind)) return;
  }
}

}  // namespace

ClientSettings process_client_settings() {
  return {crypto::handshake_key(), net_conditions_from_environment()};
}

std::string server_address_with_port(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon != std::string_view::npos && base::parse_decimal_u16(address.substr(colon + 1))) {
    return std::string(address);
  }
  return fmt::format("{}:{}", address, kDefaultServerPort);
}

std::uint64_t client_nonce(std::chrono::system_clock::time_point wall_clock) {
  const auto since_epoch = wall_clock.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return kNonceFallback;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return (std::rotl(static_cast<std::uint64_t>(seconds.count()), 32) ^
          static_cast<std::uint64_t>(nanos.count())) |
         1u;
}

// A send queue that overflows means the server has stopped taking what we
// send: the session is as good as timed out.
void queue_reliably(OnlineClientState& state, codec::NetConnection& connection,
                    const ByteBuffer& bytes) {
  if (!codec::queue_reliable_message(connection, bytes)) {
    close_online_client(state, {DisconnectReason::TimedOut{}});
  }
}

void send_client_message(OnlineClientState& state, const ClientMessage& message) {
  if (auto* connected = std::get_if<Connected>(&state.phase)) {
    queue_reliably(state, connected->connection, codec::encode_client_message(message));
  }
}

void send_state_frames(OnlineClientState& state, std::span<const frames::PlayerSnapshot> snapshots) {
  auto* connected = std::get_if<Connected>(&state.phase);
  if (!connected) return;
  const auto frame =
      frames::make_outgoing_snapshot_frame(state.send_history, state.send_window, snapshots);
  if (!frame) return;
  const ClientMessage message{ClientMessage::StateRun{frames::state_run_of(*frame)}};
  ByteBuffer bytes = codec::encode_client_message(message);
  if (bytes.size() > codec::kMaxUnreliableBytes) {
    queue_reliably(state, connected->connection, bytes);
  } else {
    (void)codec::send_unreliable(connected->connection, std::move(bytes));
  }
}

void disconnect_online_client(OnlineClientState& state) {
  if (auto* connected = std::get_if<Connected>(&state.phase)) {
    for (int i = 0; i < kDisconnectDatagrams; ++i) {
      if (auto d = codec::build_disconnect_packet(connected->connection, 0)) {
        state.outgoing.push_back(std::move(*d));
      }
    }
  }
  state.phase = Ended{};
}

void limit_pending_events(OnlineClientState& state, std::size_t already_queued) {
  auto& pending = state.events;
  if (already_queued + pending.size() <= kMaxQueuedEvents) return;
  std::optional<ClientEvent> ending;
  for (ClientEvent& e : pending) {
    if (std::holds_alternative<Disconnected>(e)) ending = std::move(e);
  }
  pending.clear();
  if (ending) {
    pending.push_back(std::move(*ending));
  } else {
    close_online_client(state, {DisconnectReason::Closed{1}});
  }
}

base::Result<void, std::string> connect_online_client(std::string_view address,
                                                      std::string nickname, std::string version,
                                                      base::Receiver<ClientCommand>& commands,
                                                      base::Sender<ClientEvent>& events,
                                                      const ClientSettings& settings) {
  auto socket = open_socket(address);
  if (!socket) return base::Err(std::move(socket).error());
  const std::uint64_t nonce = client_nonce(std::chrono::system_clock::now());
  auto state = new_online_client_state(settings.handshake_key, std::move(nickname),
                                       std::move(version), nonce, now_instant());
  if (!state) return base::Err(std::move(state).error());
  Loop loop{std::move(*state), std::move(*socket), std::nullopt, now_instant(), std::nullopt};
  if (settings.net_conditions) loop.simulator = create_net_simulator(*settings.net_conditions, nonce);

  for (;;) {
    bool active = false;
    if (take_commands(loop, commands, active) == Pass::kStop) return {};
    TARVO2_TRY(read_socket(loop, active));
    keep_presence(loop, now_instant());
    if (loop.simulator) {
      const Instant now = now_instant();
      for (const ByteBuffer& d : take_due_datagrams(*loop.simulator, NetDirection::kIncoming, now)) {
        handle_client_datagram(loop.state, d, now);
      }
    }
    drive_online_client(loop.state, now_instant());
    send_outgoing(loop);
    if (deliver_events(loop, events) == Pass::kStop) return {};
    if (std::holds_alternative<Ended>(loop.state.phase)) {
      wait_for_close(commands);
      return {};
    }
    if (!active) std::this_thread::sleep_for(kIdleSleep);
  }
}

void run_online_client_thread(std::string address, std::string nickname, std::string version,
                              base::Receiver<ClientCommand> commands,
                              base::Sender<ClientEvent> events, ClientSettings settings) {
  auto outcome = connect_online_client(address, std::move(nickname), std::move(version), commands,
                                       events, settings);
  if (!outcome) {
    (void)events.send(Disconnected{{DisconnectReason::Network{std::move(outcome).error()}}});
  }
}

}  // namespace tarvo2::net::client
