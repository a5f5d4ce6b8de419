#include "lib/tarvo2-net/src/frames/snapshot_history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace tarvo2::net::frames {
namespace {

using Outcome = FrameIntake::Outcome;

QuantizedSnapshot at(std::uint32_t tick, bool pose = false) {
  QuantizedSnapshot s;
  s.tick = tick;
  s.orientation = {0, 0, 0, 32768};
  if (pose)
    s.pose_block =
        std::make_shared<const PoseBlock>(PoseBlock{{kDefaultPoseTransform}, {1}, {}, {}});
  return s;
}

std::vector<std::uint32_t> ticks(const SnapshotHistory& h) {
  std::vector<std::uint32_t> out;
  for (const QuantizedSnapshot& s : h.snapshots) out.push_back(s.tick);
  return out;
}

TEST(SnapshotHistory, KeepsTicksOrderedUniqueAndBounded) {
  SnapshotHistory h;
  for (const std::uint32_t t : {5u, 7u, 6u}) insert_snapshot_history(h, at(t));
  EXPECT_EQ(ticks(h), (std::vector<std::uint32_t>{5, 6, 7}));
  QuantizedSnapshot other = at(6);
  other.scalar = 99;
  insert_snapshot_history(h, other);
  EXPECT_EQ(ticks(h), (std::vector<std::uint32_t>{5, 6, 7}));
  EXPECT_EQ(find_snapshot(h, 6)->scalar, 0);

  SnapshotHistory wrap;
  for (const std::uint32_t t : {1u, 0xFFFFFFFEu, 0u, 0xFFFFFFFFu})
    insert_snapshot_history(wrap, at(t));
  EXPECT_EQ(ticks(wrap), (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1}));

  SnapshotHistory full;
  for (std::uint32_t t = 1; t <= 65; ++t) insert_snapshot_history(full, at(t));
  ASSERT_EQ(full.snapshots.size(), kSnapshotHistoryLength);
  EXPECT_EQ(full.snapshots.front().tick, 2u);
  EXPECT_EQ(full.snapshots.back().tick, 65u);
  // A snapshot older than everything kept falls out at once.
  insert_snapshot_history(full, at(1));
  EXPECT_EQ(full.snapshots.front().tick, 2u);
  EXPECT_EQ(full.snapshots.size(), kSnapshotHistoryLength);
}

TEST(SnapshotHistory, SelectsAcknowledgedReferences) {
  const struct {
    const char* name;
    std::vector<std::pair<std::uint32_t, bool>> history;  // tick, pose block
    AckWindow window;
    std::uint32_t first_tick;
    std::array<std::optional<std::uint32_t>, 4> expected;
  } cases[] = {
      {"no acknowledgement", {{99, true}, {100, true}}, {}, 102, {}},
      {"R0 and R1 two apart, one pose block",
       {{97, false}, {98, false}, {99, false}, {100, true}, {101, false}},
       {true, 100, 0b10},
       102,
       {100, 98, 100, std::nullopt}},
      {"R1 skips a tick only one older",
       {{97, false}, {98, false}, {99, false}, {100, false}},
       {true, 100, 0b101},
       101,
       {100, 97, std::nullopt, std::nullopt}},
      {"R3 at least eight before R2",
       {{90, true}, {92, true}, {95, true}, {100, true}},
       {true, 100, (1u << 9) | (1u << 7) | (1u << 4)},
       101,
       {100, 95, 100, 92}},
      {"only snapshots older than the frame",
       {{100, true}, {101, true}, {102, true}},
       {true, 102, 0b11},
       101,
       {100, std::nullopt, 100, std::nullopt}},
      {"unacknowledged snapshots are passed over",
       {{96, true}, {97, false}, {98, true}, {99, false}},
       {true, 99, 0b100},
       100,
       {99, 96, 96, std::nullopt}},
      {"across the wrap",
       {{0xFFFFFFF0u, true}, {0xFFFFFFFFu, false}, {1, true}},
       {true, 1, (1u << 1) | (1u << 16)},
       2,
       {1, 0xFFFFFFFFu, 1, 0xFFFFFFF0u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotHistory h;
    for (const auto& [t, pose] : c.history) insert_snapshot_history(h, at(t, pose));
    const FrameReferences r = select_snapshot_references(c.window, h, c.first_tick);
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(r.snapshots[k] != nullptr, c.expected[k].has_value()) << "R" << k;
      if (r.snapshots[k]) {
        EXPECT_EQ(r.snapshots[k]->tick, *c.expected[k]) << "R" << k;
      }
    }
  }
}

TEST(SnapshotHistory, MergesAcknowledgementsAndReportsWhatItHolds) {
  AckWindow w;
  merge_acknowledgement(w, {100, 0b1});
  EXPECT_TRUE(tick_acknowledged(w, 100));
  EXPECT_TRUE(tick_acknowledged(w, 99));
  EXPECT_FALSE(tick_acknowledged(w, 98));
  merge_acknowledgement(w, {103, 0});  // newer: 100 and 99 move back
  EXPECT_EQ(w.newest, 103u);
  EXPECT_EQ(w.mask, 0b1100u);
  merge_acknowledgement(w, {101, 0b1});  // older, late: 101 and 100
  EXPECT_EQ(w.mask, 0b1110u);
  merge_acknowledgement(w, {60, 0});  // more than 32 behind
  EXPECT_EQ(w.mask, 0b1110u);
  merge_acknowledgement(w, {103 + 40, 0b1});  // far ahead: only the report
  EXPECT_EQ(w.mask, 0b1u);
  EXPECT_FALSE(tick_acknowledged(w, 103));
  merge_acknowledgement(w, {2, 0});  // across the wrap
  EXPECT_EQ(w.newest, 143u);

  SnapshotHistory h;
  EXPECT_FALSE(acknowledgement_of(h).has_value());
  for (const std::uint32_t t : {0xFFFFFFFEu, 0u, 3u, 4u}) insert_snapshot_history(h, at(t));
  const auto report = acknowledgement_of(h);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->tick, 4u);
  EXPECT_EQ(report->mask, (1u << 0) | (1u << 3) | (1u << 5));
}

