#pragma once

// The session's one handle on an online connection: start it, send messages
// and batches, switch the presence message, collect events once a frame and
// shut it down. Everything returns at once except the shut-down, which
// waits for the network thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/channel.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-net/src/client/online_client_thread.hpp"

namespace tarvo2::net::client {

// One connection attempt on its own thread; signing in again means a new
// handle. Dropping a handle shuts it down.
class OnlineClient {
 public:
  OnlineClient() = default;
  OnlineClient(OnlineClient&& other) noexcept;
  OnlineClient& operator=(OnlineClient&& other) noexcept;
  OnlineClient(const OnlineClient&) = delete;
  OnlineClient& operator=(const OnlineClient&) = delete;
  ~OnlineClient();

 private:
  friend OnlineClient start_online_client(std::string, std::string, std::string, ClientSettings);
  friend void send_command(OnlineClient&, ClientCommand);
  friend std::vector<ClientEvent> poll_online_events(OnlineClient&);
  friend void shut_down_online_client(OnlineClient&&);
  void shut_down();

  base::Sender<ClientCommand> commands_;
  base::Receiver<ClientEvent> events_;
  std::optional<base::JoinHandle> thread_;
};

// Starts the "online" thread. When the system cannot start it, the handle
// has no thread: sends are dropped and polls return nothing.
OnlineClient start_online_client(std::string address, std::string nickname, std::string version,
                                 ClientSettings settings = process_client_settings());

// Sends are dropped silently once the thread has ended.
void send_online_message(OnlineClient& client, codec::ClientMessage message);
void send_online_batch(OnlineClient& client, std::vector<codec::ClientMessage> messages,
                       std::vector<frames::PlayerSnapshot> snapshots);
void keep_online_presence(OnlineClient& client, bool on);
// Every event waiting, in arrival order, without waiting for more.
std::vector<ClientEvent> poll_online_events(OnlineClient& client);
// Closes and waits for the thread to end (a panic of it included).
void shut_down_online_client(OnlineClient&& client);

// How many players an activity needs before it can start: one for Spot
// Battle, Deathrace and Hall of Grusk (codes 0, 6, 7), two for the rest.
std::uint8_t activity_player_minimum(std::uint8_t activity_type);

}  // namespace tarvo2::net::client
