#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace tarvo2::net::testing {

using frames::PoseBlock;
using frames::PoseTransform;
using frames::QuantizedSnapshot;

namespace {

std::uint32_t word(std::mt19937& rng) {
  return static_cast<std::uint32_t>(rng());
}

std::int32_t random_value(std::mt19937& rng, unsigned bits) {
  if (bits >= 32) return static_cast<std::int32_t>(word(rng));
  const std::int32_t limit = static_cast<std::int32_t>((std::uint32_t{1} << (bits - 1)) - 1);
  return std::uniform_int_distribution<std::int32_t>(-limit - 1, limit)(rng);
}

std::vector<std::int32_t> random_values(std::mt19937& rng, std::size_t n, unsigned bits) {
  std::vector<std::int32_t> v(n);
  for (auto& x : v) x = random_value(rng, bits);
  return v;
}

std::int32_t step(std::mt19937& rng, std::int32_t v, std::int32_t spread) {
  const std::int64_t moved = static_cast<std::int64_t>(v) +
                             std::uniform_int_distribution<std::int32_t>(-spread, spread)(rng);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      moved, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::array<std::int32_t, 4> random_unit_quaternion(std::mt19937& rng, double norm) {
  std::normal_distribution<double> normal;
  std::array<double, 4> q{};
  double sum = 0;
  for (auto& x : q) {
    x = normal(rng);
    sum += x * x;
  }
  const double scale = norm / std::sqrt(sum > 0 ? sum : 1.0);
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::int32_t>(std::lround(q[i] * scale));
  return out;
}

QuantizedSnapshot random_snapshot(std::mt19937& rng, std::uint32_t tick, const SnapshotShape& shape,
                                  unsigned bits) {
  QuantizedSnapshot s;
  s.tick = tick;
  s.word_list.resize(shape.words);
  for (auto& w : s.word_list) w = word(rng);
  s.short_word_list.resize(shape.short_words);
  for (auto& w : s.short_word_list) w = word(rng);
  for (auto& w : s.state_words) w = word(rng);
  // Orientations are unit quaternions in practice, but any values must code.
  s.orientation =
      bits >= 16 ? random_unit_quaternion(rng, 32768.0)
                 : std::array<std::int32_t, 4>{random_value(rng, bits), random_value(rng, bits),
                                               random_value(rng, bits), random_value(rng, bits)};
  for (auto& p : s.position) p = random_value(rng, bits);
  s.scalar = random_value(rng, bits);
  if (shape.pose) {
    auto block = std::make_shared<PoseBlock>();
    block->pose_transforms.resize(shape.transforms);
    for (PoseTransform& t : block->pose_transforms) {
      for (auto& v : t) v = random_value(rng, bits);
      if (bits >= 12) {
        const auto q = random_unit_quaternion(rng, 1024.0);
        std::copy(q.begin(), q.end(), t.begin() + 4);
      }
    }
    block->pose_values = random_values(rng, shape.pose_values, bits);
    block->mixed_values = random_values(rng, shape.mixed_values, bits);
    if (shape.mixed_values >= 7 && bits >= 16) {
      const auto q = random_unit_quaternion(rng, 16384.0);
      std::copy(q.begin(), q.end(), block->mixed_values.begin() + 3);
    }
    for (auto& v : block->pose_scalars) v = random_value(rng, bits);
    s.pose_block = std::move(block);
  }
  return s;
}

QuantizedSnapshot next_snapshot(std::mt19937& rng, const QuantizedSnapshot& previous,
                                std::uint32_t tick, bool pose) {
  QuantizedSnapshot s = previous;
  s.tick = tick;
  for (auto& o : s.orientation) o = step(rng, o, 200);
  for (auto& p : s.position) p = step(rng, p, 300);
  s.scalar = step(rng, s.scalar, 20);
  s.state_words[rng() % s.state_words.size()] ^= 1u << (rng() % 32);
  if (!s.word_list.empty()) s.word_list[rng() % s.word_list.size()] = word(rng);
  if (pose && previous.pose_block) {
    auto block = std::make_shared<PoseBlock>(*previous.pose_block);
    for (PoseTransform& t : block->pose_transforms) {
      for (auto& v : t) v = step(rng, v, 8);
    }
    for (auto& v : block->pose_values) v = step(rng, v, 30);
    for (auto& v : block->mixed_values) v = step(rng, v, 30);
    s.pose_block = std::move(block);
  } else if (!pose) {
    s.pose_block = nullptr;
  }
  return s;
}

void write_still_motion(codec::RangeEncoder& e, frames::FrameModels& m) {
  for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.orientation[0], 0);
  codec::encode_signed(e, m.orientation_largest, 0);  // predicted +32768
  for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.position[0], 0);
  codec::encode_signed(e, m.scalar[0], 0);
}

void write_empty_lists(codec::RangeEncoder& e, frames::FrameModels& m) {
  codec::encode_unsigned(e, m.state_count, 0);
  codec::encode_bit(e, m.same_length, 1);
  codec::encode_unsigned(e, m.word_count, 0);
  codec::encode_bit(e, m.same_length, 1);
  codec::encode_unsigned(e, m.short_word_count, 0);
}

}  // namespace tarvo2::net::testing
