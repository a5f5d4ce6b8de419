#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace tarvo2::net::frames {
namespace {

using codec::RangeEncoder;
using testing::SnapshotShape;
using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// The quiet snapshot: no motion, identity orientation, empty lists.
QuantizedSnapshot still(std::uint32_t tick) {
  QuantizedSnapshot s;
  s.tick = tick;
  s.orientation = {0, 0, 0, 32768};
  return s;
}

std::shared_ptr<const PoseBlock> block(std::vector<PoseTransform> transforms,
                                       std::vector<std::int32_t> values,
                                       std::vector<std::int32_t> mixed,
                                       std::array<std::int32_t, 4> scalars = {}) {
  return std::make_shared<const PoseBlock>(
      PoseBlock{std::move(transforms), std::move(values), std::move(mixed), scalars});
}

FrameReferences refs(const QuantizedSnapshot* r0, const QuantizedSnapshot* r1 = nullptr,
                     const QuantizedSnapshot* r2 = nullptr, const QuantizedSnapshot* r3 = nullptr) {
  return FrameReferences{{r0, r1, r2, r3}};
}

void expect_round_trip(const std::vector<QuantizedSnapshot>& snapshots, const FrameReferences& r) {
  const auto frame = pack_snapshot_frame(snapshots, r);
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(frame->payload.empty() || frame->payload.back() != 0);
  const auto back = unpack_snapshot_frame(*frame, r);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), snapshots.size());
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    EXPECT_TRUE(same_snapshot((*back)[i], snapshots[i])) << "snapshot " << i;
  }
}

TEST(SnapshotFrame, RoundTripsRandomSnapshotsAtEveryWidthAndReferenceSet) {
  std::mt19937 rng(1234);
  const SnapshotShape shapes[] = {
      {0, 0, false, 0, 0, 0}, {4, 2, true, 3, 5, 8},  {9, 1, true, 1, 0, 7},
      {4, 2, true, 3, 5, 9},  {1, 64, true, 0, 1, 0}, {30, 0, true, 2, 3, 8},
  };
  for (unsigned bits = 1; bits <= 32; ++bits) {
    for (const SnapshotShape& shape : shapes) {
      const SnapshotShape& ref_shape = shapes[rng() % std::size(shapes)];
      // Ticks close to the wrap of the 32-bit counter in half the cases.
      const std::uint32_t base = bits % 2 ? 0xFFFFFFF0u : 1000u;
      const QuantizedSnapshot r3 = testing::random_snapshot(rng, base - 12, ref_shape, bits);
      const QuantizedSnapshot r1 = testing::random_snapshot(rng, base - 3, ref_shape, bits);
      const QuantizedSnapshot r2 = testing::random_snapshot(rng, base - 2, shape, bits);
      const QuantizedSnapshot r0 = testing::random_snapshot(rng, base - 1, shape, bits);
      std::vector<QuantizedSnapshot> frame;
      const std::size_t count = 1 + rng() % kMaxFrameSnapshots;
      std::uint32_t tick = base;
      for (std::size_t i = 0; i < count; ++i) {
        frame.push_back(testing::random_snapshot(rng, tick, i % 3 == 2 ? ref_shape : shape, bits));
        tick += 1 + static_cast<std::uint32_t>(rng() % 7);
      }
      SCOPED_TRACE(::testing::Message() << "bits " << bits << " count " << count);
      expect_round_trip(frame, refs(nullptr));
      expect_round_trip(frame, refs(&r0));
      expect_round_trip(frame, refs(&r0, &r1));
      expect_round_trip(frame, refs(&r0, &r1, &r2));
      expect_round_trip(frame, refs(&r0, &r1, &r2, &r3));
      expect_round_trip(frame, refs(nullptr, nullptr, &r2, &r3));
    }
  }
}

