#include "lib/tarvo2-base/src/channel.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

TEST(Channel, DeliversInOrderAndReportsTheSendersDepartureAfterTheLastValue) {
  auto [sender, receiver] = make_channel<std::string>();
  std::optional<std::string> out;
  EXPECT_EQ(receiver.try_receive(out), ReceiveStatus::kEmpty);
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(sender.send("b"));
  EXPECT_EQ(sender.queued(), 2u);
  { Sender<std::string> gone = std::move(sender); }
  ASSERT_EQ(receiver.try_receive(out), ReceiveStatus::kReceived);
  EXPECT_EQ(*out, "a");
  EXPECT_EQ(receiver.receive(), std::optional<std::string>("b"));
  EXPECT_EQ(receiver.try_receive(out), ReceiveStatus::kDisconnected);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverHasGone) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  { Receiver<int> gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(sender.queued(), 0u);
}

TEST(Channel, BlockingReceiveWakesForAValueFromAnotherThread) {
  auto [sender, receiver] = make_channel<int>();
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i) s.send(i);
  });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(receiver.receive(), std::optional<int>(i));
  producer.join();
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

}  // namespace
}  // namespace tarvo2::base
