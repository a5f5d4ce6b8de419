#include "lib/tarvo2-platform/src/pad_rumble.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::platform {
namespace {

TEST(PadRumble, StopsEveryPadThroughTheBackendAndIsHarmlessWithoutOne) {
  stop_all_pad_rumble();  // no backend: nothing happens
  std::vector<unsigned> stopped;
  auto previous = set_rumble_backend([&](unsigned pad, std::uint16_t left, std::uint16_t right) {
    if (left == 0 && right == 0) stopped.push_back(pad);
    return true;
  });
  stop_all_pad_rumble();
  EXPECT_FALSE(xinput_set_state(4, 0, 0));
  set_rumble_backend(previous);
  EXPECT_EQ(stopped, (std::vector<unsigned>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace tarvo2::platform