TEST(SnapshotFrame, RoundTripsExtremeValues) {
  QuantizedSnapshot a = still(5);
  a.orientation = {kMin32, kMax32, kMin32, kMax32};
  a.position = {kMin32, kMax32, 0};
  a.scalar = kMin32;
  a.state_words.fill(0xFFFFFFFFu);
  a.word_list.assign(kMaxWordList, 0x80000000u);
  a.short_word_list.assign(kMaxShortWordList, 1u);
  PoseTransform t;
  t.fill(kMin32);
  std::vector<std::int32_t> mixed = {kMax32, kMin32, kMax32, kMin32,
                                     kMax32, kMin32, kMax32, kMin32};
  a.pose_block = block(std::vector<PoseTransform>(kMaxPoseTransforms, t),
                       std::vector<std::int32_t>(kMaxPoseValues, kMax32), mixed,
                       {kMin32, kMax32, kMin32, kMax32});
  QuantizedSnapshot b = a;
  b.tick = 6;
  b.orientation = {kMax32, kMin32, kMax32, kMin32};
  b.position = {kMax32, kMin32, kMax32};
  // The opposite extremes at R0 and R1 push every extrapolation to saturate.
  QuantizedSnapshot r1 = b;
  r1.tick = 2;
  QuantizedSnapshot r0 = a;
  r0.tick = 4;
  expect_round_trip({a, b}, refs(nullptr));
  expect_round_trip({a, b}, refs(&r0, &r1, &r0, &r1));
  QuantizedSnapshot c = a;
  c.tick = 7;
  expect_round_trip({b, c}, refs(&r0, &r1, &r0, &r1));
}

TEST(SnapshotFrame, PredictsFromReferencesAndFromEarlierSnapshotsOfTheFrame) {
  std::mt19937 rng(7);
  const QuantizedSnapshot full = testing::random_snapshot(rng, 100, testing::kFullShape);
  const auto alone = pack_snapshot_frame(std::span(&full, 1), refs(nullptr));
  ASSERT_TRUE(alone.has_value());
  ASSERT_GT(alone->payload.size(), 20000u);

  // The same state again one tick later costs a few bytes against it.
  QuantizedSnapshot again = full;
  again.tick = 101;
  const auto repeat = pack_snapshot_frame(std::span(&again, 1), refs(&full, nullptr, &full));
  ASSERT_TRUE(repeat.has_value());
  EXPECT_LT(repeat->payload.size(), 100u);

  // Within a frame each snapshot is predicted from the ones before it: a
  // state held for eight ticks costs little more than its first tick.
  std::vector<QuantizedSnapshot> run = {full};
  for (std::uint32_t i = 1; i < 8; ++i) {
    run.push_back(full);
    run.back().tick = 100 + i;
  }
  const auto eight = pack_snapshot_frame(run, refs(nullptr));
  ASSERT_TRUE(eight.has_value());
  EXPECT_LT(eight->payload.size(), alone->payload.size() + 7 * 100);
  run = {full};
  for (std::uint32_t i = 1; i < 8; ++i)
    run.push_back(testing::next_snapshot(rng, run.back(), 100 + i, i % 2 == 0));
  expect_round_trip(run, refs(nullptr));
}

TEST(SnapshotFrame, ExtrapolatesLinearlyWithRoundingAndSaturation) {
  struct Case {
    std::uint32_t t;
    std::int32_t v0;
    std::uint32_t t0;
    std::int32_t v1;
    std::uint32_t t1;
    std::int32_t expected;
  };
  const Case cases[] = {
      {11, 110, 10, 100, 8, 115},  // 10 * 1 / 2 rounded half up
      {12, 110, 10, 100, 8, 120},
      {11, 100, 10, 110, 8, 95},
      {11, 100, 10, 101, 7, 100},                // -1/3 + 1 rounds to 0
      {11, 100, 10, 102, 7, 99},                 // floor(-0.1667 ... ) after +1 of rounding
      {10, 7, 10, 1, 5, 7},                      // no time passed
      {11, 50, 10, 40, 10, 60},                  // equal ticks count as a span of 1
      {2, 10, 0xFFFFFFFFu, 0, 0xFFFFFFFDu, 25},  // across the wrap
      {0xFFFFFFFFu, kMax32, 0, kMin32, 0xFFFFFFFFu, kMax32},  // the product overflows
      {0xFFFFFFFFu, kMin32, 0, kMax32, 0xFFFFFFFFu, kMin32},
      {1000, kMax32, 10, 0, 8, kMax32},
      {1000, kMin32, 10, 0, 8, kMin32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extrapolate_value(c.t, c.v0, c.t0, c.v1, c.t1), c.expected)
        << c.t << " " << c.v0 << "@" << c.t0 << " " << c.v1 << "@" << c.t1;
  }
}

