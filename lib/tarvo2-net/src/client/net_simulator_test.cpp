#include "lib/tarvo2-net/src/client/net_simulator.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tarvo2::net::client {
namespace {

using namespace std::chrono_literals;
using Numbers = std::vector<std::uint64_t>;

const codec::Instant kStart{std::chrono::seconds(50)};

TEST(NetSimulator, ReadsTheNumbersItFindsBetweenColons) {
  const std::pair<std::string_view, Numbers> cases[] = {
      {"", {}},
      {"100:20:5", {100, 20, 5}},
      {" 100 : 20\t:5 ", {100, 20, 5}},
      {"fast:50", {50}},  // a bad piece is dropped, not read as 0
      {"+7:-1:3:9", {7, 3, 9}},
      {"1:\xE2\x80\x83" "2", {1, 2}},  // Unicode white space
      {"18446744073709551616:1", {1}},
  };
  for (const auto& [text, numbers] : cases) EXPECT_EQ(parse_net_conditions(text), numbers) << text;
}

TEST(NetSimulator, RunsOnlyWhenTheVariableHoldsText) {
  ::unsetenv("TARVO2_DIAGNOSTIC_NET");
  EXPECT_FALSE(net_conditions_from_environment());
  ::setenv("TARVO2_DIAGNOSTIC_NET", "\xFF", 1);
  EXPECT_FALSE(net_conditions_from_environment());
  ::setenv("TARVO2_DIAGNOSTIC_NET", "", 1);
  EXPECT_EQ(net_conditions_from_environment(), Numbers{});
  ::setenv("TARVO2_DIAGNOSTIC_NET", "80:40:20", 1);
  EXPECT_EQ(net_conditions_from_environment(), (Numbers{80, 40, 20}));
  ::unsetenv("TARVO2_DIAGNOSTIC_NET");
}

TEST(NetSimulator, DelaysEachDatagramByLatencyPlusJitter) {
  NetSimulator simulator = create_net_simulator({100, 20, 0}, 12345);
  for (std::uint8_t i = 0; i < 50; ++i) delay_datagram(simulator, NetDirection::kOutgoing, {i}, kStart);
  EXPECT_TRUE(take_due_datagrams(simulator, NetDirection::kOutgoing, kStart + 99ms).empty());
  EXPECT_TRUE(take_due_datagrams(simulator, NetDirection::kIncoming, kStart + 1s).empty());
  const auto due = take_due_datagrams(simulator, NetDirection::kOutgoing, kStart + 120ms);
  EXPECT_EQ(due.size(), 50u);
  EXPECT_TRUE(simulator.outgoing.empty());
}

TEST(NetSimulator, HandsOnInDeliveryOrderKeepingQueueOrderForTies) {
  NetSimulator simulator = create_net_simulator({}, 1);
  for (std::uint8_t i = 0; i < 5; ++i) delay_datagram(simulator, NetDirection::kIncoming, {i}, kStart);
  delay_datagram(simulator, NetDirection::kIncoming, {9}, kStart - 1ms);
  EXPECT_EQ(take_due_datagrams(simulator, NetDirection::kIncoming, kStart),
            (std::vector<codec::ByteBuffer>{{9}, {0}, {1}, {2}, {3}, {4}}));
}

TEST(NetSimulator, DropsItsShareOfDatagrams) {
  const std::pair<std::uint64_t, std::pair<int, int>> cases[] = {
      {0, {1000, 1000}}, {5, {920, 980}}, {100, {0, 0}}, {250, {0, 0}}};
  for (const auto& [loss, range] : cases) {
    NetSimulator simulator = create_net_simulator({0, 0, loss}, 0x9E3779B97F4A7C15);
    for (int i = 0; i < 1000; ++i) delay_datagram(simulator, NetDirection::kOutgoing, {1}, kStart);
    const int kept = static_cast<int>(take_due_datagrams(simulator, NetDirection::kOutgoing, kStart).size());
    EXPECT_GE(kept, range.first) << loss;
    EXPECT_LE(kept, range.second) << loss;
  }
}

TEST(NetSimulator, ClampsHugeDelaysAndBoundsItsQueues) {
  NetSimulator simulator = create_net_simulator({~0ull, ~0ull, 0}, 3);
  EXPECT_EQ(simulator.latency, std::chrono::milliseconds(kMaxSimulatedDelayMs));
  for (std::size_t i = 0; i < kMaxSimulatedQueue + 10; ++i) {
    delay_datagram(simulator, NetDirection::kOutgoing, {1}, kStart);
  }
  EXPECT_EQ(simulator.outgoing.size(), kMaxSimulatedQueue);
  EXPECT_TRUE(take_due_datagrams(simulator, NetDirection::kOutgoing, kStart + 599s).empty());
  EXPECT_EQ(take_due_datagrams(simulator, NetDirection::kOutgoing, kStart + 1200s).size(),
            kMaxSimulatedQueue);
}

}  // namespace
}  // namespace tarvo2::net::client