PlayerSnapshot player(std::mt19937& rng, std::uint32_t tick) {
  PlayerSnapshot p;
  p.tick = tick;
  const float t = static_cast<float>(tick % 1000);
  p.orientation = {0, 0, std::sin(t * 0.01f), std::cos(t * 0.01f)};
  p.position = {t * 0.1f, 2.0f, -t * 0.05f};
  p.scalar = static_cast<float>(rng() % 100) * 0.25f;
  p.state_words[tick % 12] = static_cast<std::uint32_t>(rng());
  p.word_list = {tick, 7, 8};
  if (tick % 3 == 0) {
    p.pose_transforms =
        std::vector<FloatPoseTransform>(20, {1, 1, 1, 1, 0, 0, 0, 1, t * 0.01f, 0, 0, 0});
    p.pose_values = std::vector<float>(30, t * 0.02f);
    p.mixed_values = {1, 2, 3, 0, 0, 0, 1, t};
  }
  return p;
}

// One direction of a stream over a channel that drops, delays and reorders
// frames and acknowledgements. Every frame that decodes must give back
// exactly the snapshots that were sent.
TEST(SnapshotHistory, ExchangeSurvivesLossReorderingAndTheTickWrap) {
  std::mt19937 rng(2024);
  SnapshotHistory sent, received;
  AckWindow window;
  std::map<std::uint32_t, std::vector<QuantizedSnapshot>> expected;  // by first tick
  struct InFlight {
    int arrives;
    SnapshotFrame frame;
  };
  std::deque<InFlight> frames;
  std::deque<std::pair<int, Acknowledgement>> acks;
  int decoded = 0, referenced = 0, missing = 0;
  std::uint32_t tick = 0xFFFFFF00u;  // the counter wraps half way
  for (int step = 0; step < 400; ++step) {
    // Two or three ticks per frame.
    std::vector<PlayerSnapshot> batch;
    const int n = 2 + static_cast<int>(rng() % 2);
    for (int i = 0; i < n; ++i) batch.push_back(player(rng, tick++));
    auto frame = make_outgoing_snapshot_frame(sent, window, batch);
    ASSERT_TRUE(frame.has_value());
    expected[frame->first_tick] = quantize_snapshots(batch);
    if (frame->references[0]) ++referenced;
    if (rng() % 5 != 0) frames.push_back({step + static_cast<int>(rng() % 4), *frame});
    if (rng() % 7 == 0 && !frames.empty()) frames.push_back(frames.back());  // a repeat

    for (auto it = frames.begin(); it != frames.end();) {
      if (it->arrives > step) {
        ++it;
        continue;
      }
      const FrameIntake in = receive_snapshot_frame(received, it->frame);
      if (in.outcome == Outcome::kDecoded) {
        ++decoded;
        const auto& want = expected.at(it->frame.first_tick);
        ASSERT_EQ(in.snapshots.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
          ASSERT_TRUE(same_snapshot(in.snapshots[i], want[i]));
        if (rng() % 4 != 0)
          acks.push_back({step + static_cast<int>(rng() % 3), *acknowledgement_of(received)});
      } else {
        ASSERT_NE(in.outcome, Outcome::kMalformed) << in.error;
        if (in.outcome == Outcome::kMissingReference) ++missing;
      }
      it = frames.erase(it);
    }
    for (auto it = acks.begin(); it != acks.end();) {
      if (it->first > step) {
        ++it;
        continue;
      }
      merge_acknowledgement(window, it->second);
      it = acks.erase(it);
    }
    ASSERT_LE(sent.snapshots.size(), kSnapshotHistoryLength);
    ASSERT_LE(received.snapshots.size(), kSnapshotHistoryLength);
  }
  EXPECT_GT(decoded, 250);
  EXPECT_GT(referenced, 300);
  EXPECT_LT(missing, 40);
}

TEST(SnapshotHistory, RefusesFramesItCannotResolveWithoutChangingState) {
  std::mt19937 rng(5);
  SnapshotHistory sent, received;
  AckWindow window;
  std::vector<SnapshotFrame> frames;
  for (std::uint32_t t = 1; t <= 10; ++t) {
    const std::vector<PlayerSnapshot> one = {player(rng, t)};
    frames.push_back(*make_outgoing_snapshot_frame(sent, window, one));
    ASSERT_EQ(receive_snapshot_frame(received, frames.back()).outcome, Outcome::kDecoded);
    if (t == 3) merge_acknowledgement(window, *acknowledgement_of(received));
  }
  // Every frame since tick 4 is coded against tick 3, which the receiver
  // has let go of meanwhile.
  const std::vector<PlayerSnapshot> next = {player(rng, 11)};
  const auto stale = make_outgoing_snapshot_frame(sent, window, next);
  ASSERT_TRUE(stale.has_value());
  ASSERT_EQ(stale->references[0], 3u);
  std::erase_if(received.snapshots, [](const QuantizedSnapshot& s) { return s.tick == 3; });
  const std::vector<std::uint32_t> before = ticks(received);
  EXPECT_EQ(receive_snapshot_frame(received, *stale).outcome, Outcome::kMissingReference);
  EXPECT_EQ(ticks(received), before);

  // A frame already taken in is not decoded again.
  EXPECT_EQ(receive_snapshot_frame(received, frames.back()).outcome, Outcome::kRepeat);
  EXPECT_EQ(ticks(received), before);

  // A damaged payload reports its error and records nothing.
  SnapshotFrame damaged = frames.front();
  damaged.first_tick = 1000;
  damaged.count = 9;
  const FrameIntake bad = receive_snapshot_frame(received, damaged);
  EXPECT_EQ(bad.outcome, Outcome::kMalformed);
  EXPECT_EQ(bad.error, "run length");
  EXPECT_EQ(ticks(received), before);

  // A new acknowledgement lets the stream decode again.
  merge_acknowledgement(window, *acknowledgement_of(received));
  const std::vector<PlayerSnapshot> later = {player(rng, 12)};
  const auto fresh = make_outgoing_snapshot_frame(sent, window, later);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->references[0], 10u);
  EXPECT_EQ(receive_snapshot_frame(received, *fresh).outcome, Outcome::kDecoded);
}

