#include "lib/tarvo2-formats/src/skater_profile/profile_sections.hpp"

#include <bit>
#include <numeric>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

namespace tarvo2::formats::skater_profile {
namespace {

using testing::be32;
using testing::be64;
using testing::be_f32;
using testing::bytes_of;
using testing::SaveSection;

ProfileSaveDocument document_with(std::vector<SaveSection> profile_sections) {
  ProfileSaveDocument document = new_profile_save_document();
  document.chunks.push_back(testing::save_chunk(kSkaterProfileTag, profile_sections));
  return document;
}

NameField field(std::string_view text) {
  NameField f{};
  std::copy(text.begin(), text.end(), f.begin());
  return f;
}

// Non-default values in every field, and their tuples laid out by hand.
ProfileSettings custom_settings() {
  return {0.5f, 2.0f, -1.0f, 7, true, false, false, false, true, 9, false, 11, 12,
          true, true, false, true};
}
std::vector<Bytes> custom_settings_tuples() {
  return {be_f32(0.5f), be_f32(2.0f), be_f32(-1.0f), be32(7), {1}, {0}, {0}, {0}, {1}, be32(9),
          {0}, be32(11), be32(12), {1}, {1}, {0}, {1}};
}

TEST(ProfileSettingsSection, ReadsStoredTuplesAndDefaultsForTheRest) {
  auto full = read_profile_settings_chunk(
      document_with({{kSettingsSectionTag, 3, custom_settings_tuples()}}));
  ASSERT_TRUE(full && *full);
  EXPECT_EQ(**full, custom_settings());

  ProfileSettings expected;
  expected.setting_1 = 0.25f;
  expected.setting_2 = 0.5f;
  expected.setting_3 = 0.75f;
  auto three = read_profile_settings_chunk(document_with(
      {{kSettingsSectionTag, 3, {be_f32(0.25f), be_f32(0.5f), Bytes{0x3F, 0x40, 0x00, 0x00, 'x', 'x'}}}}));
  ASSERT_TRUE(three && *three);
  EXPECT_EQ(**three, expected);

  // An empty flag tuple keeps the flag's default.
  std::vector<Bytes> tuples = custom_settings_tuples();
  tuples[5] = {};
  auto empty_flag =
      read_profile_settings_chunk(document_with({{kSettingsSectionTag, 3, tuples}}));
  ASSERT_TRUE(empty_flag && *empty_flag);
  EXPECT_TRUE((*empty_flag)->setting_6);
}

TEST(ProfileSettingsSection, OtherVersionOrNoSectionReadsAsAbsentAndShortWordFails) {
  for (const ProfileSaveDocument& document :
       {document_with({{kSettingsSectionTag, 2, custom_settings_tuples()}}), document_with({}),
        new_profile_save_document()}) {
    auto read = read_profile_settings_chunk(document);
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
  }
  auto short_word =
      read_profile_settings_chunk(document_with({{kSettingsSectionTag, 3, {be32(1), {1, 2, 3}}}}));
  ASSERT_FALSE(short_word);
  EXPECT_EQ(message(short_word.error()), "truncated u32");
}

TEST(ProfileSettingsSection, WritesSeventeenTuplesOfVersionThree) {
  ProfileSaveDocument document = new_profile_save_document();
  ASSERT_TRUE(write_profile_settings(document, custom_settings()));
  auto section = read_memcard_tuples(document.chunks, kSkaterProfileTag, kSettingsSectionTag);
  ASSERT_TRUE(section && *section);
  EXPECT_EQ(**section, (MemcardSection{3, custom_settings_tuples()}));
}

TEST(ProfileDataSection, ReadsNameNicknameFlagAndValue) {
  const std::string forty(40, 'n');
  const std::string thirty_three(33, 'k');
  auto read = read_profile_data_chunk(document_with(
      {{kProfileDataSectionTag, 3,
        {bytes_of(forty), bytes_of(thirty_three), be32(0), be64(0x0102030405060708)}}}));
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->name, field(std::string(31, 'n')));
  EXPECT_EQ((*read)->nickname, field(std::string(32, 'k')));
  EXPECT_FALSE((*read)->new_profile);
  EXPECT_EQ((*read)->value, 0x0102030405060708u);

