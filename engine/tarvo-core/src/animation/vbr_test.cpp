#include "engine/tarvo-core/src/animation/vbr.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::core::animation {
namespace {

using namespace tarvo::data;
using namespace tarvo::data::testing;

// A bank with a one-bone skeleton and a pose or clip holding the entry.
struct OneEntry {
  data::abin::AnimationBank bank;
  std::uint64_t record = 0;
  const data::abin::ClipBlock& entry() const {
    const data::abin::BankRecord* r = bank.record_at(record);
    return r->pose() ? r->pose()->blocks[0] : r->clip()->blocks[0];
  }
};

OneEntry pose_with(const EntrySpec& entry) {
  AbinWriter w;
  HierarchySpec h;
  h.parents = {-1};
  h.parts = {{"ROOT", 1, 0}};
  w.add(data::abin::kRecordHierarchy, "SKEL", hierarchy_payload(h));
  const auto at =
      w.add(data::abin::kRecordPose, "POSE", pose_payload({entry}), data::abin::kCodecVbr);
  return OneEntry{data::abin::read_abin_bank_wrapper(w.finish()).value(), at};
}

VbrSpec all_constant() {
  VbrSpec spec;
  spec.dictionary = {0.0f, 0.5f, 1.0f};
  spec.types = {VbrTypeSpec{0, 1, 0, 2}, VbrTypeSpec{0, 1, -1, 1}, VbrTypeSpec{0, 1, 10, 20}};
  spec.constant_indices = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2};
  spec.runs = {0, 3};
  spec.blocks = {Bytes{}.bytes({0, 0, 0, 0})};
  return spec;
}

tarvo2::base::Result<VbrClipHeader, std::string> header_of(const OneEntry& one) {
  const data::abin::ClipBlock& e = one.entry();
  return read_vbr_clip_header(data::abin::bank_bytes(one.bank), e.header_offset, e.header_words[2],
                              e.header_words[3]);
}

TEST(VbrClip, DecodesConstantChannelsThroughTheStockDecoder) {
  const auto one = pose_with(vbr_entry(1, all_constant()));
  auto pose = data::animation_frames::decode_native_pose(one.bank, one.record, StockVbrDecoder{});
  ASSERT_TRUE(pose.has_value()) << pose.error();
  const data::animation_frames::NativeTransform expected = {0, 1, 2, 1, 0, -1, 10, 15, 20, 20};
  EXPECT_EQ(pose->frame[0], expected);
}

