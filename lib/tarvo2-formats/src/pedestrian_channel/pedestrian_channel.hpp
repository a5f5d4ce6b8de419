#pragma once

// An animation channel of a pedestrian: the resolved animation it plays and
// its fades. State 7 marks an empty channel.

#include <array>
#include <cstdint>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::pedestrian_channel {

inline constexpr std::uint32_t kEmptyChannelState = 7;

struct PedestrianChannel {
  std::uint32_t state = kEmptyChannelState;
  float first = 0.0f;
  float second = 0.0f;
  float fade_in = 0.0f;
  float fade_out = 0.0f;
  std::uint8_t flag = 0;
  std::uint8_t byte = 0;
  bool has_fade_in = false;
  bool has_fade_out = false;
  std::array<std::uint8_t, 24> animation{};
  float value = 0.0f;
  bool operator==(const PedestrianChannel&) const = default;
};

// Puts the animation on the channel with its fades; an all-zero animation
// reference is refused and leaves the channel as it was.
base::Result<void, std::string> start_pedestrian_channel(PedestrianChannel& channel,
                                                         const std::array<std::uint8_t, 24>& animation,
                                                         float value, float fade_in, float fade_out,
                                                         std::uint8_t flag);

}  // namespace tarvo2::formats::pedestrian_channel