// The expected streams are written field by field with the range coder's
// own codes, in the order and with the models the frame layout prescribes.
struct StreamCase {
  const char* name;
  std::vector<QuantizedSnapshot> snapshots;
  std::function<void(RangeEncoder&, FrameModels&)> expected;
  Bytes bytes;  // pinned when not empty
  // R0 to R3, when the case has them.
  std::array<std::optional<QuantizedSnapshot>, 4> references{};
};

using testing::write_empty_lists;
using testing::write_still_motion;

std::vector<StreamCase> stream_cases() {
  QuantizedSnapshot moved = still(3);
  moved.orientation = {16384, 0, 0, 28378};
  moved.position = {1024, -5, 0};
  moved.scalar = 256;
  moved.state_words[3] = 0x11;
  moved.word_list = {0, 7};

  QuantizedSnapshot posed = still(9);
  PoseTransform t = kDefaultPoseTransform;
  t[8] = 300;
  posed.pose_block = block({t}, {-2}, {1, 2, 3, 0, 0, 0, 16384, 9}, {4096, 0, 0, 0});
  QuantizedSnapshot posed7 = still(9);
  posed7.pose_block = block({}, {}, {1, 2, 3, 4, 5, 6, 7});

  // R1 and R0 two ticks apart; R0 is also R2, R3 nine ticks before it.
  QuantizedSnapshot r1 = still(8);
  r1.position = {100, 0, 0};
  r1.word_list = {5, 6};
  QuantizedSnapshot r0 = r1;
  r0.tick = 10;
  r0.position = {110, 0, 0};
  PoseTransform far = kDefaultPoseTransform, near = kDefaultPoseTransform,
                now = kDefaultPoseTransform;
  far[8] = 10;
  near[8] = 100;
  now[8] = 110;
  r0.pose_block = block({near}, {10}, {});
  QuantizedSnapshot r3 = still(1);
  r3.pose_block = block({far}, {4}, {});
  QuantizedSnapshot next = r0;
  next.tick = 11;
  next.position = {115, 0, 0};
  next.word_list = {5, 7};
  next.pose_block = block({now}, {12}, {});

  return {
      {"snapshot extrapolated from its references",
       {next},
       [](RangeEncoder& e, FrameModels& m) {
         for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.orientation[0], 0);
         codec::encode_signed(e, m.orientation_largest, 0);
         // 110 + (110 - 100) * 1 / 2 rounded: 115, against the context 110.
         codec::encode_signed(e, m.position[3], 0);
         codec::encode_signed(e, m.position[0], 0);
         codec::encode_signed(e, m.position[0], 0);
         codec::encode_signed(e, m.scalar[0], 0);
         codec::encode_unsigned(e, m.state_count, 0);
         codec::encode_bit(e, m.same_length, 1);
         codec::encode_unsigned(e, m.word_count, 1);
         codec::encode_unsigned(e, m.word_gap, 1);
         codec::encode_direct_bits(e, 0, 5);
         codec::encode_bit(e, m.same_length, 1);
         codec::encode_unsigned(e, m.short_word_count, 0);
         codec::encode_bit(e, m.pose_block, 1);
         codec::encode_bit(e, m.same_length, 1);
         for (int v = 0; v < 4; ++v) codec::encode_signed(e, m.transform_scale[0], 0);
         for (int v = 0; v < 3; ++v) codec::encode_signed(e, m.transform_rotation[0], 0);
         codec::encode_signed(e, m.rotation_largest, 0);
         // 100 + (100 - 10) * 1 / 9 rounded: 110, against the context 100.
         codec::encode_signed(e, m.transform_translation[4], 0);
         for (int v = 9; v < 12; ++v) codec::encode_signed(e, m.transform_translation[0], 0);
         for (int k = 0; k < 4; ++k) codec::encode_signed(e, m.pose_scalars[0], 0);
         codec::encode_bit(e, m.same_length, 1);
         // Predicted 10 from R2, context 4 from R3.
         codec::encode_signed(e, m.pose_values[3], 2);
         codec::encode_bit(e, m.same_length, 1);
       },
       {},
       {r0, r1, r0, r3}},
      {"still snapshot without references",
       {still(42)},
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 0);
       },
       {0x01, 0xE0}},
      {"second snapshot five ticks on",
       {still(7), still(12)},
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 0);
         codec::encode_magnitude(e, m.tick_step, 5);
         // Predicted from the first snapshot, now R0.
         for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.orientation[0], 0);
         codec::encode_signed(e, m.orientation_largest, 0);
         for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.position[0], 0);
         codec::encode_signed(e, m.scalar[0], 0);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 0);
       },
       {0x01, 0xDF, 0x20}},
      {"moved snapshot with changed words",
       {moved},
       [](RangeEncoder& e, FrameModels& m) {
         codec::encode_signed(e, m.orientation[0], 16384);
         codec::encode_signed(e, m.orientation[0], 0);
         codec::encode_signed(e, m.orientation[0], 0);
         // sqrt(32768^2 - 16384^2) = 28377.9...
         codec::encode_signed(e, m.orientation_largest, 0);
         codec::encode_signed(e, m.position[0], 1024);
         codec::encode_signed(e, m.position[0], -5);
         codec::encode_signed(e, m.position[0], 0);
         codec::encode_signed(e, m.scalar[0], 256);
         codec::encode_unsigned(e, m.state_count, 1);
         codec::encode_unsigned(e, m.state_gap, 3);
         codec::encode_direct_bits(e, 4, 5);
         codec::encode_direct_bits(e, 1, 4);
         codec::encode_bit(e, m.same_length, 0);
         codec::encode_unsigned(e, m.list_length, 2);
         codec::encode_unsigned(e, m.word_count, 1);
         codec::encode_unsigned(e, m.word_gap, 1);
         codec::encode_direct_bits(e, 2, 5);
         codec::encode_direct_bits(e, 3, 2);
         codec::encode_bit(e, m.same_length, 1);
         codec::encode_unsigned(e, m.short_word_count, 0);
         codec::encode_bit(e, m.pose_block, 0);
       },
       {0xBF, 0xFE, 0xC0, 0x00, 0x17, 0xFE, 0x00, 0x39, 0xB9, 0x7B, 0xC1, 0x56, 0x49, 0x84, 0x26,
        0xA0}},
      {"pose block with an 8-entry mixed list",
       {posed},
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 1);
         codec::encode_unsigned(e, m.list_length, 1);
         // Against the default transform: only the translation differs.
         for (int v = 0; v < 4; ++v) codec::encode_signed(e, m.transform_scale[0], 0);
         for (int v = 0; v < 3; ++v) codec::encode_signed(e, m.transform_rotation[0], 0);
         codec::encode_signed(e, m.rotation_largest, 0);
         codec::encode_signed(e, m.transform_translation[0], 300);
         for (int v = 9; v < 12; ++v) codec::encode_signed(e, m.transform_translation[0], 0);
         codec::encode_signed(e, m.pose_scalars[0], 4096);
         for (int k = 1; k < 4; ++k) codec::encode_signed(e, m.pose_scalars[0], 0);
         codec::encode_unsigned(e, m.list_length, 1);
         codec::encode_signed(e, m.pose_values[0], -2);
         codec::encode_unsigned(e, m.list_length, 8);
         for (const std::int64_t v : {1, 2, 3, 9}) codec::encode_signed(e, m.mixed_values[0], v);
         for (int v = 0; v < 3; ++v) codec::encode_signed(e, m.mixed_rotation[0], 0);
         codec::encode_signed(e, m.mixed_largest, 0);
       },
       {0x01, 0xFA, 0x26, 0x54, 0xCD, 0xE7, 0xF8, 0x00, 0x00, 0xCA, 0x14, 0x40, 0xC2, 0x70}},
      {"pose block with a 7-entry mixed list",
       {posed7},
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 1);
         codec::encode_unsigned(e, m.list_length, 0);
         for (int k = 0; k < 4; ++k) codec::encode_signed(e, m.pose_scalars[0], 0);
         codec::encode_unsigned(e, m.list_length, 0);
         codec::encode_unsigned(e, m.list_length, 7);
         for (std::int64_t v = 1; v <= 7; ++v) codec::encode_signed(e, m.mixed_values[0], v);
       },
       {0x01, 0xEA, 0xF0, 0x7F, 0xEA, 0x52, 0x40}},
  };
}

