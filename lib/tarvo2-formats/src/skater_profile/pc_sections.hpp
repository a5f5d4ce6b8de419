#pragma once

// The options that exist only on PC, kept in a top-level chunk of their own
// (TRV2_PC) that the original game passes over: sequel-mode style and
// equipment, gesture sets, display settings and gameplay modes. A missing
// chunk or section reads as the defaults.

#include <array>
#include <cstdint>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save_error.hpp"

namespace tarvo2::formats::skater_profile {

// Fixed tags: these are not name hashes.
inline constexpr std::uint32_t kPcChunkTag = 0xBBE52AB9;
inline constexpr std::uint32_t kPcStyleSectionTag = 0x8FD3C1C9;
inline constexpr std::uint32_t kPcEquipmentSectionTag = 0x9689F3D0;
inline constexpr std::uint32_t kPcGestureSectionTag = 0xCBC7E64B;
inline constexpr std::uint32_t kPcDisplaySectionTag = 0x03059B14;
inline constexpr std::uint32_t kPcGameplaySectionTag = 0x0FCF1555;
inline constexpr std::uint32_t kPcDisplayVersion = 9;  // read back to version 1

struct Tarvo3StyleSettings {
  std::uint32_t style = 0;    // 0 to 3
  std::uint32_t posture = 0;  // 0 to 3
  float truck_setting = 0.7f;  // 0.0 to 1.0
  float wheel_setting = 0.7f;  // 0.0 to 1.0
  bool operator==(const Tarvo3StyleSettings&) const = default;
};

inline constexpr std::uint32_t kCharacterGestureCount = 37;

struct PcGestureSets {
  std::uint8_t selection = 0;  // 0 or 1
  std::array<std::uint32_t, 4> character_gestures{0, 1, 2, 3};  // each below 37
  bool operator==(const PcGestureSets&) const = default;
};

enum class FrameRateCap : std::uint8_t { Unlimited = 0, Fps60 = 1, Fps120 = 2, RefreshRate = 3 };

struct PcDisplaySettings {
  bool postfx = true;
  bool fisheye = true;
  FrameRateCap frame_rate_cap = FrameRateCap::RefreshRate;
  bool fps_counter = false;
  bool fullscreen = false;
  std::uint8_t resolution_scale = 100;  // percent, 50 to 200 in steps of 10
  bool vsync = true;
  std::uint8_t field_of_view = 100;  // 90 to 130
  std::uint8_t brightness = 100;     // 75 to 150
  bool operator==(const PcDisplaySettings&) const = default;
};

enum class PhysicsMode : std::uint8_t { Tarvo2 = 0, Tarvo3 = 1 };
enum class Difficulty : std::uint8_t { Easy = 0, Normal = 1, Hardcore = 2, Motorized = 3 };
enum class Weather : std::uint8_t { Vanilla = 0, Drizzle = 1, Rain = 2, Storm = 3, AfterRain = 4 };

struct PcGameplayModes {
  PhysicsMode physics = PhysicsMode::Tarvo2;
  Difficulty difficulty = Difficulty::Normal;
  Weather weather = Weather::Vanilla;
  std::uint8_t rain_volume = 10;  // 0 to 10
  bool puddle_physics = false;
  bool online_speed = false;
  bool operator==(const PcGameplayModes&) const = default;
};

// The style with its equipment; without a style section the equipment is
// not read either.
base::Result<Tarvo3StyleSettings, ProfileSaveError> read_pc_sequel_style(
    const ProfileSaveDocument& document);
// Checks the values and the stored sections, then writes both sections; a
// failure leaves the document unchanged.
base::Result<void, ProfileSaveError> validate_pc_sequel_style(ProfileSaveDocument& document,
                                                              const Tarvo3StyleSettings& style);

base::Result<PcGestureSets, ProfileSaveError> read_pc_gesture_sets(
    const ProfileSaveDocument& document);
base::Result<void, ProfileSaveError> validate_pc_gesture_sets(ProfileSaveDocument& document,
                                                              const PcGestureSets& gestures);

// Display settings of any stored version from 1 to 9; fields that version
// did not carry take their defaults (vsync then follows the frame rate cap).
base::Result<PcDisplaySettings, ProfileSaveError> read_pc_display_settings(
    const ProfileSaveDocument& document);

base::Result<PcGameplayModes, ProfileSaveError> read_pc_gameplay_modes(
    const ProfileSaveDocument& document);

}  // namespace tarvo2::formats::skater_profile