TEST(SnapshotHistory, RefusesDecodedTicksThatDoNotIncrease) {
  // A tick step of 2^32 decodes to the same tick again.
  codec::RangeEncoder e;
  const auto m = std::make_unique<FrameModels>();
  for (int snapshot = 0; snapshot < 2; ++snapshot) {
    if (snapshot == 1) codec::encode_magnitude(e, m->tick_step, std::uint64_t{1} << 32);
    testing::write_still_motion(e, *m);
    testing::write_empty_lists(e, *m);
    codec::encode_bit(e, m->pose_block, 0);
  }
  SnapshotFrame frame;
  frame.payload = codec::flush_range_encoder(e);
  frame.first_tick = 50;
  frame.count = 2;
  const auto unpacked = unpack_snapshot_frame(frame, FrameReferences{});
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ((*unpacked)[1].tick, 50u);
  SnapshotHistory h;
  const FrameIntake in = receive_snapshot_frame(h, frame);
  EXPECT_EQ(in.outcome, Outcome::kMalformed);
  EXPECT_EQ(in.error, "tick gap");
  EXPECT_TRUE(h.snapshots.empty());
}

TEST(SnapshotHistory, OutgoingFramesStandAloneUntilAcknowledged) {
  std::mt19937 rng(11);
  SnapshotHistory sent;
  const AckWindow none;
  for (std::uint32_t t = 10; t < 20; t += 2) {
    const std::vector<PlayerSnapshot> two = {player(rng, t), player(rng, t + 1)};
    const auto frame = make_outgoing_snapshot_frame(sent, none, two);
    ASSERT_TRUE(frame.has_value());
    for (const auto& r : frame->references) {
      EXPECT_FALSE(r.has_value());
    }
    SnapshotHistory fresh;
    EXPECT_EQ(receive_snapshot_frame(fresh, *frame).outcome, Outcome::kDecoded);
  }
  EXPECT_EQ(sent.snapshots.size(), 10u);

  // A frame that cannot be made records nothing.
  PlayerSnapshot too_long = player(rng, 30);
  too_long.word_list.resize(kMaxWordList + 1);
  const std::vector<PlayerSnapshot> bad = {too_long};
  EXPECT_FALSE(make_outgoing_snapshot_frame(sent, none, bad).has_value());
  EXPECT_FALSE(make_outgoing_snapshot_frame(sent, none, {}).has_value());
  EXPECT_EQ(sent.snapshots.size(), 10u);
}

}  // namespace
}  // namespace tarvo2::net::frames
