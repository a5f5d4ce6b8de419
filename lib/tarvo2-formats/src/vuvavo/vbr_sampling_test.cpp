#include "lib/tarvo2-formats/src/vuvavo/vbr_sampling.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "lib/tarvo2-formats/src/vuvavo_vbr_numeric/vbr_numeric.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

namespace tarvo2::formats::vuvavo {
namespace {

using K = VuvavoErrorKind;
using testing::Bytes;
namespace numeric = vuvavo_vbr_numeric;

std::uint32_t b(float f) { return std::bit_cast<std::uint32_t>(f); }

// Two bones: scale constant for both, rotation animated for both,
// translation animated for bone 0 and constant for bone 1. Row 0 (bone 0's
// rotation x) has one 3-bit coefficient k = 0 and one 2-bit k = 1.
testing::VbrPartSpec two_bone_spec(std::uint16_t frames) {
  testing::VbrPartSpec spec;
  spec.frame_count = frames;
  spec.scale_a = -2.0f;
  spec.scale_b = 1.0f;
  spec.dictionary = {0.0f, 0.5f, 1.0f};
  spec.channels = {{0, 2, 0.0f, 2.0f, 3}, {2, 0, 0.0f, 1.0f, 4}, {1, 1, -10.0f, 10.0f, 3}};
  spec.constant_indices = {0, 1, 2, 2, 1, 0, /* translation bone 1 */ 1, 1, 2};
  spec.runs = {0, 2, 3, 1};
  spec.widths.assign(2 * 4 + 3, 0);
  spec.widths[0] = 0x23;
  for (std::size_t block = 0; block < (frames + 7u) / 8u; ++block) {
    testing::VbrBlockSpec bs;
    bs.quality = {0, 3, 0};
    bs.rows.assign(spec.widths.size(), {});
    bs.rows[0] = {static_cast<std::int16_t>(block == 0 ? 5 : -5), 2, 0, 0, 0, 0, 0, 0};
    spec.blocks.push_back(bs);
  }
  return spec;
}

VuvavoClipPart part_of(const testing::VbrPartSpec& spec) {
  VuvavoClipPart part;
  part.channels.descriptor = (2 - 1) << 6;
  part.channels.header_bytes = testing::vbr_header(spec);
  part.channels.data = testing::vbr_data(spec);
  const auto decoded = decode_part_channels(kVbrCompressionWord, part.channels);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  return part;
}

TEST(VbrNumeric, TablesMatchTheirDefinitions) {
  EXPECT_EQ(b(numeric::vbr_basis_table()[3][0]), b(0.125f));
  EXPECT_NEAR(numeric::vbr_basis_table()[0][4], 0.25 * std::cos(0.5 * M_PI / 2), 1e-7);
  for (int x = 2; x <= 9; ++x) {
    EXPECT_NEAR(numeric::vbr_ln(static_cast<float>(x)), std::log(x), 2e-7 * std::log(x)) << x;
  }
  EXPECT_EQ(b(numeric::vbr_weight_table()[0][0]), b(numeric::vbr_ln(2.0f) * 0x1p-15f));
  EXPECT_NEAR(numeric::vbr_weight_table()[5][7], numeric::vbr_ln(9.0f) * 0x1p-15f * 2.0, 1e-9);
  EXPECT_THROW((void)numeric::vbr_ln(1.0f), base::Panic);
}

TEST(VbrLayout, HeaderPreludeAndConstantMap) {
  const auto spec = two_bone_spec(9);
  const VuvavoClipPart part = part_of(spec);
  const auto& header = std::get<VbrCompressionHeader>(part.channels.compression);
  EXPECT_EQ(header.block_sizes.size(), 2u);
  EXPECT_EQ(header.channels.size(), 3u);
  const VbrPrelude& prelude = *part.channels.prelude;
  EXPECT_EQ(prelude.constant_map, (Bytes{1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(prelude.constant_values[0],
            (std::vector<float>{0.0f, 1.0f, 2.0f, 2.0f, 1.0f, 0.0f}));
  EXPECT_EQ(prelude.block_ranges.size(), 2u);
  EXPECT_TRUE(prelude.trailing.empty());

  // P = 1, K = 1: channels at 32; P = 0, K = 0: at 16.
  testing::VbrPartSpec small;
  small.frame_count = 8;
  small.dictionary = {1.0f};
  small.channels = {{0, 0, 0, 1, 3}};
  EXPECT_EQ(testing::vbr_header(small).size(), 48u);
  small.frame_count = 0;
  small.dictionary.clear();
  EXPECT_EQ(testing::vbr_header(small).size(), 32u);

  const auto runs = [](Bytes r) {
    testing::VbrPartSpec s;
    s.channels = {{5, 0, 0, 1, 3}};
    s.runs = std::move(r);
    s.widths.assign(15, 0);
    auto h = parse_vbr_compression_header(testing::vbr_header(s));
    return parse_vbr_prelude(*h, testing::vbr_data(s));
  };
  EXPECT_EQ(runs({3, 2})->constant_map, (Bytes{0, 0, 0, 1, 1}));
  EXPECT_EQ(runs({0, 5})->constant_map, (Bytes{1, 1, 1, 1, 1}));
  EXPECT_EQ(runs({2, 0, 3})->constant_map, (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(runs({2, 2}).error(), vuvavo_error(K::kVbrConstantMapLengthMismatch, 5, 4));

  auto bad_index = spec;
  bad_index.constant_indices[1] = 3;
  const auto h = parse_vbr_compression_header(testing::vbr_header(bad_index));
  EXPECT_EQ(parse_vbr_prelude(*h, testing::vbr_data(bad_index)).error(),
            vuvavo_error(K::kVbrConstantPaletteIndexOutsidePalette, 3, 3));
  EXPECT_EQ(parse_vbr_compression_header(Bytes(15, 0)).error(), vuvavo_error(K::kTruncated, 0, 16));
}

TEST(VbrFrame, DecodesCoefficientBits) {
  testing::VbrBlockSpec block;
  block.rows = {{5, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, -5}};
  const std::vector<std::uint32_t> widths = {0x3, 0x30000000, 0};
  Bytes bytes = testing::vbr_block(block, widths);
  // Bitmap 0b11; payload: sign 1, magnitude 1,0,1, then sign 0, 1,0,1.
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 2, 0x03, 0xAB}));
  VbrLocatedBlock located;
  located.count = 2;
  located.bitmap = std::span(bytes).subspan(4, 1);
  located.payload = std::span(bytes).subspan(5);
  Bytes width_table;
  for (auto w : widths) testing::append_be(width_table, w, 4);
  const auto rows = decode_vbr_coefficient_rows(width_table, located);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(b((*rows)[0][0]), b(5.0f));
  EXPECT_EQ(b((*rows)[1][7]), b(-5.0f));
  EXPECT_EQ(b((*rows)[2][0]), b(0.0f));
  EXPECT_EQ((*decode_vbr_coefficient_rows_int(width_table, located))[1][7], -5);
  located.payload = located.payload.subspan(0, 0);
  EXPECT_EQ(decode_vbr_coefficient_rows(width_table, located).error(),
            vuvavo_error(K::kTruncated, 0, 1));
  width_table.pop_back();
  EXPECT_EQ(decode_vbr_coefficient_rows(width_table, located).error(),
            vuvavo_error(K::kVbrCoefficientWidthTableMisaligned, 11));
}

TEST(VbrFrame, ReconstructsFramesToTheBit) {
  const VuvavoClipPart part = part_of(two_bone_spec(13));
  VbrBlockCache cache;
  const auto frame = decode_vbr_frame_block(part, 3, cache);
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  ASSERT_EQ(frame->size(), 2u);
  // Constants come from the dictionary, mapped into the channel range.
  EXPECT_EQ((*frame)[0].scale, (std::array<float, 4>{0.0f, 1.0f, 2.0f, 1.0f}));
  EXPECT_EQ((*frame)[1].translation, (std::array<float, 4>{0.0f, 0.0f, 10.0f, 1.0f}));
  // A row of zero coefficients sits in the middle of its range.
  EXPECT_EQ(b((*frame)[1].rotation[2]), b(0.5f));
  EXPECT_EQ(b((*frame)[0].translation[0]), b(0.0f));
  // Row 0: the two coefficients through the weights of quality 3 and h = 2.
  const auto& w = numeric::vbr_weight_table()[3];
  const auto& basis = numeric::vbr_basis_table()[3];
  const float f0 = std::fma(w[0], 4.0f, 0x1p-14f) * basis[0];
  const float f1 = std::fma(w[1], 4.0f, 0x1p-14f) * basis[1];
  const float s = ((5.0f * f0 + 2.0f * f1) + 0.0f * 0.0f) + 0.0f;
  EXPECT_EQ(b((*frame)[0].rotation[0]), b(std::fma(1.0f, 0.5f + (s + 0.0f), 0.0f)));
  EXPECT_EQ(cache.block, 0u);

  EXPECT_EQ(decode_vbr_frame_block(part, 13, cache).error(),
            vuvavo_error(K::kVbrFrameOutsideAnimation, 13, 13));
  VuvavoClipPart three = part;
  std::get<VbrCompressionHeader>(three.channels.compression).channels[1].components = 3;
  EXPECT_EQ(decode_vbr_frame_block(three, 0, cache).error(),
            vuvavo_error(K::kVbrSqtChannelLayout, std::vector<std::uint64_t>{3, 3, 3}));
  VuvavoClipPart bones = part;
  bones.channels.descriptor = 2 << 6;
  EXPECT_EQ(decode_vbr_frame_block(bones, 0, cache).error(),
            vuvavo_error(K::kVbrSqtBoneCountMismatch, 0, 3, 2));
  VuvavoClipPart raw = part;
  raw.channels.compression = RawCompressionHeader{};
  EXPECT_EQ(decode_vbr_frame_block(raw, 0, cache).error(), vuvavo_error(K::kNotVbrCompression));
}

TEST(VbrFrame, SignificanceCountRules) {
  auto spec = two_bone_spec(8);
  spec.blocks[0].count_override = 1;
  const VuvavoClipPart part = part_of(spec);
  VbrBlockCache cache;
  EXPECT_EQ(decode_vbr_frame_block(part, 0, cache).error(),
            vuvavo_error(K::kVbrSignificanceBitCountMismatch, 2, 1));
  EXPECT_FALSE(cache.block.has_value());
  // Exactly 256 significant widths need the count byte 0.
  testing::VbrPartSpec wide;
  wide.frame_count = 1;
  wide.channels = {{64, 0, 0, 1, 3}, {64, 0, 0, 1, 4}, {64, 0, 0, 1, 3}};
  wide.widths.assign(640, 0);
  for (std::size_t i = 0; i < 128; ++i) wide.widths[i] = 0x11;
  testing::VbrBlockSpec block;
  block.rows.assign(640, {});
  wide.blocks = {block};
  VuvavoClipPart part256;
  part256.channels.descriptor = 63 << 6;
  part256.channels.header_bytes = testing::vbr_header(wide);
  part256.channels.data = testing::vbr_data(wide);
  ASSERT_TRUE(decode_part_channels(kVbrCompressionWord, part256.channels).ok());
  const auto frame = decode_vbr_frame_block(part256, 0, cache);
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  EXPECT_EQ(frame->size(), 64u);
}

TEST(VbrSampling, BlendsRotationsOnTheShortArc) {
  VuvavoSqt p;
  VuvavoSqt q;
  q.rotation = {0, 0, 0, -1};
  q.translation = {2, 4, 6, 1};
  const auto mid = blend_sqt(p, q, 0.5f);
  ASSERT_TRUE(mid.ok());
  EXPECT_EQ(mid->rotation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(mid->translation, (std::array<float, 4>{1, 2, 3, 1}));
  VuvavoSqt zero;
  zero.rotation = {0, 0, 0, 0};
  EXPECT_EQ(blend_sqt(zero, zero, 0.5f).error(), vuvavo_error(K::kZeroLengthVbrQuaternion));
}

TEST(VbrSampling, BlockBoundaryRule) {
  struct Case {
    std::uint32_t a, b;
    std::uint32_t first, first_linear;
  };
  const Case cases[] = {{7, 8, 8, 7}, {6, 8, 8, 6}, {7, 9, 9, 7}, {3, 12, 3, 3}, {8, 9, 8, 8}, {15, 16, 16, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(vbr_pair_first_frame(c.a, c.b, false), c.first) << c.a << " " << c.b;
    EXPECT_EQ(vbr_pair_first_frame(c.a, c.b, true), c.first_linear) << c.a << " " << c.b;
  }
}

TEST(VbrSampling, NormalizedTimesAndBlockBoundaries) {
  const VuvavoClipPart part = part_of(two_bone_spec(13));
  VuvavoClip clip;
  clip.name = "kick";
  clip.parts = {part};
  VuvavoHierarchy hierarchy;
  hierarchy.parents = {0, 0};
  hierarchy.parts = {VuvavoHierarchyPart{"body", {}, 2, 0, true, 0}};

  const auto at = [&](std::uint32_t f) { return *decode_vbr_frame(part.channels, f); };
  const auto half = sample_vbr_clip_normalized(clip, hierarchy, 0.5f);
  ASSERT_TRUE(half.ok()) << half.error().message();
  // The blend of two decoded frames, bone by bone (rotations normalised).
  const auto blend = [&](std::uint32_t f, std::uint32_t g, float x) {
    std::vector<VuvavoSqt> out;
    const auto a = at(f);
    const auto c = at(g);
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(*blend_sqt(a[i], c[i], x));
    return out;
  };
  // 13 frames: x = 0.5 is frame 6 with fraction 0; x = 1 is the last frame.
  EXPECT_EQ(*half, blend(6, 7, 0.0f));
  EXPECT_EQ(*sample_vbr_clip_normalized(clip, hierarchy, 1.0f), blend(12, 12, 0.0f));
  const auto quarter = *sample_vbr_clip_normalized(clip, hierarchy, 0.3f);  // 3.6: frames 3, 4
  EXPECT_EQ(quarter, blend(3, 4, 0.3f * 12.0f - 3.0f));
  // Frames 7 and 8 straddle blocks: the pair reads frame 8 for any factor.
  if (!vbr_pair_linear()) {
    EXPECT_EQ(*sample_vbr_part_pair(part.channels, 7, 8, 0.25f), blend(8, 8, 0.25f));
    const auto pair = decode_vbr_frame_pair(part.channels, 7, 8);
    EXPECT_EQ(pair->first, at(8));
  }
  // Frames 3 and 12 are blended as given.
  EXPECT_EQ(*sample_vbr_part_pair(part.channels, 3, 12, 0.5f), blend(3, 12, 0.5f));

  EXPECT_EQ(sample_vbr_clip_normalized(clip, hierarchy, -0.1f).error(),
            vuvavo_error(K::kInvalidNormalizedAnimationTime, -0.1f));
  EXPECT_EQ(sample_vbr_part_pair(part.channels, 0, 1, 1.5f).error(),
            vuvavo_error(K::kInvalidVbrBlend, 1.5f));
  VuvavoClip mixed = clip;
  mixed.parts.push_back(part_of(two_bone_spec(12)));
  EXPECT_EQ(sample_vbr_clip_normalized(mixed, hierarchy, 0.0f).error(),
            vuvavo_error(K::kClipPartFrameCountMismatch, "kick"));
  hierarchy.parts[0].bones = 3;
  EXPECT_EQ(sample_vbr_clip_normalized(clip, hierarchy, 0.0f).error(),
            vuvavo_error(K::kClipHierarchyPartMismatch, 0, 2, 3));
}

TEST(VbrSampling, OneFrameClipAndConstantPose) {
  auto spec = two_bone_spec(1);
  spec.channels = testing::vbr_sqt_channels(0, 2);
  spec.constant_indices.assign(20, 1);
  spec.runs = {0, 6};
  spec.widths.clear();
  for (auto& block : spec.blocks) block.rows.clear();
  const VuvavoClipPart part = part_of(spec);
  VuvavoPosePart pose;
  pose.channels = part.channels;
  const auto constant = constant_vbr_pose(pose);
  ASSERT_TRUE(constant.has_value());
  EXPECT_EQ((*constant)[1].rotation, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ((*constant)[1].scale, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_FALSE(constant_vbr_pose(VuvavoPosePart{}).has_value());
}

}  // namespace
}  // namespace tarvo2::formats::vuvavo
