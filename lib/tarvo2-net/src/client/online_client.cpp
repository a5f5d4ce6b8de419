#include "lib/tarvo2-net/src/client/online_client.hpp"

#include <memory>
#include <system_error>
#include <utility>

namespace tarvo2::net::client {

void send_command(OnlineClient& client, ClientCommand command) {
  (void)client.commands_.send(std::move(command));
}

OnlineClient::OnlineClient(OnlineClient&& other) noexcept
    : commands_(std::move(other.commands_)),
      events_(std::move(other.events_)),
      thread_(std::exchange(other.thread_, std::nullopt)) {}

OnlineClient& OnlineClient::operator=(OnlineClient&& other) noexcept {
  if (this != &other) {
    shut_down();
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

OnlineClient::~OnlineClient() { shut_down(); }

void OnlineClient::shut_down() {
  (void)commands_.send({ClientCommand::Close{}});
  if (thread_) {
    (void)thread_->join();  // a panic has been reported on the thread already
    thread_.reset();
  }
  commands_ = {};
  events_ = {};
}

OnlineClient start_online_client(std::string address, std::string nickname, std::string version,
                                 ClientSettings settings) {
  OnlineClient client;
  auto [command_sender, command_receiver] = base::make_channel<ClientCommand>();
  auto [event_sender, event_receiver] = base::make_channel<ClientEvent>();
  // The thread body must be copyable; the channel ends are not.
  struct Ends {
    base::Receiver<ClientCommand> commands;
    base::Sender<ClientEvent> events;
  };
  auto ends = std::make_shared<Ends>(Ends{std::move(command_receiver), std::move(event_sender)});
  try {
    client.thread_ = base::spawn_named_thread(
        "online", [ends, address = std::move(address), nickname = std::move(nickname),
                   version = std::move(version), settings = std::move(settings)]() mutable {
          run_online_client_thread(std::move(address), std::move(nickname), std::move(version),
                                   std::move(ends->commands), std::move(ends->events),
                                   std::move(settings));
        });
  } catch (const std::system_error&) {
    // No thread: the ends it would have held go now, so sends fail quietly.
    ends.reset();
    return client;
  }
  client.commands_ = std::move(command_sender);
  client.events_ = std::move(event_receiver);
  return client;
}

void send_online_message(OnlineClient& client, codec::ClientMessage message) {
  send_command(client, {ClientCommand::Send{std::move(message)}});
}

void send_online_batch(OnlineClient& client, std::vector<codec::ClientMessage> messages,
                       std::vector<frames::PlayerSnapshot> snapshots) {
  send_command(client, {ClientCommand::SendBatch{std::move(messages), std::move(snapshots)}});
}

void keep_online_presence(OnlineClient& client, bool on) {
  send_command(client, {ClientCommand::KeepPresence{on}});
}

std::vector<ClientEvent> poll_online_events(OnlineClient& client) {
  std::vector<ClientEvent> events;
  std::optional<ClientEvent> event;
  while (client.events_.try_receive(event) == base::ReceiveStatus::kReceived) {
    events.push_back(std::move(*event));
    event.reset();
  }
  return events;
}

void shut_down_online_client(OnlineClient&& client) {
  OnlineClient gone = std::move(client);
  gone.shut_down();
}

std::uint8_t activity_player_minimum(std::uint8_t activity_type) {
  return activity_type == 0 || activity_type == 6 || activity_type == 7 ? 1 : 2;
}

}  // namespace tarvo2::net::client
