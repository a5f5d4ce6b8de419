#include "lib/tarvo2-net/src/client/net_simulator.hpp"

#include <algorithm>

#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::net::client {

namespace {

std::uint64_t next_random(NetSimulator& simulator) {
  std::uint64_t x = simulator.random_state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  simulator.random_state = x;
  return x;
}

std::vector<DelayedDatagram>& queue_of(NetSimulator& simulator, NetDirection direction) {
  return direction == NetDirection::kOutgoing ? simulator.outgoing : simulator.incoming;
}

}  // namespace

std::vector<std::uint64_t> parse_net_conditions(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    const std::string_view piece =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (auto number = base::parse_decimal_u64(base::trim_white_space(piece))) {
      numbers.push_back(*number);
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return numbers;
}

std::optional<std::vector<std::uint64_t>> net_conditions_from_environment() {
  const auto value = base::env_text("TARVO2_DIAGNOSTIC_NET");
  if (!value) return std::nullopt;
  return parse_net_conditions(*value);
}

NetSimulator create_net_simulator(const std::vector<std::uint64_t>& numbers, std::uint64_t seed) {
  const auto setting = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0; };
  NetSimulator simulator;
  simulator.latency = std::chrono::milliseconds(std::min(setting(0), kMaxSimulatedDelayMs));
  simulator.jitter_ms = std::min(setting(1), kMaxSimulatedDelayMs);
  simulator.loss_percent = setting(2);
  // xorshift never leaves 0; the nonce is never 0, but be sure.
  simulator.random_state = seed == 0 ? 1 : seed;
  return simulator;
}

void delay_datagram(NetSimulator& simulator, NetDirection direction, codec::ByteBuffer datagram,
                    codec::Instant now) {
  if (next_random(simulator) % 100 < simulator.loss_percent) return;
  codec::Instant delivery = now + simulator.latency;
  if (simulator.jitter_ms != 0) {
    const std::uint64_t extra = next_random(simulator) % (simulator.jitter_ms + 1);
    delivery += std::chrono::milliseconds(extra);
  }
  auto& queue = queue_of(simulator, direction);
  if (queue.size() >= kMaxSimulatedQueue) return;
  queue.push_back({delivery, std::move(datagram)});
}

std::vector<codec::ByteBuffer> take_due_datagrams(NetSimulator& simulator, NetDirection direction,
                                                  codec::Instant now) {
  auto& queue = queue_of(simulator, direction);
  const auto not_due = std::stable_partition(
      queue.begin(), queue.end(), [&](const DelayedDatagram& d) { return d.delivery <= now; });
  std::vector<DelayedDatagram> due(std::make_move_iterator(queue.begin()),
                                   std::make_move_iterator(not_due));
  queue.erase(queue.begin(), not_due);
  std::stable_sort(due.begin(), due.end(), [](const DelayedDatagram& a, const DelayedDatagram& b) {
    return a.delivery < b.delivery;
  });
  std::vector<codec::ByteBuffer> out;
  out.reserve(due.size());
  for (DelayedDatagram& d : due) out.push_back(std::move(d.bytes));
  return out;
}

}  // namespace tarvo2::net::client
