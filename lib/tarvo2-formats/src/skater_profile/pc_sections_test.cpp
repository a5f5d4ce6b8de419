#include "lib/tarvo2-formats/src/skater_profile/pc_sections.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

namespace tarvo2::formats::skater_profile {
namespace {

using testing::be32;
using testing::be_f32;
using testing::SaveSection;

ProfileSaveDocument pc_document(std::vector<SaveSection> sections) {
  ProfileSaveDocument document = new_profile_save_document();
  document.chunks.push_back(testing::save_chunk(kPcChunkTag, sections));
  return document;
}

Bytes gesture_slots(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  Bytes out;
  for (std::uint32_t id : {a, b, c, d}) testing::append_be(out, id, 4);
  return out;
}

std::vector<Bytes> one_byte_tuples(std::initializer_list<int> values) {
  std::vector<Bytes> tuples;
  for (int v : values) tuples.push_back({static_cast<std::uint8_t>(v)});
  return tuples;
}

TEST(PcSections, MissingChunkReadsEveryRecordWithItsDefaults) {
  const ProfileSaveDocument document = new_profile_save_document();
  auto style = read_pc_sequel_style(document);
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, (Tarvo3StyleSettings{0, 0, 0.7f, 0.7f}));
  auto gestures = read_pc_gesture_sets(document);
  ASSERT_TRUE(gestures);
  EXPECT_EQ(*gestures, (PcGestureSets{0, {0, 1, 2, 3}}));
  auto display = read_pc_display_settings(document);
  ASSERT_TRUE(display);
  EXPECT_EQ(*display, (PcDisplaySettings{true, true, FrameRateCap::RefreshRate, false, false, 100,
                                         true, 100, 100}));
  auto gameplay = read_pc_gameplay_modes(document);
  ASSERT_TRUE(gameplay);
  EXPECT_EQ(*gameplay, (PcGameplayModes{PhysicsMode::Tarvo2, Difficulty::Normal, Weather::Vanilla,
                                        10, false, false}));
}

TEST(PcStyle, ReadsStyleAndEquipment) {
  auto both = read_pc_sequel_style(pc_document(
      {{kPcStyleSectionTag, 1, {be32(2), be32(3)}},
       {kPcEquipmentSectionTag, 1, {be_f32(0.25f), be_f32(1.0f)}}}));
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (Tarvo3StyleSettings{2, 3, 0.25f, 1.0f}));
  auto no_equipment = read_pc_sequel_style(pc_document({{kPcStyleSectionTag, 1, {be32(1), be32(0)}}}));
  ASSERT_TRUE(no_equipment);
  EXPECT_EQ(*no_equipment, (Tarvo3StyleSettings{1, 0, 0.7f, 0.7f}));
  // Equipment without a style section is not read at all.
  auto no_style = read_pc_sequel_style(pc_document({{kPcEquipmentSectionTag, 9, {}}}));
  ASSERT_TRUE(no_style);
  EXPECT_EQ(*no_style, Tarvo3StyleSettings{});
}

TEST(PcStyle, ReadFailures) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SaveSection good_style{kPcStyleSectionTag, 1, {be32(0), be32(0)}};
  struct Case {
    std::vector<SaveSection> sections;
    const char* error;
  };
  const Case cases[] = {
      {{{kPcStyleSectionTag, 2, {be32(0), be32(0)}}}, "unsupported PC Tarvo 3 style version"},
      {{{kPcStyleSectionTag, 1, {be32(0)}}}, "invalid PC Tarvo 3 style tuples"},
      {{{kPcStyleSectionTag, 1, {Bytes{0}, be32(0)}}}, "invalid Tarvo 3 style storage"},
      {{{kPcStyleSectionTag, 1, {be32(0), Bytes(5)}}}, "invalid Tarvo 3 posture storage"},
      {{{kPcStyleSectionTag, 1, {be32(4), be32(0)}}}, "invalid Tarvo 3 style or posture selection"},
      {{good_style, {kPcEquipmentSectionTag, 0, {be_f32(0), be_f32(0)}}},
       "unsupported PC Tarvo 3 equipment version"},
      {{good_style, {kPcEquipmentSectionTag, 1, {be_f32(0)}}}, "invalid PC Tarvo 3 equipment tuples"},
      {{good_style, {kPcEquipmentSectionTag, 1, {be_f32(0), Bytes(3)}}},
       "invalid Tarvo 3 equipment storage"},
      {{good_style, {kPcEquipmentSectionTag, 1, {be_f32(1.5f), be_f32(0)}}},
       "invalid Tarvo 3 truck or wheel setting"},
      {{good_style, {kPcEquipmentSectionTag, 1, {be_f32(0), be_f32(nan)}}},
       "invalid Tarvo 3 truck or wheel setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto read = read_pc_sequel_style(pc_document(c.sections));
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
}

TEST(PcStyle, WritesBothSectionsAfterTheCharacterChunk) {
  ProfileSaveDocument document = new_profile_save_document();
  document.chunks.push_back(testing::save_chunk(kCacTag, {}));
  document.chunks.push_back(testing::save_chunk(kUnlockablesTag, {}));
  const Tarvo3StyleSettings style{3, 1, 0.0f, 0.5f};
  ASSERT_TRUE(validate_pc_sequel_style(document, style));
  ASSERT_EQ(document.chunks.size(), 4u);
  const SaveSection expected[] = {{kPcStyleSectionTag, 1, {be32(3), be32(1)}},
                                  {kPcEquipmentSectionTag, 1, {be_f32(0.0f), be_f32(0.5f)}}};
  EXPECT_EQ(document.chunks[2], testing::save_chunk(kPcChunkTag, expected));
  auto back = read_pc_sequel_style(document);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, style);
}

