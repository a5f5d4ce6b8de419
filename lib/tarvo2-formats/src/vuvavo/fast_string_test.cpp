#include "lib/tarvo2-formats/src/vuvavo/fast_string.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo2::formats::vuvavo {
namespace {

using K = VuvavoErrorKind;

TEST(FastString, PacksAndUnpacksLowerCase) {
  const auto abc = pack_fast_string30("abc");
  ASSERT_TRUE(abc.ok());
  EXPECT_EQ(*abc, (FastString30{897321816u, 0, 0, 0, 0}));
  EXPECT_EQ(*pack_fast_string30("ABC"), *abc);
  EXPECT_EQ(*decode_fast_string30(*abc), "abc");
  EXPECT_EQ(*decode_fast_string30(FastString30{}), "");
  const auto mixed = pack_fast_string36("Walk_Cycle_09");
  EXPECT_EQ(*decode_fast_string36(*mixed), "walk_cycle_09");
}

TEST(FastString, UsesEveryDigitOfThirtyCharacters) {
  const std::string thirty(30, 'z');
  const auto words = pack_fast_string30(thirty);
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(*decode_fast_string30(*words), thirty);
  EXPECT_EQ(pack_fast_string30(thirty + "z").error(), vuvavo_error(K::kFastStringTooLong, 31, 30));
  EXPECT_EQ(pack_fast_string36("a-b").error(), vuvavo_error(K::kInvalidFastStringCharacter, '-'));
}

TEST(FastString, RejectsInvalidAndNonCanonicalWords) {
  EXPECT_EQ(*decode_fast_string30(FastString30{0xB3773E3Fu, 0, 0, 0, 0}), "______");
  EXPECT_EQ(decode_fast_string30(FastString30{0xB3773E40u, 0xFFFFFFFFu, 0, 0, 0}).error(),
            vuvavo_error(K::kInvalidFastStringWord, 0xB3773E40u));
  const auto non_canonical = [](FastString30 w) {
    return vuvavo_error(K::kNonCanonicalFastString, std::vector<std::uint64_t>(w.begin(), w.end()));
  };
  // Zero first digit, non-zero second digit.
  const FastString30 gap{2085136u, 0, 0, 0, 0};
  EXPECT_EQ(decode_fast_string30(gap).error(), non_canonical(gap));
  // A word after an all-zero word, and after a word ending in padding.
  const FastString30 after_zero{0, 897321816u, 0, 0, 0};
  EXPECT_EQ(decode_fast_string30(after_zero).error(), non_canonical(after_zero));
  const FastString30 after_padding{897321816u, 897321816u, 0, 0, 0};
  EXPECT_EQ(decode_fast_string30(after_padding).error(), non_canonical(after_padding));
}

TEST(FastString, ReadsBigEndianWordsWithBoundsChecks) {
  std::vector<std::uint8_t> bytes = {0xFF, 0x35, 0x7C, 0x0B, 0x58};
  bytes.resize(1 + 20);
  const auto words = read_fast_string30(bytes, 1);
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(*decode_fast_string30(*words), "abc");
  // Only 12 bytes remain: the fourth word does not fit.
  EXPECT_EQ(read_fast_string30(bytes, 9).error(), vuvavo_error(K::kTruncated, 21, 4));
  const auto table = read_fast_string30_array(bytes, 1, 1);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(*table, std::vector<std::string>{"abc"});
  EXPECT_EQ(read_fast_string30_array(bytes, 1, 2).error(), vuvavo_error(K::kTruncated, 1, 40));
  EXPECT_EQ(read_fast_string36_array(bytes, 0, UINT64_MAX / 8).error(),
            vuvavo_error(K::kIntegerOverflow));
}

TEST(FastString, DigitTableAndUnreachableDigit) {
  EXPECT_EQ(base38_char_code('0'), 1);
  EXPECT_EQ(base38_char_code('Z'), 36);
  EXPECT_EQ(base38_char_code('a'), 11);
  EXPECT_EQ(base38_char_code('_'), 37);
  EXPECT_FALSE(base38_char_code(' ').has_value());
  EXPECT_EQ(fast_string_digit_char(10), '9');
  EXPECT_THROW(fast_string_digit_char(38), base::Panic);
}

TEST(VuvavoError, DisplaysDebugFormOfEveryShape) {
  EXPECT_EQ(vuvavo_error(K::kTruncated, 48, 4).message(),
            "invalid Vuvavo database: Truncated { offset: 48, size: 4 }");
  EXPECT_EQ(vuvavo_error(K::kMissingHierarchy).message(),
            "invalid Vuvavo database: MissingHierarchy");
  EXPECT_EQ(vuvavo_error(K::kControllerCycle, "run").debug_form(), "ControllerCycle(\"run\")");
  EXPECT_EQ(vuvavo_error(K::kInvalidClipTiming, 64, 0.0f, 0.999f, 1.0f).debug_form(),
            "InvalidClipTiming { record_offset: 64, frames_per_second: 0.0, frame_count: 0.999, "
            "base_speed: 1.0 }");
  EXPECT_EQ(vuvavo_error(K::kInvalidVbrBlend, 1.5f).debug_form(), "InvalidVbrBlend(1.5)");
  EXPECT_EQ(vuvavo_error(K::kVbrSqtChannelLayout, std::vector<std::uint64_t>{3, 3, 3}).debug_form(),
            "VbrSqtChannelLayout([3, 3, 3])");
  EXPECT_EQ(vuvavo_error(K::kClipPartFrameCountMismatch, "jump").debug_form(),
            "ClipPartFrameCountMismatch { clip: \"jump\" }");
  EXPECT_EQ(debug_f32(-0.0f), "-0.0");
  EXPECT_EQ(debug_f32(1e-7f), "1e-7");
  EXPECT_EQ(debug_f32(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(debug_f32(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(static_cast<int>(K::kNonCanonicalFastString), 67);
  EXPECT_STREQ(vuvavo_error_kind_name(K::kPoseMaskBoneCountUnsupported),
               "PoseMaskBoneCountUnsupported");
  EXPECT_THROW((void)vuvavo_error(K::kTruncated, 1), base::Panic);
}

}  // namespace
}  // namespace tarvo2::formats::vuvavo
