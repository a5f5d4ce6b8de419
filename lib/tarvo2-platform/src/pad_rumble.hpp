#pragma once

// Pad vibration in the XInput shape: pads 0 to 3, two motor speeds each. The
// gamepad layer registers the backend that drives real pads while it has them
// open; without one, setting a state does nothing. A fault handler uses this
// to make sure no controller keeps rumbling after the program stopped.

#include <cstdint>
#include <functional>

namespace tarvo2::platform {

inline constexpr unsigned kXInputPadCount = 4;

// Drives one pad's motors; returns false when that pad is not connected.
using RumbleBackend =
    std::function<bool(unsigned pad_index, std::uint16_t left_motor, std::uint16_t right_motor)>;

// Installs the backend (an empty function removes it) and returns the
// previous one.
RumbleBackend set_rumble_backend(RumbleBackend backend);

// Sets one pad's motor speeds; false when there is no backend or no such pad.
bool xinput_set_state(unsigned pad_index, std::uint16_t left_motor, std::uint16_t right_motor);

// Stops both motors of pads 0 to 3.
void stop_all_pad_rumble();

}  // namespace tarvo2::platform
