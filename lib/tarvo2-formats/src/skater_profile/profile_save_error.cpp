#include "lib/tarvo2-formats/src/skater_profile/profile_save_error.hpp"

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::skater_profile {

std::string_view message(ProfileSaveError error) {
  using E = ProfileSaveError;
  switch (error) {
    case E::kWrongSize: return "SKATER.P must contain 0x400004 bytes";
    case E::kCrcMismatch: return "SKATER.P CRC mismatch";
    case E::kRootChunkMissing: return "SKATER.P root chunk missing";
    case E::kRootExceedsBuffer: return "SKATER.P root exceeds buffer";
    case E::kSaveVersionAbsent: return "save version absent";
    case E::kSaveVersionTupleAbsent: return "save version tuple absent";
    case E::kUnsupportedSaveVersion: return "unsupported memcard save version";
    case E::kTruncatedU32: return "truncated u32";
    case E::kTruncatedChunk: return "truncated memcard chunk";
    case E::kChunkOverflow: return "chunk overflow";
    case E::kTruncatedTuple: return "truncated memcard tuple";
    case E::kProfileSavableAbsent: return "profile savable absent";
    case E::kExceedsNativeBuffer: return "SKATER.P exceeds fixed native buffer";
    case E::kTruncatedProfileData: return "truncated ProfileBackEnd::ProfileData";
    case E::kInvalidNewProfileTuple: return "invalid mNewProfile tuple";
    case E::kUnsupportedStyleVersion: return "unsupported PC Tarvo 3 style version";
    case E::kInvalidStyleTuples: return "invalid PC Tarvo 3 style tuples";
    case E::kInvalidStyleStorage: return "invalid Tarvo 3 style storage";
    case E::kInvalidPostureStorage: return "invalid Tarvo 3 posture storage";
    case E::kUnsupportedEquipmentVersion: return "unsupported PC Tarvo 3 equipment version";
    case E::kInvalidEquipmentTuples: return "invalid PC Tarvo 3 equipment tuples";
    case E::kInvalidEquipmentStorage: return "invalid Tarvo 3 equipment storage";
    case E::kInvalidStyleOrPosture: return "invalid Tarvo 3 style or posture selection";
    case E::kInvalidTruckOrWheel: return "invalid Tarvo 3 truck or wheel setting";
    case E::kUnsupportedGestureVersion: return "unsupported PC gesture settings version";
    case E::kInvalidGestureTuples: return "invalid PC gesture settings tuples";
    case E::kInvalidGestureSetSelection: return "invalid gesture set selection";
    case E::kInvalidGestureSlotStorage: return "invalid Tarvo 3 gesture slot storage";
    case E::kInvalidCharacterGesture: return "invalid Tarvo 3 character gesture selection";
    case E::kUnsupportedDisplayVersion: return "unsupported PC display settings version";
    case E::kInvalidDisplayBoolean: return "invalid PC display setting boolean";
    case E::kInvalidFrameRateCap: return "invalid PC frame rate cap";
    case E::kInvalidResolutionScale: return "invalid PC resolution scale";
    case E::kInvalidFieldOfView: return "invalid PC field of view";
    case E::kInvalidBrightness: return "invalid PC brightness";
    case E::kUnsupportedGameplayVersion: return "unsupported PC gameplay modes version";
    case E::kInvalidPhysicsMode: return "invalid PC physics mode";
    case E::kInvalidDifficulty: return "invalid PC difficulty";
    case E::kInvalidWeather: return "invalid PC weather";
    case E::kInvalidRainVolume: return "invalid PC rain volume";
    case E::kTruncatedCacData: return "truncated CAC data";
  }
  base::panic("unknown profile save error");
}

}  // namespace tarvo2::formats::skater_profile
