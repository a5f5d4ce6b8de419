#include "lib/tarvo2-net/src/frames/snapshot_quantize.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace tarvo2::net::frames {

namespace {

constexpr float kOrientationScale = 32768.0f;
constexpr float kPositionScale = 1024.0f;
constexpr float kScalarScale = 256.0f;
constexpr float kTransformScale = 1024.0f;
constexpr float kPoseValueScale = 256.0f;
constexpr float kPoseScalarScale = 4096.0f;

// Mixed values: entries 0-2 are positions, 3-6 a rotation, the rest plain.
float mixed_scale(std::size_t k) {
  if (k < 3) return 1024.0f;
  if (k < 7) return 16384.0f;
  return 256.0f;
}

template <std::size_t N>
std::array<std::int32_t, N> quantize_array(const std::array<float, N>& values, float scale) {
  std::array<std::int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = quantize_value(values[i], scale);
  return out;
}

template <std::size_t N>
std::array<float, N> dequantize_array(const std::array<std::int32_t, N>& values, float scale) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = dequantize_value(values[i], scale);
  return out;
}

}  // namespace

std::int32_t quantize_value(float x, float scale) {
  if (!std::isfinite(x)) return 0;
  const float y = std::round(x * scale);
  // 2^31 itself is a float; every float below it fits in 32 bits.
  if (y >= 2147483648.0f) return 2147483520;
  if (y <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(y);
}

float dequantize_value(std::int32_t q, float scale) {
  // Every scale is a power of two, so 1 / scale is exact.
  return static_cast<float>(q) * (1.0f / scale);
}

std::vector<PoseTransform> quantize_pose_transforms(
    std::span<const FloatPoseTransform> transforms) {
  std::vector<PoseTransform> out(transforms.size());
  for (std::size_t j = 0; j < transforms.size(); ++j)
    out[j] = quantize_array(transforms[j], kTransformScale);
  return out;
}

std::vector<FloatPoseTransform> dequantize_pose_transforms(
    std::span<const PoseTransform> transforms) {
  std::vector<FloatPoseTransform> out(transforms.size());
  for (std::size_t j = 0; j < transforms.size(); ++j)
    out[j] = dequantize_array(transforms[j], kTransformScale);
  return out;
}

QuantizedSnapshot quantize_snapshot(const PlayerSnapshot& snapshot) {
  QuantizedSnapshot q;
  q.word_list = snapshot.word_list;
  q.short_word_list = snapshot.short_word_list;
  q.state_words = snapshot.state_words;
  q.tick = snapshot.tick;
  q.orientation = quantize_array(snapshot.orientation, kOrientationScale);
  q.position = quantize_array(snapshot.position, kPositionScale);
  q.scalar = quantize_value(snapshot.scalar, kScalarScale);
  // Without transforms there is no pose block, and the other pose fields
  // stay behind with it.
  if (snapshot.pose_transforms) {
    auto block = std::make_shared<PoseBlock>();
    block->pose_transforms = quantize_pose_transforms(*snapshot.pose_transforms);
    block->pose_values.resize(snapshot.pose_values.size());
    for (std::size_t k = 0; k < snapshot.pose_values.size(); ++k) {
      block->pose_values[k] = quantize_value(snapshot.pose_values[k], kPoseValueScale);
    }
    block->mixed_values.resize(snapshot.mixed_values.size());
    for (std::size_t k = 0; k < snapshot.mixed_values.size(); ++k) {
      block->mixed_values[k] = quantize_value(snapshot.mixed_values[k], mixed_scale(k));
    }
    block->pose_scalars = quantize_array(snapshot.pose_scalars, kPoseScalarScale);
    q.pose_block = std::move(block);
  }
  return q;
}

std::vector<QuantizedSnapshot> quantize_snapshots(std::span<const PlayerSnapshot> snapshots) {
  std::vector<QuantizedSnapshot> out;
  out.reserve(snapshots.size());
  for (const PlayerSnapshot& s : snapshots) out.push_back(quantize_snapshot(s));
  return out;
}

PlayerSnapshot dequantize_snapshot(KeptPoseBlock& kept, const QuantizedSnapshot& snapshot) {
  // A block arriving late is used for its own snapshot but does not replace
  // a newer one.
  if (snapshot.pose_block && (!kept.block || tick_older(kept.tick, snapshot.tick))) {
    kept = KeptPoseBlock{snapshot.tick, snapshot.pose_block};
  }
  const PoseBlock* source = snapshot.pose_block ? snapshot.pose_block.get() : kept.block.get();

  PlayerSnapshot out;
  out.tick = snapshot.tick;
  out.orientation = dequantize_array(snapshot.orientation, kOrientationScale);
  out.position = dequantize_array(snapshot.position, kPositionScale);
  out.scalar = dequantize_value(snapshot.scalar, kScalarScale);
  out.state_words = snapshot.state_words;
  out.word_list = snapshot.word_list;
  out.short_word_list = snapshot.short_word_list;
  if (source) {
    out.pose_values.resize(source->pose_values.size());
    for (std::size_t k = 0; k < source->pose_values.size(); ++k) {
      out.pose_values[k] = dequantize_value(source->pose_values[k], kPoseValueScale);
    }
    out.pose_scalars = dequantize_array(source->pose_scalars, kPoseScalarScale);
  }
  // Transforms and mixed values describe one tick only: never stood in for.
  if (const PoseBlock* own = snapshot.pose_block.get()) {
    out.pose_transforms = dequantize_pose_transforms(own->pose_transforms);
    out.mixed_values.resize(own->mixed_values.size());
    for (std::size_t k = 0; k < own->mixed_values.size(); ++k) {
      out.mixed_values[k] = dequantize_value(own->mixed_values[k], mixed_scale(k));
    }
  }
  return out;
}

}  // namespace tarvo2::net::frames
