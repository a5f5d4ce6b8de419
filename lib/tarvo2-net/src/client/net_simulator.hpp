#pragma once

// Reproduces a poor network on a good one for diagnosis: datagrams in both
// directions are delayed by a latency plus a random jitter and a share of
// them is dropped. Settings come from TARVO2_DIAGNOSTIC_NET as
// "latency:jitter:loss" (milliseconds, milliseconds, percent).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/tarvo2-net/src/codec/connection.hpp"

namespace tarvo2::net::client {

enum class NetDirection { kOutgoing, kIncoming };

struct DelayedDatagram {
  codec::Instant delivery;
  codec::ByteBuffer bytes;
};

struct NetSimulator {
  std::vector<DelayedDatagram> outgoing;
  std::vector<DelayedDatagram> incoming;
  codec::Duration latency{};
  std::uint64_t jitter_ms = 0;
  std::uint64_t loss_percent = 0;
  std::uint64_t random_state = 1;
};

// Delays beyond this are taken as this: the instant arithmetic must not
// overflow, and a ten-minute delay already means "nothing arrives".
inline constexpr std::uint64_t kMaxSimulatedDelayMs = 600000;
// A queue that is full drops further datagrams, as a congested link would.
inline constexpr std::size_t kMaxSimulatedQueue = 4096;

// The numbers of the value, in order: pieces between ':' that read (after
// trimming white space) as unsigned decimal numbers; other pieces are
// dropped.
std::vector<std::uint64_t> parse_net_conditions(std::string_view text);

// The numbers of TARVO2_DIAGNOSTIC_NET, or none when it is unset or not
// valid UTF-8 (then no simulator runs). Read anew for each connection.
std::optional<std::vector<std::uint64_t>> net_conditions_from_environment();

// Latency, jitter and loss from the first three numbers (0 when missing);
// the seed (the client nonce, never 0) starts the random generator.
NetSimulator create_net_simulator(const std::vector<std::uint64_t>& numbers, std::uint64_t seed);

void delay_datagram(NetSimulator& simulator, NetDirection direction, codec::ByteBuffer datagram,
                    codec::Instant now);

// The datagrams due at `now`, in delivery order (queue order among equal
// instants).
std::vector<codec::ByteBuffer> take_due_datagrams(NetSimulator& simulator, NetDirection direction,
                                                  codec::Instant now);

}  // namespace tarvo2::net::client
