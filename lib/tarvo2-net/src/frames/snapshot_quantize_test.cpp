#include "lib/tarvo2-net/src/frames/snapshot_quantize.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tarvo2::net::frames {
namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bits_of(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

template <typename Range>
std::vector<std::uint32_t> all_bits(const Range& values) {
  std::vector<std::uint32_t> out;
  for (const float f : values) out.push_back(bits_of(f));
  return out;
}

TEST(SnapshotQuantize, RoundsHalvesAwayFromZeroAndSaturates) {
  const struct {
    float x, scale;
    std::int32_t expected;
  } cases[] = {
      {0.5f, 32768, 16384},
      {1.0005f, 1024, 1025},        // 1024.512
      {-0.00048828125f, 1024, -1},  // exactly -0.5 units
      {0.00048828125f, 1024, 1},
      {2.5f / 256, 256, 3},
      {-2.5f / 256, 256, -3},
      {0.49f / 256, 256, 0},
      {3000000.0f, 1024, 2147483520},
      {-3000000.0f, 1024, kMin32},
      {2097151.875f, 1024, 2147483520},  // the product rounds up to 2^31
      {std::nanf(""), 1024, 0},
      {kInf, 256, 0},
      {-kInf, 256, 0},
      {-0.0f, 4096, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quantize_value(c.x, c.scale), c.expected) << c.x << " x " << c.scale;
}

TEST(SnapshotQuantize, ValuesOfEveryWidthComeBackExactly) {
  std::mt19937 rng(99);
  for (const float scale : {32768.0f, 16384.0f, 4096.0f, 1024.0f, 256.0f}) {
    for (unsigned bits = 1; bits <= 32; ++bits) {
      const std::int64_t limit =
          std::min<std::int64_t>((std::int64_t{1} << (bits - 1)) - 1, 2147483520);
      std::uniform_int_distribution<std::int64_t> pick(-limit - 1, limit);
      for (int i = 0; i < 200; ++i) {
        const auto q = static_cast<std::int32_t>(pick(rng));
        const float x = dequantize_value(q, scale);
        // Integers beyond 24 bits are first rounded to the float grid.
        const float on_grid = static_cast<float>(q);
        ASSERT_EQ(bits_of(x * scale), bits_of(on_grid)) << q;
        ASSERT_EQ(quantize_value(x, scale), static_cast<std::int32_t>(on_grid))
            << q << " at " << bits;
      }
    }
  }
}

PlayerSnapshot sample_player(std::uint32_t tick) {
  PlayerSnapshot p;
  p.tick = tick;
  p.orientation = {0.5f, -0.5f, 0.5f, -0.5f};
  p.position = {1.0f, -2.5f, 1000.25f};
  p.scalar = -3.5f;
  p.state_words = {0x7FC00001u, 1, 2, 3, 4, 5, 6, 0xFFFFFFFFu, 8, 9, 10, 11};
  p.word_list = {1, 2, 3};
  p.short_word_list = {0xDEADBEEFu};
  p.local_state.fill(0xAB);
  p.pose_values = {1.5f, -0.25f};
  p.mixed_values = {0.5f, 1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f, 0.00390625f};
  p.pose_scalars = {0.25f, 0, -1, 2};
  p.pose_transforms = std::vector<FloatPoseTransform>{{1, 1, 1, 1, 0, 0, 0, 1, 0.5f, -0.5f, 3, 0}};
  return p;
}

TEST(SnapshotQuantize, ScalesEveryFieldAndCarriesWordsBitForBit) {
  const QuantizedSnapshot q = quantize_snapshot(sample_player(77));
  EXPECT_EQ(q.tick, 77u);
  EXPECT_EQ(q.orientation, (std::array<std::int32_t, 4>{16384, -16384, 16384, -16384}));
  EXPECT_EQ(q.position, (std::array<std::int32_t, 3>{1024, -2560, 1024256}));
  EXPECT_EQ(q.scalar, -896);
  EXPECT_EQ(q.state_words[0], 0x7FC00001u);
  EXPECT_EQ(q.state_words[7], 0xFFFFFFFFu);
  EXPECT_EQ(q.word_list, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(q.short_word_list, (std::vector<std::uint32_t>{0xDEADBEEFu}));
  ASSERT_TRUE(q.pose_block);
  EXPECT_EQ(q.pose_block->pose_values, (std::vector<std::int32_t>{384, -64}));
  EXPECT_EQ(q.pose_block->mixed_values,
            (std::vector<std::int32_t>{512, 1024, -1024, 8192, 8192, 8192, 8192, 512, 1}));
  EXPECT_EQ(q.pose_block->pose_scalars, (std::array<std::int32_t, 4>{1024, 0, -4096, 8192}));
  ASSERT_EQ(q.pose_block->pose_transforms.size(), 1u);
  EXPECT_EQ(q.pose_block->pose_transforms[0],
            (PoseTransform{1024, 1024, 1024, 1024, 0, 0, 0, 1024, 512, -512, 3072, 0}));
}

TEST(SnapshotQuantize, RoundTripsThroughTheIntegerForm) {
  const PlayerSnapshot p = sample_player(5);
  KeptPoseBlock kept;
  const PlayerSnapshot back = dequantize_snapshot(kept, quantize_snapshot(p));
  EXPECT_EQ(back.tick, p.tick);
  EXPECT_EQ(all_bits(back.orientation), all_bits(p.orientation));
  EXPECT_EQ(all_bits(back.position), all_bits(p.position));
  EXPECT_EQ(bits_of(back.scalar), bits_of(p.scalar));
  EXPECT_EQ(back.state_words, p.state_words);
  EXPECT_EQ(back.word_list, p.word_list);
  EXPECT_EQ(back.short_word_list, p.short_word_list);
  EXPECT_EQ(all_bits(back.pose_values), all_bits(p.pose_values));
  EXPECT_EQ(all_bits(back.mixed_values), all_bits(p.mixed_values));
  EXPECT_EQ(all_bits(back.pose_scalars), all_bits(p.pose_scalars));
  ASSERT_TRUE(back.pose_transforms.has_value());
  ASSERT_EQ(back.pose_transforms->size(), 1u);
  EXPECT_EQ(all_bits((*back.pose_transforms)[0]), all_bits((*p.pose_transforms)[0]));
  // The sender's scratch state is not sent.
  EXPECT_EQ(back.local_state, (std::array<std::uint8_t, 128>{}));
}

TEST(SnapshotQuantize, SendsPoseFieldsOnlyWithTransforms) {
  PlayerSnapshot p = sample_player(1);
  p.pose_transforms.reset();
  const QuantizedSnapshot q = quantize_snapshot(p);
  EXPECT_FALSE(q.pose_block);
  KeptPoseBlock kept;
  const PlayerSnapshot back = dequantize_snapshot(kept, q);
  EXPECT_TRUE(back.pose_values.empty());
  EXPECT_TRUE(back.mixed_values.empty());
  EXPECT_FALSE(back.pose_transforms.has_value());
  EXPECT_EQ(back.pose_scalars, (std::array<float, 4>{}));
  EXPECT_FALSE(kept.block);
}

TEST(SnapshotQuantize, KeptPoseBlockStandsInForSnapshotsWithoutOne) {
  PlayerSnapshot a = sample_player(10);
  a.pose_values = {1.0f};
  PlayerSnapshot none = sample_player(11);
  none.pose_transforms.reset();
  PlayerSnapshot b = sample_player(9);
  b.pose_values = {2.0f, 3.0f};
  b.pose_scalars = {4, 4, 4, 4};

  KeptPoseBlock kept;
  const QuantizedSnapshot qa = quantize_snapshot(a);
  (void)dequantize_snapshot(kept, qa);
  const PlayerSnapshot at11 = dequantize_snapshot(kept, quantize_snapshot(none));
  EXPECT_EQ(at11.pose_values, (std::vector<float>{1.0f}));
  EXPECT_EQ(all_bits(at11.pose_scalars), all_bits(a.pose_scalars));
  EXPECT_FALSE(at11.pose_transforms.has_value());
  EXPECT_TRUE(at11.mixed_values.empty());

  // A block arriving late is used for its own snapshot only.
  const PlayerSnapshot at9 = dequantize_snapshot(kept, quantize_snapshot(b));
  EXPECT_EQ(at9.pose_values, (std::vector<float>{2.0f, 3.0f}));
  EXPECT_EQ(at9.pose_scalars, (std::array<float, 4>{4, 4, 4, 4}));
  EXPECT_TRUE(at9.pose_transforms.has_value());
  EXPECT_EQ(at9.mixed_values.size(), b.mixed_values.size());
  EXPECT_EQ(kept.tick, 10u);
  EXPECT_EQ(kept.block, qa.pose_block);

  // Half the counter away counts as older; newer replaces, also across the wrap.
  PlayerSnapshot other = sample_player(0x8000000Bu);
  (void)dequantize_snapshot(kept, quantize_snapshot(other));
  EXPECT_EQ(kept.block, qa.pose_block);
  other.tick = 12;
  const QuantizedSnapshot q12 = quantize_snapshot(other);
  (void)dequantize_snapshot(kept, q12);
  EXPECT_EQ(kept.block, q12.pose_block);
  KeptPoseBlock wrapping{0xFFFFFFFEu, qa.pose_block};
  other.tick = 1;
  (void)dequantize_snapshot(wrapping, quantize_snapshot(other));
  EXPECT_EQ(wrapping.tick, 1u);
}

TEST(SnapshotQuantize, ConvertsTransformListsValueByValue) {
  const std::vector<FloatPoseTransform> floats = {
      {1, 2, 3, 4, 0.5f, 0.5f, 0.5f, 0.5f, -1, -2, 0.0009765625f, kInf}};
  const std::vector<PoseTransform> q = quantize_pose_transforms(floats);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0], (PoseTransform{1024, 2048, 3072, 4096, 512, 512, 512, 512, -1024, -2048, 1, 0}));
  const std::vector<FloatPoseTransform> back = dequantize_pose_transforms(q);
  EXPECT_EQ(bits_of(back[0][10]), bits_of(0.0009765625f));
  EXPECT_EQ(bits_of(back[0][11]), bits_of(0.0f));
}

}  // namespace
}  // namespace tarvo2::net::frames
