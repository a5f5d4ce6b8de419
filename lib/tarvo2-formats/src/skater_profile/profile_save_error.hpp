#pragma once

// ProfileSaveError: every way reading or editing the profile save can fail.
// Each variant prints as the one sentence the user sees.

#include <string_view>

namespace tarvo2::formats::skater_profile {

enum class ProfileSaveError {
  // The container.
  kWrongSize,               // "SKATER.P must contain 0x400004 bytes"
  kCrcMismatch,             // "SKATER.P CRC mismatch"
  kRootChunkMissing,        // "SKATER.P root chunk missing"
  kRootExceedsBuffer,       // "SKATER.P root exceeds buffer"
  kSaveVersionAbsent,       // "save version absent"
  kSaveVersionTupleAbsent,  // "save version tuple absent"
  kUnsupportedSaveVersion,  // "unsupported memcard save version"
  kTruncatedU32,            // "truncated u32"
  kTruncatedChunk,          // "truncated memcard chunk"
  kChunkOverflow,           // "chunk overflow"
  kTruncatedTuple,          // "truncated memcard tuple"
  kProfileSavableAbsent,    // "profile savable absent"
  kExceedsNativeBuffer,     // "SKATER.P exceeds fixed native buffer"
  // The original game's profile sections.
  kTruncatedProfileData,    // "truncated ProfileBackEnd::ProfileData"
  kInvalidNewProfileTuple,  // "invalid mNewProfile tuple"
  // The PC sections.
  kUnsupportedStyleVersion,
  kInvalidStyleTuples,
  kInvalidStyleStorage,
  kInvalidPostureStorage,
  kUnsupportedEquipmentVersion,
  kInvalidEquipmentTuples,
  kInvalidEquipmentStorage,
  kInvalidStyleOrPosture,
  kInvalidTruckOrWheel,
  kUnsupportedGestureVersion,
  kInvalidGestureTuples,
  kInvalidGestureSetSelection,
  kInvalidGestureSlotStorage,
  kInvalidCharacterGesture,
  kUnsupportedDisplayVersion,
  kInvalidDisplayBoolean,
  kInvalidFrameRateCap,
  kInvalidResolutionScale,
  kInvalidFieldOfView,
  kInvalidBrightness,
  kUnsupportedGameplayVersion,
  kInvalidPhysicsMode,
  kInvalidDifficulty,
  kInvalidWeather,
  kInvalidRainVolume,
  // A section (or character data) that ends before a field it must hold.
  kTruncatedCacData,  // "truncated CAC data"
};

std::string_view message(ProfileSaveError error);

}  // namespace tarvo2::formats::skater_profile
