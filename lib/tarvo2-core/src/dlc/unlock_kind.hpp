#pragma once

// The kinds of item an unlock list can name.

#include <cstdint>

namespace tarvo2::core::dlc {

enum class UnlockKind : std::uint8_t {
  kClothing = 0,
  kBoardAccessories = 1,
  kLocations = 2,
  kChallenges = 3,
  kCharacters = 4,
  kFmv = 5,
  kCoverage = 6,
  kSponsorship = 7,
  kOwnTheSpot = 8,
  kOwnTheSpotOwned = 9,
  kZuredShops = 10,
  kReplay = 11,
  kEggs = 12,
  kSecuritySetting = 13,
  kGestures = 14,
  kClothingUnlock = 15,
  kClothingSponsor = 16,
};

}  // namespace tarvo2::core::dlc