TEST(PcStyle, InvalidValuesOrStoredSectionsLeaveTheSaveUnchanged) {
  ProfileSaveDocument bad_stored =
      pc_document({{kPcStyleSectionTag, 1, {be32(0), be32(0), be32(0)}}});
  const ProfileSaveDocument before = bad_stored;
  auto refused = validate_pc_sequel_style(bad_stored, Tarvo3StyleSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid PC Tarvo 3 style tuples");
  EXPECT_EQ(bad_stored, before);

  ProfileSaveDocument document = new_profile_save_document();
  auto out_of_range = validate_pc_sequel_style(document, {0, 0, -0.1f, 0.5f});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(message(out_of_range.error()), "invalid Tarvo 3 truck or wheel setting");
  EXPECT_EQ(document, new_profile_save_document());
}

TEST(PcGestures, ReadAndFailures) {
  auto read = read_pc_gesture_sets(
      pc_document({{kPcGestureSectionTag, 1, {Bytes{1}, gesture_slots(36, 0, 5, 7)}}}));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (PcGestureSets{1, {36, 0, 5, 7}}));

  struct Case {
    SaveSection section;
    const char* error;
  };
  const Case cases[] = {
      {{kPcGestureSectionTag, 2, {Bytes{0}, gesture_slots(0, 1, 2, 3)}},
       "unsupported PC gesture settings version"},
      {{kPcGestureSectionTag, 1, {Bytes{0}}}, "invalid PC gesture settings tuples"},
      {{kPcGestureSectionTag, 1, {Bytes{2}, gesture_slots(0, 1, 2, 3)}},
       "invalid gesture set selection"},
      {{kPcGestureSectionTag, 1, {Bytes{0, 0}, gesture_slots(0, 1, 2, 3)}},
       "invalid gesture set selection"},
      {{kPcGestureSectionTag, 1, {Bytes{0}, Bytes(12)}}, "invalid Tarvo 3 gesture slot storage"},
      {{kPcGestureSectionTag, 1, {Bytes{0}, gesture_slots(0, 37, 2, 3)}},
       "invalid Tarvo 3 character gesture selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto failed = read_pc_gesture_sets(pc_document({c.section}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(message(failed.error()), c.error);
  }
}

TEST(PcGestures, WriteChecksValuesFirst) {
  ProfileSaveDocument document = new_profile_save_document();
  auto refused = validate_pc_gesture_sets(document, {0, {4, 5, 6, 37}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid Tarvo 3 character gesture selection");
  EXPECT_EQ(document, new_profile_save_document());

  ASSERT_TRUE(validate_pc_gesture_sets(document, {1, {4, 5, 6, 36}}));
  const SaveSection expected{kPcGestureSectionTag, 1, {Bytes{1}, gesture_slots(4, 5, 6, 36)}};
  EXPECT_EQ(document.chunks[1], testing::save_chunk(kPcChunkTag, std::span(&expected, 1)));
}

PcDisplaySettings display_of(std::uint32_t version, std::initializer_list<int> values) {
  auto read = read_pc_display_settings(
      pc_document({{kPcDisplaySectionTag, version, one_byte_tuples(values)}}));
  if (!read) ADD_FAILURE() << message(read.error());
  return read ? *read : PcDisplaySettings{};
}

TEST(PcDisplay, ReadsEachVersionsFields) {
  EXPECT_EQ(display_of(1, {0, 1}), (PcDisplaySettings{false, true, FrameRateCap::RefreshRate,
                                                      false, false, 100, true, 100, 100}));
  EXPECT_EQ(display_of(2, {1, 1, 2}).frame_rate_cap, FrameRateCap::RefreshRate);
  EXPECT_EQ(display_of(3, {1, 1, 2}).frame_rate_cap, FrameRateCap::Fps120);
  // Before version 7 vsync follows the cap.
  EXPECT_FALSE(display_of(6, {1, 1, 1, 1, 1, 50}).vsync);
  EXPECT_EQ(display_of(9, {0, 0, 0, 1, 1, 200, 0, 130, 75}),
            (PcDisplaySettings{false, false, FrameRateCap::Unlimited, true, true, 200, false, 130,
                               75}));
  // Later tuples than the version carries are ignored.
  EXPECT_EQ(display_of(2, {1, 1, 1, 9, 9}).fps_counter, false);
  EXPECT_EQ(display_of(9, {1, 1, 3, 0, 0, 100, 1, 90, 150}).brightness, 150);

  // A later TRV2_PC chunk holds the section when the first lacks it.
  ProfileSaveDocument document = pc_document({});
  const SaveSection display{kPcDisplaySectionTag, 1, one_byte_tuples({0, 0})};
  document.chunks.push_back(testing::save_chunk(kPcChunkTag, std::span(&display, 1)));
  auto read = read_pc_display_settings(document);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->postfx);
}

TEST(PcDisplay, Failures) {
  struct Case {
    std::uint32_t version;
    std::vector<Bytes> tuples;
    const char* error;
  };
  const Case cases[] = {
      {0, one_byte_tuples({1, 1}), "unsupported PC display settings version"},
      {10, one_byte_tuples({1, 1}), "unsupported PC display settings version"},
      {1, one_byte_tuples({2, 1}), "invalid PC display setting boolean"},
      {1, {Bytes{1}, Bytes{1, 0}}, "invalid PC display setting boolean"},
      {2, one_byte_tuples({1, 1, 3}), "invalid PC frame rate cap"},
      {3, one_byte_tuples({1, 1, 4}), "invalid PC frame rate cap"},
      {6, one_byte_tuples({1, 1, 3, 0, 0, 55}), "invalid PC resolution scale"},
      {6, one_byte_tuples({1, 1, 3, 0, 0, 210}), "invalid PC resolution scale"},
      {6, one_byte_tuples({1, 1, 3, 0, 0, 40}), "invalid PC resolution scale"},
      {8, one_byte_tuples({1, 1, 3, 0, 0, 100, 1, 89}), "invalid PC field of view"},
      {9, one_byte_tuples({1, 1, 3, 0, 0, 100, 1, 100, 151}), "invalid PC brightness"},
      {9, one_byte_tuples({1, 1, 3, 0, 0, 100, 1, 100}), "truncated CAC data"},
      {1, one_byte_tuples({1}), "truncated CAC data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto read = read_pc_display_settings(pc_document({{kPcDisplaySectionTag, c.version, c.tuples}}));
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
  // A tuple whose length runs past the section.
  Bytes section = testing::save_section_bytes({kPcDisplaySectionTag, 1, one_byte_tuples({1, 1})});
  testing::store_be(section, 16 + 5, 64, 4);
  ProfileSaveDocument document = new_profile_save_document();
  document.chunks.push_back(testing::save_container_bytes(kPcChunkTag, section));
  auto read = read_pc_display_settings(document);
  ASSERT_FALSE(read);
  EXPECT_EQ(message(read.error()), "truncated CAC data");
}

TEST(PcGameplay, ReadsModesAndOptionalFlags) {
  struct Case {
    std::vector<Bytes> tuples;
    PcGameplayModes expected;
  };
  const Case cases[] = {
      {one_byte_tuples({1, 3, 4, 0}),
       {PhysicsMode::Tarvo3, Difficulty::Motorized, Weather::AfterRain, 0, false, false}},
      {one_byte_tuples({0, 0, 6, 10, 1, 1}),
       {PhysicsMode::Tarvo2, Difficulty::Easy, Weather::Vanilla, 10, true, true}},
      {one_byte_tuples({0, 2, 5, 3, 2, 1}),
       {PhysicsMode::Tarvo2, Difficulty::Hardcore, Weather::Vanilla, 3, false, true}},
      {{Bytes{0}, Bytes{1}, Bytes{2}, Bytes{3}, Bytes{1, 1}},
       {PhysicsMode::Tarvo2, Difficulty::Normal, Weather::Rain, 3, false, false}},
  };
  for (const Case& c : cases) {
    auto read = read_pc_gameplay_modes(pc_document({{kPcGameplaySectionTag, 1, c.tuples}}));
    ASSERT_TRUE(read) << message(read.error());
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(PcGameplay, Failures) {
  struct Case {
    std::uint32_t version;
    std::vector<Bytes> tuples;
    const char* error;
  };
  const Case cases[] = {
      {2, one_byte_tuples({0, 0, 0, 0}), "unsupported PC gameplay modes version"},
      {1, one_byte_tuples({2, 0, 0, 0}), "invalid PC physics mode"},
      {1, {Bytes{0, 0}, Bytes{0}, Bytes{0}, Bytes{0}}, "invalid PC physics mode"},
      {1, one_byte_tuples({0, 4, 0, 0}), "invalid PC difficulty"},
      {1, one_byte_tuples({0, 0, 7, 0}), "invalid PC weather"},
      {1, one_byte_tuples({0, 0, 0, 11}), "invalid PC rain volume"},
      {1, one_byte_tuples({0, 0, 0}), "truncated CAC data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto read = read_pc_gameplay_modes(pc_document({{kPcGameplaySectionTag, c.version, c.tuples}}));
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
}

}  // namespace
}  // namespace tarvo2::formats::skater_profile