TEST(VbrClip, AnimatedChannelsWithoutBitsSitMidRange) {
  VbrSpec spec;
  spec.frames = 9;
  spec.dictionary = {0.25f};
  spec.types = {VbrTypeSpec{1, 0, 0, 4}, VbrTypeSpec{1, 0, -2, 2}, VbrTypeSpec{0, 1, 0, 8}};
  spec.constant_indices = {0, 0, 0, 0};
  spec.runs = {2, 1};  // types 0 and 1 animated, type 2 constant
  spec.widths = std::vector<std::uint32_t>(6, 0);
  spec.blocks = {Bytes{}.bytes({0, 0, 0, 0}), Bytes{}.bytes({0, 0, 0, 0})};
  const auto one = pose_with(vbr_entry(1, spec));
  auto header = header_of(one);
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(header->run_map, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(header->blocks.size(), 2u);
  auto frame8 = sample_vbr_frame(*header, 8);
  ASSERT_TRUE(frame8.has_value()) << frame8.error();
  EXPECT_EQ(header->cached_block, 1u);
  const data::animation_frames::NativeTransform expected = {2, 2, 2, 0, 0, 0, 2, 2, 2, 2};
  EXPECT_EQ((*frame8)[0], expected);
  EXPECT_EQ(sample_vbr_frame(*header, 9).error(), "VBR frame 9 out of range");
}

TEST(VbrClip, DecodesQuantisedCoefficients) {
  VbrSpec spec;
  spec.magnitude1 = 2;
  spec.magnitude2 = -3;  // the larger absolute value is used
  spec.dictionary = {0.0f};
  spec.types = {VbrTypeSpec{1, 0, -1, 1}, VbrTypeSpec{0, 1, 0, 1}, VbrTypeSpec{0, 1, 0, 1}};
  spec.constant_indices = std::vector<std::uint8_t>(7, 0);
  spec.runs = {1, 2};
  spec.widths = {0x3, 0, 0};  // coefficient 0 of component 0 has 3 bits
  // Quantisation row 2 for type 0; one selector bit (set); then sign 1 and
  // the magnitude 5 least significant bit first: 1, 1, 0, 1.
  spec.blocks = {Bytes{}.bytes({2, 0, 0, 1, 0x01, 0x0B})};
  const auto one = pose_with(vbr_entry(1, spec));
  auto header = header_of(one);
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(header->magnitude, 3.0f);
  auto frame = sample_vbr_frame(*header, 0);
  ASSERT_TRUE(frame.has_value()) << frame.error();

  const float level = static_cast<float>(std::log(2.0) / 32768.0);
  const float row2 = (1.0f + 0.2f) + 0.2f;
  const float factor = std::fma(9.0f, row2 * level, 3.0f * 0x1p-15f);
  const float v = 5.0f * 0.125f * factor;
  EXPECT_EQ(std::bit_cast<std::uint32_t>((*frame)[0][0]),
            std::bit_cast<std::uint32_t>(std::fma(v + 0.5f, 2.0f, -1.0f)));
  EXPECT_EQ((*frame)[0][1], 0.0f);  // no bits: 0.5 * range + minimum
}

TEST(VbrClip, RejectsMalformedHeaders) {
  struct Case {
    const char* what;
    void (*edit)(VbrSpec&);
    std::string error;
  };
  const Case cases[] = {
      {"dictionary index", [](VbrSpec& s) { s.constant_indices[4] = 3; },
       "VBR constant dictionary index out of bounds"},
      {"type count", [](VbrSpec& s) { s.type_count = 2; },
       "VBR SQT requires three channel types and a nonempty frame range"},
      {"component count", [](VbrSpec& s) { s.components[2] = 3; },
       "VBR channel 2 does not match its SQT output descriptor"},
      {"run too long",
       [](VbrSpec& s) {
         s.runs = {0, 4};
       },
       "VBR constant-channel run exceeds channel count"},
      {"runs short",
       [](VbrSpec& s) {
         s.runs = {0, 2};
       },
       "VBR constant-channel runs do not cover all channels"},
      {"constant count",
       [](VbrSpec& s) {
         s.runs = {1, 2};
       },
       "VBR channel 0 constant count differs from its runs"},
      {"block too small",
       [](VbrSpec& s) {
         s.blocks = {Bytes{}.bytes({0, 0})};
       },
       "VBR block 0 exceeds compressed data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VbrSpec spec = all_constant();
    c.edit(spec);
    auto header = header_of(pose_with(vbr_entry(1, spec)));
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error(), c.error);
  }
  const auto one = pose_with(vbr_entry(1, all_constant()));
  const data::abin::ClipBlock& e = one.entry();
  EXPECT_EQ(read_vbr_clip_header(data::abin::bank_bytes(one.bank), e.header_offset, 0xFFFFFFF0, 0)
                .error(),
            "VBR data range");
  EXPECT_EQ(
      read_vbr_clip_header(data::abin::bank_bytes(one.bank), ~std::uint64_t{0} - 2, 0, 0).error(),
      "VBR offset overflow");
}

TEST(VbrClip, BlockBitStreams) {
  struct Case {
    std::vector<std::uint8_t> block;
    std::uint32_t width_word;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {{}, 0x1, "VBR block has no selector length"},
      {{8}, 0x1, "VBR selector length exceeds block"},
      {{9, 0xFF}, 0x1, "VBR selector length exceeds block"},
      // One selected coefficient of 15 bits: sign and magnitude need 16 of 8.
      {{1, 0x01, 0x01}, 0xF, "VBR coefficient bit stream truncated"},
      {{1, 0x01, 0x01}, 0x1, ""},
  };
  for (const Case& c : cases) {
    auto decoded = decode_vbr_block(c.block, {c.width_word});
    if (c.error.empty()) {
      EXPECT_TRUE(decoded.has_value()) << decoded.error();
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
  // No selector bits at all: a coefficient with a width has no selector byte.
  EXPECT_EQ(decode_vbr_block(std::vector<std::uint8_t>{0, 0}, {0x1}).value()[0][0], 0.0f);
  auto negative = decode_vbr_block(std::vector<std::uint8_t>{1, 0x01, 0b0110}, {0x2});
  ASSERT_TRUE(negative.has_value()) << negative.error();
  EXPECT_EQ((*negative)[0][0], -3.0f);
}

}  // namespace
}  // namespace tarvo::core::animation
