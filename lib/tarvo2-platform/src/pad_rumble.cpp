#include "lib/tarvo2-platform/src/pad_rumble.hpp"

#include <mutex>
#include <utility>

namespace tarvo2::platform {

namespace {

std::mutex& backend_mutex() {
  static std::mutex mutex;
  return mutex;
}

RumbleBackend& backend_slot() {
  static RumbleBackend backend;
  return backend;
}

}  // namespace

RumbleBackend set_rumble_backend(RumbleBackend backend) {
  std::lock_guard lock(backend_mutex());
  return std::exchange(backend_slot(), std::move(backend));
}

bool xinput_set_state(unsigned pad_index, std::uint16_t left_motor, std::uint16_t right_motor) {
  if (pad_index >= kXInputPadCount) return false;
  RumbleBackend backend;
  {
    std::lock_guard lock(backend_mutex());
    backend = backend_slot();
  }
  return backend ? backend(pad_index, left_motor, right_motor) : false;
}

void stop_all_pad_rumble() {
  for (unsigned pad = 0; pad < kXInputPadCount; ++pad) (void)xinput_set_state(pad, 0, 0);
}

}  // namespace tarvo2::platform