TEST(SnapshotFrame, WritesTheFieldsInLayoutOrder) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    RangeEncoder e;
    const auto models = std::make_unique<FrameModels>();
    c.expected(e, *models);
    const Bytes expected = codec::flush_range_encoder(e);
    FrameReferences r;
    for (std::size_t k = 0; k < 4; ++k)
      r.snapshots[k] = c.references[k] ? &*c.references[k] : nullptr;
    const auto frame = pack_snapshot_frame(c.snapshots, r);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->payload, expected);
    if (!c.bytes.empty()) {
      EXPECT_EQ(frame->payload, c.bytes);
    }
    EXPECT_EQ(frame->first_tick, c.snapshots.front().tick);
    EXPECT_EQ(frame->count, c.snapshots.size());
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(frame->references[k].has_value(), c.references[k].has_value());
    }
    expect_round_trip(c.snapshots, r);
  }
}

TEST(SnapshotFrame, HeaderNamesTheReferencesUsed) {
  const QuantizedSnapshot r0 = still(9), r1 = still(7);
  const auto frame = pack_snapshot_frame(std::vector{still(10)}, refs(&r0, &r1));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->references[0], 9u);
  EXPECT_EQ(frame->references[1], 7u);
  EXPECT_FALSE(frame->references[2].has_value());
  EXPECT_FALSE(frame->references[3].has_value());
}

