#pragma once

// Snapshots for tests, benchmarks and fuzz seeds: random values of chosen
// shapes, drawn from a seeded generator so that every run sees the same.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "lib/tarvo2-net/src/codec/range_coder.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"

namespace tarvo2::net::testing {

struct SnapshotShape {
  std::size_t words = 4;
  std::size_t short_words = 2;
  bool pose = true;
  std::size_t transforms = 3;
  std::size_t pose_values = 5;
  std::size_t mixed_values = 8;
};

// The largest snapshot a frame may carry.
inline constexpr SnapshotShape kFullShape{
    frames::kMaxWordList,       frames::kMaxShortWordList, true,
    frames::kMaxPoseTransforms, frames::kMaxPoseValues,    frames::kMaxMixedValues};

// A unit quaternion at `norm` with every component drawn at random.
std::array<std::int32_t, 4> random_unit_quaternion(std::mt19937& rng, double norm);

// Values of every width: `bits` sets how far values spread (1 to 32).
frames::QuantizedSnapshot random_snapshot(std::mt19937& rng, std::uint32_t tick,
                                          const SnapshotShape& shape, unsigned bits = 32);

// The snapshot moved on by one tick as a player moves: small steps from
// `previous`, which keeps most words and lists.
frames::QuantizedSnapshot next_snapshot(std::mt19937& rng,
                                        const frames::QuantizedSnapshot& previous,
                                        std::uint32_t tick, bool pose);

// Hand-written frame payloads, field by field with the frame's models: the
// motion of a still snapshot without references (identity orientation, no
// movement), and the empty state words and word lists that follow it.
void write_still_motion(codec::RangeEncoder& encoder, frames::FrameModels& models);
void write_empty_lists(codec::RangeEncoder& encoder, frames::FrameModels& models);

}  // namespace tarvo2::net::testing
