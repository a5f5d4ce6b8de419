#include "lib/tarvo2-formats/src/skater_profile/profile_sections.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/skater_profile/section_tuples.hpp"

namespace tarvo2::formats::skater_profile {

using base::Err;
using base::Result;
using E = ProfileSaveError;

namespace {

// The tuple order of each section, shared by reading and writing.
template <typename Fields, typename Settings>
Result<void, E> visit_settings(Fields& f, Settings& s) {
  TARVO2_TRY(f.f32(s.setting_1));
  TARVO2_TRY(f.f32(s.setting_2));
  TARVO2_TRY(f.f32(s.setting_3));
  TARVO2_TRY(f.u32(s.setting_4));
  TARVO2_TRY(f.flag(s.setting_5));
  TARVO2_TRY(f.flag(s.setting_6));
  TARVO2_TRY(f.flag(s.setting_7));
  TARVO2_TRY(f.flag(s.setting_8));
  TARVO2_TRY(f.flag(s.setting_9));
  TARVO2_TRY(f.u32(s.setting_10));
  TARVO2_TRY(f.flag(s.setting_11));
  TARVO2_TRY(f.u32(s.setting_12));
  TARVO2_TRY(f.u32(s.setting_13));
  TARVO2_TRY(f.flag(s.setting_14));
  TARVO2_TRY(f.flag(s.setting_15));
  TARVO2_TRY(f.flag(s.setting_16));
  TARVO2_TRY(f.flag(s.setting_17));
  return base::Ok{};
}

template <typename Fields, typename State>
Result<void, E> visit_music_player(Fields& f, State& s) {
  for (auto& word : s.header) TARVO2_TRY(f.u32(word));
  TARVO2_TRY(f.flag(s.flag));
  for (auto& playlist : s.playlists) {
    TARVO2_TRY(f.text(playlist.name, playlist.name.size()));
    for (auto& entry : playlist.entries) TARVO2_TRY(f.u32(entry));
    TARVO2_TRY(f.u32(playlist.count));
  }
  return base::Ok{};
}

// The section's tuples when it is present with the expected version.
Result<std::optional<std::vector<Bytes>>, E> section_tuples(const ProfileSaveDocument& document,
                                                            std::uint32_t section_tag,
                                                            std::uint32_t version) {
  auto section = TARVO2_TRY(read_memcard_tuples(document.chunks, kSkaterProfileTag, section_tag));
  if (!section || section->version != version) return std::optional<std::vector<Bytes>>();
  return std::optional<std::vector<Bytes>>(std::move(section->tuples));
}

void copy_text(NameField& field, std::string_view text, std::size_t max) {
  field.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), max), field.begin());
}

Result<void, E> put_settings(ProfileSaveDocument& document, const ProfileSettings& settings) {
  TupleWriter writer;
  TARVO2_TRY(visit_settings(writer, settings));
  return put_profile_section(document, ProfileSection::kSettings, kProfileSettingsVersion,
                             writer.tuples());
}

}  // namespace

ProfileData new_profile_data(std::string_view name, std::string_view nickname) {
  ProfileData data;
  copy_text(data.name, name, 31);
  copy_text(data.nickname, nickname, 32);
  return data;
}

MusicPlayerState default_music_player(std::span<const std::uint32_t> catalogue) {
  MusicPlayerState state;
  for (Playlist& playlist : state.playlists) {
    std::copy_n(catalogue.begin(), std::min(catalogue.size(), kPlaylistEntries),
                playlist.entries.begin());
    playlist.count = static_cast<std::uint32_t>(catalogue.size());
  }
  return state;
}

Result<std::optional<ProfileSettings>, E> read_profile_settings_chunk(
    const ProfileSaveDocument& document) {
  const auto tuples =
      TARVO2_TRY(section_tuples(document, kSettingsSectionTag, kProfileSettingsVersion));
  if (!tuples) return std::optional<ProfileSettings>();
  ProfileSettings settings;
  TupleReader reader(*tuples);
  TARVO2_TRY(visit_settings(reader, settings));
  return std::optional<ProfileSettings>(settings);
}

Result<std::optional<ProfileData>, E> read_profile_data_chunk(const ProfileSaveDocument& document) {
  const auto tuples =
      TARVO2_TRY(section_tuples(document, kProfileDataSectionTag, kProfileDataVersion));
  if (!tuples) return std::optional<ProfileData>();
  const std::vector<Bytes>& t = *tuples;
  if (t.size() < 4) return Err(E::kTruncatedProfileData);
  if (t[2].size() != 4) return Err(E::kInvalidNewProfileTuple);
  ProfileData data;
  TupleReader reader(t);
  TARVO2_TRY(reader.text(data.name, 31));
  TARVO2_TRY(reader.text(data.nickname, 32));
  data.new_profile = base::load_u32_be(t[2], 0) != 0;
  if (t[3].size() == 8) data.value = base::load_u64_be(t[3], 0);
  return std::optional<ProfileData>(data);
}

Result<std::optional<MusicPlayerState>, E> read_music_player_chunk(
    const ProfileSaveDocument& document, std::span<const std::uint32_t> catalogue) {
  const auto tuples =
      TARVO2_TRY(section_tuples(document, kMusicPlayerSectionTag, kMusicPlayerVersion));
  if (!tuples) return std::optional<MusicPlayerState>();
  MusicPlayerState state = default_music_player(catalogue);
  TupleReader reader(*tuples);
  TARVO2_TRY(visit_music_player(reader, state));
  return std::optional<MusicPlayerState>(std::move(state));
}

Result<void, E> write_profile_settings(ProfileSaveDocument& document,
                                       const ProfileSettings& settings) {
  return put_settings(document, settings);
}

Result<void, E> write_profile_data(ProfileSaveDocument& document, const ProfileData& data) {
  std::vector<Bytes> tuples;
  tuples.emplace_back(data.name.begin(), data.name.end());
  tuples.emplace_back(data.nickname.begin(), data.nickname.end());
  append_u32_be(tuples.emplace_back(), data.new_profile ? 1 : 0);
  const auto words = split_u64_be_words(data.value);
  Bytes& value = tuples.emplace_back(words[1]);
  value.insert(value.end(), words[0].begin(), words[0].end());

  const auto settings =
      TARVO2_TRY(read_memcard_tuples(document.chunks, kSkaterProfileTag, kSettingsSectionTag));
  if (settings) {
    return put_profile_section(document, ProfileSection::kProfileData, kProfileDataVersion, tuples);
  }
  // Two puts: both land in a copy, which replaces the document only when
  // the second has succeeded as well.
  ProfileSaveDocument work = document;
  TARVO2_TRY(put_settings(work, ProfileSettings{}));
  TARVO2_TRY(put_profile_section(work, ProfileSection::kProfileData, kProfileDataVersion, tuples));
  document = std::move(work);
  return base::Ok{};
}

Result<void, E> write_music_player(ProfileSaveDocument& document, const MusicPlayerState& state) {
  TupleWriter writer;
  TARVO2_TRY(visit_music_player(writer, state));
  return put_profile_section(document, ProfileSection::kMusicPlayer, kMusicPlayerVersion,
                             writer.tuples());
}

}  // namespace tarvo2::formats::skater_profile
