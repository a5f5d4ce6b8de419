#include "lib/tarvo2-formats/src/vuvavo_raw/raw_sampling.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

namespace tarvo2::formats::vuvavo_raw {
namespace {

using namespace vuvavo;
using K = vuvavo::VuvavoErrorKind;
using E = VuvavoRawSampleError;
using testing::Bytes;

std::uint32_t b(float f) { return std::bit_cast<std::uint32_t>(f); }

VuvavoSqt sqt(float s, float r, float t) {
  VuvavoSqt v;
  v.scale = {s, s + 1, s + 2, 1};
  v.rotation = {r, r + 1, r + 2, r + 3};
  v.translation = {t, t + 1, t + 2, 1};
  return v;
}

// Two bones: bone 0 stores all channels, bone 1 only its translation.
testing::PartSpec two_bone_part(int frames) {
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::raw_header(2, 0x1, 0x1, 0x3);
  for (int i = 0; i < frames; ++i) {
    const auto f = static_cast<float>(i);
    const Bytes frame = testing::raw_frame({sqt(10.0f * f, 20.0f * f, 30.0f * f), sqt(0, 0, 7.0f + f)},
                                           0x1, 0x1, 0x3);
    part.data.insert(part.data.end(), frame.begin(), frame.end());
  }
  return part;
}

vuvavo::VuvavoDatabase load(const testing::ClipSpec& clip, const testing::HierarchySpec& hierarchy) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(hierarchy));
  w.add_record(kClipRecord, "clip", testing::clip_payload(clip), vuvavo::kRawCompressionWord);
  auto db = vuvavo::parse_vuvavo_database(w.bytes());
  EXPECT_TRUE(db.ok()) << db.error().message();
  return std::move(db).value();
}

TEST(RawSampling, SamplesAClipFrameIntoHierarchyBones) {
  testing::HierarchySpec h = testing::single_part_hierarchy(3);
  h.parts = {{"a", 1, 0, true, 0}, {"b", 2, 1, true, 4}};
  testing::ClipSpec clip;
  clip.frame_count = 3;
  testing::PartSpec first;
  first.header = testing::raw_header(1, 0, 0, 0);
  clip.parts = {first, two_bone_part(3)};
  clip.parts[1].table_byte = 4;
  const vuvavo::VuvavoDatabase db = load(clip, h);

  const auto pose = decode_raw_animation_clip(db.clips[0], db.hierarchy, 2);
  ASSERT_TRUE(pose.ok()) << pose.error().debug_form();
  ASSERT_EQ(pose->size(), 3u);
  EXPECT_EQ((*pose)[0], VuvavoSqt{});  // all masks clear: identity for any frame
  EXPECT_EQ((*pose)[1], sqt(20, 40, 60));
  VuvavoSqt only_translation;
  only_translation.translation = {9, 10, 11, 1};
  EXPECT_EQ((*pose)[2], only_translation);

  EXPECT_EQ(decode_raw_animation_clip(db.clips[0], db.hierarchy, 3).error(), (E{E::Frame{3, 3}}));
  auto swapped = db.hierarchy;
  swapped.parts[1].name_index = 5;
  EXPECT_EQ(decode_raw_animation_clip(db.clips[0], swapped, 0).error(),
            (E{E::UnsupportedHierarchyCoverage{}}));
  auto delta = db.clips[0];
  delta.flags_word |= 0x20u << 24;
  EXPECT_EQ(decode_raw_animation_clip(delta, db.hierarchy, 99).error(),
            (E{E::UnsupportedDeltaChannels{}}));
  auto longer = db.clips[0];
  longer.frame_count = 4;
  EXPECT_EQ(decode_raw_animation_clip(longer, db.hierarchy, 0).error(),
            (E{E::PartFrameCount{4.0f, 3}}));
}