  // A value tuple of any length but eight is ignored.
  auto short_value = read_profile_data_chunk(document_with(
      {{kProfileDataSectionTag, 3, {bytes_of("a"), bytes_of("b"), be32(1), be32(2)}}}));
  ASSERT_TRUE(short_value && *short_value);
  EXPECT_EQ((*short_value)->value, 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(**short_value, new_profile_data("a", "b"));
}

TEST(ProfileDataSection, Failures) {
  struct Case {
    std::vector<Bytes> tuples;
    const char* error;
  };
  const Case cases[] = {
      {{bytes_of("a"), bytes_of("b"), be32(1)}, "truncated ProfileBackEnd::ProfileData"},
      {{bytes_of("a"), bytes_of("b"), {0, 0, 1}, be64(1)}, "invalid mNewProfile tuple"},
      {{bytes_of("a"), bytes_of("b"), be64(1), be64(1)}, "invalid mNewProfile tuple"},
  };
  for (const Case& c : cases) {
    auto read = read_profile_data_chunk(document_with({{kProfileDataSectionTag, 3, c.tuples}}));
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
}

TEST(ProfileDataSection, WritingIntoASaveWithoutSettingsWritesDefaultSettingsFirst) {
  ProfileSaveDocument document = new_profile_save_document();
  const ProfileData data = new_profile_data("Player name longer than the field", "Nick");
  ASSERT_TRUE(write_profile_data(document, data));
  auto settings = read_profile_settings_chunk(document);
  ASSERT_TRUE(settings && *settings);
  EXPECT_EQ(**settings, ProfileSettings{});
  auto section = read_memcard_tuples(document.chunks, kSkaterProfileTag, kProfileDataSectionTag);
  ASSERT_TRUE(section && *section);
  EXPECT_EQ(**section, (MemcardSection{3,
                                       {Bytes(data.name.begin(), data.name.end()),
                                        Bytes(data.nickname.begin(), data.nickname.end()),
                                        be32(1), be64(0xFFFFFFFFFFFFFFFF)}}));
  auto back = read_profile_data_chunk(document);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, data);
  EXPECT_EQ(data.name[30], 'e');
  EXPECT_EQ(data.name[31], 0);

  // Stored settings are left as they are.
  ProfileSaveDocument custom = document_with({{kSettingsSectionTag, 3, custom_settings_tuples()}});
  ASSERT_TRUE(write_profile_data(custom, data));
  EXPECT_EQ(**read_profile_settings_chunk(custom), custom_settings());

  ProfileSaveDocument empty;
  auto refused = write_profile_data(empty, data);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "profile savable absent");
  EXPECT_TRUE(empty.chunks.empty());
}

std::vector<std::uint32_t> catalogue_of(std::uint32_t n) {
  std::vector<std::uint32_t> ids(n);
  std::iota(ids.begin(), ids.end(), 1000u);
  return ids;
}

TEST(MusicPlayerSection, DefaultFromTheCatalogue) {
  const auto ids = catalogue_of(120);
  const MusicPlayerState state = default_music_player(ids);
  EXPECT_EQ(state.header, (std::array<std::uint32_t, 4>{5, 0, 0, 1}));
  for (const Playlist& p : state.playlists) {
    EXPECT_EQ(p.name, NameField{});
    EXPECT_EQ(p.entries.front(), 1000u);
    EXPECT_EQ(p.entries.back(), 1099u);
    EXPECT_EQ(p.count, 120u);
  }
  const auto few = default_music_player(catalogue_of(3));
  EXPECT_EQ(few.playlists[0].entries[2], 1002u);
  EXPECT_EQ(few.playlists[0].entries[3], 0u);
  EXPECT_EQ(few.playlists[0].count, 3u);
}

TEST(MusicPlayerSection, RoundTripAndDefaultsAfterAnEarlyEnd) {
  const auto ids = catalogue_of(7);
  MusicPlayerState state = default_music_player(ids);
  state.header = {1, 2, 3, 4};
  state.flag = true;
  for (std::size_t i = 0; i < kPlaylistCount; ++i) {
    state.playlists[i].name = field("list " + std::to_string(i));
    state.playlists[i].entries[99] = static_cast<std::uint32_t>(i);
    state.playlists[i].count = static_cast<std::uint32_t>(10 + i);
  }
  ProfileSaveDocument document = new_profile_save_document();
  ASSERT_TRUE(write_music_player(document, state));
  auto section = read_memcard_tuples(document.chunks, kSkaterProfileTag, kMusicPlayerSectionTag);
  ASSERT_TRUE(section && *section);
  EXPECT_EQ((*section)->version, 2u);
  ASSERT_EQ((*section)->tuples.size(), 515u);
  EXPECT_EQ((*section)->tuples[4], Bytes{1});
  EXPECT_EQ((*section)->tuples[5], Bytes(state.playlists[0].name.begin(), state.playlists[0].name.end()));
  auto back = read_music_player_chunk(document, ids);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, state);

  // A section that ends after the third playlist keeps the catalogue's
  // defaults for the last two.
  std::vector<Bytes> cut((*section)->tuples.begin(), (*section)->tuples.begin() + 5 + 3 * 102);
  auto partial = read_music_player_chunk(document_with({{kMusicPlayerSectionTag, 2, cut}}), ids);
  ASSERT_TRUE(partial && *partial);
  EXPECT_EQ((*partial)->playlists[2], state.playlists[2]);
  EXPECT_EQ((*partial)->playlists[3], default_music_player(ids).playlists[3]);
  EXPECT_EQ((*partial)->playlists[4], default_music_player(ids).playlists[4]);

  auto other_version = read_music_player_chunk(document_with({{kMusicPlayerSectionTag, 3, cut}}), ids);
  ASSERT_TRUE(other_version);
  EXPECT_FALSE(*other_version);
}

}  // namespace
}  // namespace tarvo2::formats::skater_profile
