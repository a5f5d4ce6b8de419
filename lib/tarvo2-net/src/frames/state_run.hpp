#pragma once

// A snapshot frame as the messages carry it: the state run holds the same
// first tick, count, reference ticks and payload under the message's names.

#include "lib/tarvo2-net/src/codec/messages.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"

namespace tarvo2::net::frames {

codec::StateRun state_run_of(const SnapshotFrame& frame);
SnapshotFrame snapshot_frame_of(const codec::StateRun& run);

}  // namespace tarvo2::net::frames
