#include "lib/tarvo2-formats/src/pedestrian_channel/pedestrian_channel.hpp"

#include <algorithm>

namespace tarvo2::formats::pedestrian_channel {

base::Result<void, std::string> start_pedestrian_channel(PedestrianChannel& channel,
                                                         const std::array<std::uint8_t, 24>& animation,
                                                         float value, float fade_in, float fade_out,
                                                         std::uint8_t flag) {
  if (std::all_of(animation.begin(), animation.end(), [](std::uint8_t b) { return b == 0; })) {
    return base::Err(std::string("pedestrian channel empty animation assertion"));
  }
  channel.state = channel.state == kEmptyChannelState ? 0 : 2;
  channel.first = 0.0f;
  channel.second = 1.0f;
  channel.fade_in = fade_in;
  channel.fade_out = fade_out;
  channel.flag = flag;
  channel.byte = 0;
  channel.has_fade_in = fade_in > 0.0f;
  channel.has_fade_out = fade_out > 0.0f;
  channel.animation = animation;
  channel.value = value;
  return base::Ok();
}

}  // namespace tarvo2::formats::pedestrian_channel
