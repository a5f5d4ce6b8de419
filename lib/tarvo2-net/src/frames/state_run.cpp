#include "lib/tarvo2-net/src/frames/state_run.hpp"

namespace tarvo2::net::frames {

codec::StateRun state_run_of(const SnapshotFrame& frame) {
  return {frame.first_tick, frame.count, frame.references, frame.payload};
}

SnapshotFrame snapshot_frame_of(const codec::StateRun& run) {
  return {run.payload, run.ticks, run.base_tick, run.run_length};
}

}  // namespace tarvo2::net::frames
