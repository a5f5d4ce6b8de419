#include "engine/tarvo-data/src/animation_frames/native.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "engine/tarvo-data/testing/fake_vbr.hpp"

namespace tarvo::data::animation_frames {
namespace {

using namespace tarvo::data::testing;

// Three bones in two parts: part A covers bone 0, part B bones 1 and 2.
HierarchySpec hierarchy(std::vector<PartSpec> parts = {{"A", 1, 0}, {"B", 2, 1}}) {
  HierarchySpec h;
  h.parents = {-1, 0, 1};
  h.parts = std::move(parts);
  return h;
}

struct Fixture {
  abin::AnimationBank bank;
  std::uint64_t record = 0;
};

Fixture clip_bank(const ClipSpec& clip, std::uint32_t codec = abin::kCodecVbr,
                  const HierarchySpec& h = hierarchy()) {
  AbinWriter w;
  w.add(abin::kRecordHierarchy, "SKEL", hierarchy_payload(h));
  const auto at = w.add(abin::kRecordClip, "CLIP", clip_payload(clip), codec);
  return Fixture{abin::read_abin_bank_wrapper(w.finish()).value(), at};
}

ClipSpec two_part_clip(float frames) {
  ClipSpec clip;
  clip.frame_count = frames;
  clip.entries = {fake_entry(static_cast<std::uint32_t>(frames), 1, 10),
                  fake_entry(static_cast<std::uint32_t>(frames), 2, 20)};
  return clip;
}

TEST(NativeClipDecoding, AssemblesFramesPartByPart) {
  const FakeVbrDecoder decoder;
  const auto f = clip_bank(two_part_clip(3));
  auto clip = decode_native_clip(f.bank, f.record, decoder);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->name, "CLIP");
  ASSERT_EQ(clip->frames.size(), 3u);
  ASSERT_EQ(clip->frames[2].size(), 3u);
  EXPECT_EQ(clip->frames[2][0][0], 10.0f);
  EXPECT_EQ(clip->frames[2][2][0], 21.0f);
  EXPECT_EQ(clip->frames[2][2][1], 2.0f);
  EXPECT_EQ(clip->weights, std::vector<float>(3, 1.0f));
  EXPECT_FALSE(clip->channel_words);
}

TEST(NativeClipDecoding, ReadsChannelWeights) {
  const FakeVbrDecoder decoder;
  ClipSpec spec = two_part_clip(1);
  spec.channel_flag = true;
  spec.entries[1].channel_words = {std::bit_cast<std::uint32_t>(0.25f),
                                   std::bit_cast<std::uint32_t>(0.5f)};
  const auto f = clip_bank(spec);
  auto clip = decode_native_clip(f.bank, f.record, decoder);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->weights, (std::vector<float>{1.0f, 0.25f, 0.5f}));

  spec.entries[0].channel_words = {
      std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity())};
  const auto bad = clip_bank(spec);
  EXPECT_EQ(decode_native_clip(bad.bank, bad.record, decoder).error(), "Nonfinite channel weight");
}

