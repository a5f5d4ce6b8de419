#pragma once

// The original game's three profile sections in the SKATER_PROFILE chunk:
// the options, the player's identity and the music player's playlists. Each
// is read with its defaults for whatever the stored section leaves out, and
// written whole; a section of another version reads as absent.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save_error.hpp"

namespace tarvo2::formats::skater_profile {

inline constexpr std::uint32_t kProfileSettingsVersion = 3;
inline constexpr std::uint32_t kProfileDataVersion = 3;
inline constexpr std::uint32_t kMusicPlayerVersion = 2;

// The options screens give these their meaning; they are stored in this
// order, floats as bit patterns, flags as one byte.
struct ProfileSettings {
  float setting_1 = 1.0f;
  float setting_2 = 1.0f;
  float setting_3 = 1.0f;
  std::uint32_t setting_4 = 0;
  bool setting_5 = false;
  bool setting_6 = true;
  bool setting_7 = true;
  bool setting_8 = true;
  bool setting_9 = false;
  std::uint32_t setting_10 = 1;
  bool setting_11 = true;
  std::uint32_t setting_12 = 0;
  std::uint32_t setting_13 = 0;
  bool setting_14 = false;
  bool setting_15 = false;
  bool setting_16 = true;
  bool setting_17 = false;
  bool operator==(const ProfileSettings&) const = default;
};

using NameField = std::array<std::uint8_t, 32>;

struct ProfileData {
  NameField name{};      // at most 31 text bytes: always ends in a zero byte
  NameField nickname{};  // up to all 32 bytes
  bool new_profile = true;
  std::uint64_t value = 0xFFFFFFFFFFFFFFFFull;
  bool operator==(const ProfileData&) const = default;
};

// A fresh identity: the name cut to 31 bytes, the nickname to 32.
ProfileData new_profile_data(std::string_view name, std::string_view nickname);

inline constexpr std::size_t kPlaylistCount = 5;
inline constexpr std::size_t kPlaylistEntries = 100;

struct Playlist {
  NameField name{};
  std::array<std::uint32_t, kPlaylistEntries> entries{};
  std::uint32_t count = 0;
  bool operator==(const Playlist&) const = default;
};

struct MusicPlayerState {
  std::array<std::uint32_t, 4> header{5, 0, 0, 1};
  bool flag = false;
  std::array<Playlist, kPlaylistCount> playlists{};
  bool operator==(const MusicPlayerState&) const = default;
};

// Every playlist unnamed, holding the catalogue's first 100 track ids (zero
// past its end) and counting the whole catalogue.
MusicPlayerState default_music_player(std::span<const std::uint32_t> catalogue);

// Nothing when the section is absent or of another version.
base::Result<std::optional<ProfileSettings>, ProfileSaveError> read_profile_settings_chunk(
    const ProfileSaveDocument& document);
base::Result<std::optional<ProfileData>, ProfileSaveError> read_profile_data_chunk(
    const ProfileSaveDocument& document);
base::Result<std::optional<MusicPlayerState>, ProfileSaveError> read_music_player_chunk(
    const ProfileSaveDocument& document, std::span<const std::uint32_t> catalogue);

// Each replaces (or adds) its section; on failure the document is unchanged.
// Writing ProfileData into a save without Settings writes default Settings
// too, so the game never finds an identity without options.
base::Result<void, ProfileSaveError> write_profile_settings(ProfileSaveDocument& document,
                                                            const ProfileSettings& settings);
base::Result<void, ProfileSaveError> write_profile_data(ProfileSaveDocument& document,
                                                        const ProfileData& data);
base::Result<void, ProfileSaveError> write_music_player(ProfileSaveDocument& document,
                                                        const MusicPlayerState& state);

}  // namespace tarvo2::formats::skater_profile