TEST(RawSampling, PartHeaderChecks) {
  const vuvavo::VuvavoDatabase db = [] {
    testing::ClipSpec clip;
    clip.frame_count = 2;
    clip.parts = {two_bone_part(2)};
    return load(clip, testing::single_part_hierarchy(2));
  }();
  const vuvavo::VuvavoClipPart& good = db.clips[0].parts[0];
  EXPECT_TRUE(sample_raw_part_frame(good, 1).ok());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    int width;
    E expected;
  };
  const std::vector<Case> cases = {
      {"second mask word", 4, 1, 4, E{E::UnsupportedSelectors{}}},
      {"selector", 27, 1, 1, E{E::UnsupportedSelectors{}}},
      {"bone byte", 26, 2, 1, E{E::BoneCount{2, 3}}},
      {"mask past bones", 16, 0x7, 4, E{E::MaskOutsideBones{}}},
      {"stride", 24, 12, 2, E{E::Stride{12, 52}}},
  };
  for (const Case& c : cases) {
    vuvavo::VuvavoClipPart part = good;
    auto& raw = std::get<vuvavo::RawCompressionHeader>(part.channels.compression);
    Bytes bytes(raw.bytes.begin(), raw.bytes.end());
    testing::store_be(bytes, c.at, c.value, c.width);
    std::copy(bytes.begin(), bytes.end(), raw.bytes.begin());
    EXPECT_EQ(sample_raw_part_frame(part, 0).error(), c.expected) << c.name;
  }
  vuvavo::VuvavoClipPart short_data = good;
  short_data.channels.data.resize(100);
  EXPECT_EQ(sample_raw_part_frame(short_data, 0).error(), (E{E::PayloadFrames{100, 52}}));
  vuvavo::VuvavoClipPart vbr = good;
  vbr.channels.compression = vuvavo::VbrCompressionHeader{};
  EXPECT_EQ(sample_raw_part_frame(vbr, 0).error(),
            (E{E::Format{vuvavo::vuvavo_error(K::kNotRawDiscretizeCompression)}}));
  EXPECT_EQ((E{E::Format{vuvavo::vuvavo_error(K::kTruncated, 8, 4)}}).debug_form(),
            "Format(Truncated { offset: 8, size: 4 })");
}

TEST(RawSampling, PackedRotationWords) {
  const auto zero = unpack_rotation_word(0);
  EXPECT_EQ(b(zero[0]), b(0.0f));
  EXPECT_EQ(b(zero[3]), b(1.0f));
  EXPECT_EQ(b(unpack_rotation_word(2047)[3]), b(0.0f));
  // Latitude index 1023 is the pole: the axis is (0, 0, 1).
  const auto pole = unpack_rotation_word(2047 | (1023u << 11));
  EXPECT_NEAR(pole[2], 1.0f, 1e-6f);
  EXPECT_NEAR(pole[0], 0.0f, 1e-3f);
}

TEST(RawSampling, SamplesAPoseAgainstTheHierarchy) {
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::raw_header(2, 0, 0x2, 0, true);
  testing::append_be(part.data, 0, 4);  // packed word 0: identity rotation with magnitude 0
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(2)));
  w.add_record(kPoseRecord, "bind", testing::pose_payload({part}), vuvavo::kRawCompressionWord);
  const auto db = vuvavo::parse_vuvavo_database(w.bytes());
  ASSERT_TRUE(db.ok()) << db.error().message();
  const auto pose = sample_vuvavo_pose(db->poses[0], db->hierarchy);
  ASSERT_TRUE(pose.ok()) << pose.error().message();
  EXPECT_EQ(*pose, std::vector<VuvavoSqt>(2));
  auto bad = db->poses[0];
  bad.parts[0].channels.descriptor |= 0x800;
  EXPECT_EQ(decode_raw_pose_part(bad.parts[0]).error().kind, K::kUnsupportedRawPoseLayout);
  bad = db->poses[0];
  bad.parts[0].channels.data.push_back(0);
  EXPECT_EQ(decode_raw_pose_part(bad.parts[0]).error(),
            vuvavo::vuvavo_error(K::kRawPoseDataSizeMismatch, 4, 5));
}

}  // namespace
}  // namespace tarvo2::formats::vuvavo_raw
