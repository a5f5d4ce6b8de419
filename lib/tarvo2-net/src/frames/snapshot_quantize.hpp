#pragma once

// The session's float snapshot of a player and its integer form: floats are
// scaled to fixed resolutions and rounded, words travel bit for bit. On the
// way back, the newest pose block received from a player stands in for the
// pose values of snapshots that came without one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"

namespace tarvo2::net::frames {

// Four scale values, a unit rotation quaternion and four translation values.
using FloatPoseTransform = std::array<float, 12>;

struct PlayerSnapshot {
  // Entries 0-2 at 1/1024, 3-6 at 1/16384, the rest at 1/256.
  std::vector<float> mixed_values;
  std::vector<float> pose_values;
  std::vector<std::uint32_t> word_list;
  std::vector<std::uint32_t> short_word_list;
  // Present decides whether the snapshot carries a pose block at all.
  std::optional<std::vector<FloatPoseTransform>> pose_transforms;
  // The sender's own scratch state; never sent, zero on arrival.
  std::array<std::uint8_t, 128> local_state{};
  std::array<float, 4> orientation{};
  std::array<float, 3> position{};
  // Carried without interpretation.
  std::array<std::uint32_t, 12> state_words{};
  float scalar = 0.0f;
  std::array<float, 4> pose_scalars{};
  std::uint32_t tick = 0;
};

// The newest pose block received from one player, kept with that player's
// receive history.
struct KeptPoseBlock {
  std::uint32_t tick = 0;
  SharedPoseBlock block;
};

// x * scale rounded half away from zero; not-finite gives 0; the result
// saturates at -2^31 and at 2147483520, the largest float below 2^31.
std::int32_t quantize_value(float x, float scale);
float dequantize_value(std::int32_t q, float scale);

QuantizedSnapshot quantize_snapshot(const PlayerSnapshot& snapshot);
std::vector<QuantizedSnapshot> quantize_snapshots(std::span<const PlayerSnapshot> snapshots);

std::vector<PoseTransform> quantize_pose_transforms(std::span<const FloatPoseTransform> transforms);
std::vector<FloatPoseTransform> dequantize_pose_transforms(
    std::span<const PoseTransform> transforms);

// Turns one received snapshot back into floats, keeping in `kept` the
// newest pose block seen from that player.
PlayerSnapshot dequantize_snapshot(KeptPoseBlock& kept, const QuantizedSnapshot& snapshot);

}  // namespace tarvo2::net::frames
