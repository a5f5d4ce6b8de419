#include "lib/tarvo2-formats/src/pedestrian_channel/pedestrian_channel.hpp"

#include <gtest/gtest.h>

namespace tarvo2::formats::pedestrian_channel {
namespace {

constexpr std::array<std::uint8_t, 24> kWalk = {0x35, 0x7C, 0x0B, 0x58};

TEST(PedestrianChannel, StartsOnEmptyAndBusyChannels) {
  PedestrianChannel empty;
  ASSERT_TRUE(start_pedestrian_channel(empty, kWalk, 0.2f, 0.2f, 0.2f, 1).ok());
  EXPECT_EQ(empty.state, 0u);
  EXPECT_EQ(empty.second, 1.0f);
  EXPECT_TRUE(empty.has_fade_in && empty.has_fade_out);
  EXPECT_EQ(empty.animation, kWalk);
  EXPECT_EQ(empty.value, 0.2f);

  PedestrianChannel busy;
  busy.state = 5;
  ASSERT_TRUE(start_pedestrian_channel(busy, kWalk, 1.0f, 0.0f, -1.0f, 0).ok());
  EXPECT_EQ(busy.state, 2u);
  EXPECT_FALSE(busy.has_fade_in);
  EXPECT_FALSE(busy.has_fade_out);
}

TEST(PedestrianChannel, RefusesEmptyAnimation) {
  PedestrianChannel channel;
  channel.state = 3;
  const PedestrianChannel before = channel;
  const auto result = start_pedestrian_channel(channel, {}, 0.2f, 0.2f, 0.2f, 1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "pedestrian channel empty animation assertion");
  EXPECT_EQ(channel, before);
}

}  // namespace
}  // namespace tarvo2::formats::pedestrian_channel