TEST(SnapshotFrame, RefusesFramesItCannotCode) {
  const auto with = [](auto change) {
    QuantizedSnapshot s = still(1);
    change(s);
    return std::vector{s};
  };
  const auto pose = [](std::size_t transforms, std::size_t values, std::size_t mixed) {
    return [=](QuantizedSnapshot& s) {
      s.pose_block = block(std::vector<PoseTransform>(transforms, kDefaultPoseTransform),
                           std::vector<std::int32_t>(values), std::vector<std::int32_t>(mixed));
    };
  };
  const struct {
    const char* name;
    std::vector<QuantizedSnapshot> snapshots;
  } cases[] = {
      {"no snapshots", {}},
      {"nine snapshots",
       {still(1), still(2), still(3), still(4), still(5), still(6), still(7), still(8), still(9)}},
      {"repeated tick", {still(7), still(7)}},
      {"older tick", {still(7), still(6)}},
      {"three quarters round the counter", {still(0), still(0xC0000000u)}},
      {"1025 words", with([](QuantizedSnapshot& s) { s.word_list.resize(1025); })},
      {"65 short words", with([](QuantizedSnapshot& s) { s.short_word_list.resize(65); })},
      {"513 transforms", with(pose(513, 0, 0))},
      {"1025 pose values", with(pose(0, 1025, 0))},
      {"1025 mixed values", with(pose(0, 0, 1025))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(pack_snapshot_frame(c.snapshots, refs(nullptr)).has_value()) << c.name;
  }
  // The counter wraps: 0 follows 0xFFFFFFFF.
  expect_round_trip({still(0xFFFFFFFFu), still(0)}, refs(nullptr));
  expect_round_trip(with(pose(512, 1024, 1024)), refs(nullptr));
}

// Frames whose payload is written by hand to break one rule each.
TEST(SnapshotFrame, ReportsMalformedPayloads) {
  const struct {
    const char* name;
    std::uint8_t count;
    std::function<void(RangeEncoder&, FrameModels&)> write;
    std::string_view error;
  } cases[] = {
      {"no snapshots", 0, [](RangeEncoder&, FrameModels&) {}, "run length"},
      {"nine snapshots", 9, [](RangeEncoder&, FrameModels&) {}, "run length"},
      {"position beyond 32 bits", 1,
       [](RangeEncoder& e, FrameModels& m) {
         for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.orientation[0], 0);
         codec::encode_signed(e, m.orientation_largest, 0);
         codec::encode_signed(e, m.position[0], std::int64_t{kMax32} + 1);
       },
       "value out of range"},
      {"orientation beyond 32 bits", 1,
       [](RangeEncoder& e, FrameModels& m) {
         codec::encode_signed(e, m.orientation[0], std::int64_t{kMin32} - 1);
       },
       "value out of range"},
      {"largest component beyond 32 bits", 1,
       [](RangeEncoder& e, FrameModels& m) {
         for (int i = 0; i < 3; ++i) codec::encode_signed(e, m.orientation[0], 0);
         codec::encode_signed(e, m.orientation_largest, std::int64_t{kMax32});
       },
       "value out of range"},
      {"delta of 2^63", 1,
       [](RangeEncoder& e, FrameModels& m) {
         codec::encode_bit(e, m.orientation[0].zero, 1);
         codec::encode_bit(e, m.orientation[0].sign, 0);
         codec::encode_magnitude(e, m.orientation[0], std::uint64_t{1} << 63);
       },
       "integer out of range"},
      {"13 changed state words", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         codec::encode_unsigned(e, m.state_count, 13);
       },
       "count out of range"},
      {"changed state word past the end", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         codec::encode_unsigned(e, m.state_count, 1);
         codec::encode_unsigned(e, m.state_gap, 12);
       },
       "changed word out of range"},
      {"1025 words", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         codec::encode_unsigned(e, m.state_count, 0);
         codec::encode_bit(e, m.same_length, 0);
         codec::encode_unsigned(e, m.list_length, 1025);
       },
       "count out of range"},
      {"word count escape", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         codec::encode_unsigned(e, m.state_count, 0);
         codec::encode_bit(e, m.same_length, 0);
         codec::encode_unsigned(e, m.list_length, ~std::uint64_t{0});
       },
       "count out of range"},
      {"65 short words", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         codec::encode_unsigned(e, m.state_count, 0);
         codec::encode_bit(e, m.same_length, 1);
         codec::encode_unsigned(e, m.word_count, 0);
         codec::encode_bit(e, m.same_length, 0);
         codec::encode_unsigned(e, m.list_length, 65);
       },
       "count out of range"},
      {"513 transforms", 1,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 1);
         codec::encode_unsigned(e, m.list_length, 513);
       },
       "count out of range"},
      {"tick step escape", 2,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 0);
         codec::encode_magnitude(e, m.tick_step, ~std::uint64_t{0});
         codec::encode_direct_bits(e, 1, 1);
       },
       "tick gap"},
      {"tick step of 2^32 + 1", 2,
       [](RangeEncoder& e, FrameModels& m) {
         write_still_motion(e, m);
         write_empty_lists(e, m);
         codec::encode_bit(e, m.pose_block, 0);
         codec::encode_magnitude(e, m.tick_step, (std::uint64_t{1} << 32) + 1);
       },
       "tick gap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RangeEncoder e;
    const auto models = std::make_unique<FrameModels>();
    c.write(e, *models);
    SnapshotFrame frame;
    frame.payload = codec::flush_range_encoder(e);
    frame.count = c.count;
    const auto result = unpack_snapshot_frame(frame, refs(nullptr));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(SnapshotFrame, FormatsMalformedMessages) {
  EXPECT_EQ(format_malformed_message("tick gap"), "malformed online message: tick gap");
}

}  // namespace
}  // namespace tarvo2::net::frames