TEST(NativeClipDecoding, RejectsBadClips) {
  const FakeVbrDecoder decoder;
  struct Case {
    const char* what;
    ClipSpec clip;
    std::uint32_t codec;
    HierarchySpec hierarchy;
    std::string error;
  };
  auto clip_with = [](float frames, std::vector<EntrySpec> entries) {
    ClipSpec c;
    c.frame_count = frames;
    c.entries = std::move(entries);
    return c;
  };
  const Case cases[] = {
      {"raw codec", two_part_clip(1), abin::kCodecRaw, hierarchy(),
       "Unsupported native animation codec Raw"},
      {"other codec", two_part_clip(1), 7, hierarchy(),
       "Unsupported native animation codec Other(7)"},
      {"zero frames", two_part_clip(0), abin::kCodecVbr, hierarchy(), "CLIP: invalid frame count"},
      {"fractional frames", clip_with(2.5f, {fake_entry(2, 1, 0), fake_entry(2, 2, 0)}),
       abin::kCodecVbr, hierarchy(), "CLIP: invalid frame count"},
      {"infinite frames",
       clip_with(std::numeric_limits<float>::infinity(),
                 {fake_entry(1, 1, 0), fake_entry(1, 2, 0)}),
       abin::kCodecVbr, hierarchy(), "CLIP: invalid frame count"},
      {"huge frames", clip_with(1e30f, {fake_entry(1, 1, 0), fake_entry(1, 2, 0)}), abin::kCodecVbr,
       hierarchy(), "CLIP: A: codec frame/channel count disagrees with bank header"},
      {"part count", clip_with(1, {fake_entry(1, 1, 0)}), abin::kCodecVbr, hierarchy(),
       "CLIP: Animation part count differs from hierarchy"},
      {"absent part", clip_with(1, {fake_entry(1, 1, 0), EntrySpec{false, 1, {}, {}, {}}}),
       abin::kCodecVbr, hierarchy(), "CLIP: Required stock animation part is absent"},
      {"codec frames", clip_with(2, {fake_entry(2, 1, 0), fake_entry(3, 2, 0)}), abin::kCodecVbr,
       hierarchy(), "CLIP: B: codec frame/channel count disagrees with bank header"},
      {"overlap", clip_with(1, {fake_entry(1, 2, 0), fake_entry(1, 2, 0)}), abin::kCodecVbr,
       hierarchy({{"A", 2, 0}, {"B", 2, 1}}), "CLIP: Overlapping animation parts"},
      {"uncovered bone", clip_with(1, {fake_entry(1, 1, 0), fake_entry(1, 1, 0)}), abin::kCodecVbr,
       hierarchy({{"A", 1, 0}, {"B", 1, 1}}), "CLIP: Incomplete animation hierarchy channels"},
      {"nan", clip_with(1, {fake_entry(1, 1, 0), fake_entry(1, 2, 0, true)}), abin::kCodecVbr,
       hierarchy(), "CLIP: Decoded stock frame is incomplete or nonfinite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = clip_bank(c.clip, c.codec, c.hierarchy);
    auto clip = decode_native_clip(f.bank, f.record, decoder);
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(clip.error(), c.error);
  }
  const auto f = clip_bank(two_part_clip(1));
  EXPECT_EQ(decode_native_clip(f.bank, 0, decoder).error(), "Missing clip source record");
  EXPECT_EQ(decode_native_clip(f.bank, 48, decoder).error(), "Source record is not a clip");
}

TEST(NativeClipDecoding, RefusesFramesBeyondTheBudget) {
  // Parts may share one entry's data, so frames x bones is not bounded by
  // the file; the decoder refuses before allocating.
  HierarchySpec wide;
  for (int i = 0; i < 300; ++i) wide.parents.push_back(i - 1);
  ClipSpec clip;
  clip.frame_count = 65535;
  for (int j = 0; j < 5; ++j) {
    wide.parts.push_back({"P" + std::to_string(j), 60, 60 * j});
    clip.entries.push_back(fake_entry(65535, 60, 0));
  }
  const auto f = clip_bank(clip, abin::kCodecVbr, wide);
  EXPECT_EQ(decode_native_clip(f.bank, f.record, FakeVbrDecoder{}).error(),
            "CLIP: Decoded animation exceeds the frame budget");
}

TEST(NativeClipDecoding, DecodesPoses) {
  const FakeVbrDecoder decoder;
  AbinWriter w;
  w.add(abin::kRecordHierarchy, "SKEL", hierarchy_payload(hierarchy()));
  const auto pose_at =
      w.add(abin::kRecordPose, "TPOSE", pose_payload({fake_entry(1, 1, 5), fake_entry(1, 2, 6)}),
            abin::kCodecVbr);
  const auto clip_at =
      w.add(abin::kRecordClip, "CLIP", clip_payload(two_part_clip(1)), abin::kCodecVbr);
  const auto bank = abin::read_abin_bank_wrapper(w.finish()).value();
  auto pose = decode_native_pose(bank, pose_at, decoder);
  ASSERT_TRUE(pose.has_value()) << pose.error();
  EXPECT_EQ(pose->frame[2][0], 7.0f);
  EXPECT_EQ(decode_native_pose(bank, clip_at, decoder).error(), "Source record is not a pose");
  EXPECT_EQ(decode_native_pose(bank, 1, decoder).error(), "Missing pose source record");
}

}  // namespace
}  // namespace tarvo::data::animation_frames
