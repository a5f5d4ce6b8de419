// Coding and decoding one frame of eight snapshots, at the largest lists a
// snapshot may carry and at a typical player's size, with and without
// acknowledged references.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_history.hpp"
#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace {

using namespace tarvo2::net::frames;
namespace fixtures = tarvo2::net::testing;

struct Workload {
  SnapshotHistory history;
  std::vector<QuantizedSnapshot> frame;
  FrameReferences references;
};

// A player moving for a while: 16 ticks already acknowledged, then the
// eight ticks of the frame.
Workload workload(const fixtures::SnapshotShape& shape, bool referenced) {
  std::mt19937 rng(42);
  Workload w;
  QuantizedSnapshot s = fixtures::random_snapshot(rng, 1000, shape, 24);
  for (std::uint32_t t = 1; t <= 16; ++t) {
    insert_snapshot_history(w.history, s);
    s = fixtures::next_snapshot(rng, s, 1000 + t, true);
  }
  for (std::uint32_t t = 0; t < kMaxFrameSnapshots; ++t) {
    w.frame.push_back(s);
    s = fixtures::next_snapshot(rng, s, s.tick + 1, true);
  }
  const AckWindow window{referenced, 1015, 0xFFFFFFFFu};
  w.references = select_snapshot_references(window, w.history, w.frame.front().tick);
  return w;
}

fixtures::SnapshotShape shape_of(const benchmark::State& state) {
  return state.range(0) ? fixtures::kFullShape : fixtures::SnapshotShape{};
}

void BM_PackSnapshotFrame(benchmark::State& state) {
  const Workload w = workload(shape_of(state), state.range(1) != 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto frame = pack_snapshot_frame(w.frame, w.references);
    bytes = frame->payload.size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UnpackSnapshotFrame(benchmark::State& state) {
  const Workload w = workload(shape_of(state), state.range(1) != 0);
  const SnapshotFrame frame = *pack_snapshot_frame(w.frame, w.references);
  for (auto _ : state) {
    auto snapshots = unpack_snapshot_frame(frame, w.references);
    benchmark::DoNotOptimize(snapshots);
  }
  state.counters["payload_bytes"] = static_cast<double>(frame.payload.size());
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: full lists or a typical player; references or none.
BENCHMARK(BM_PackSnapshotFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpackSnapshotFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
