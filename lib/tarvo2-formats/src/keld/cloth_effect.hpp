#pragma once

// Cloth-effect files (KELD): the particles of one hair or clothing effect
// with their inverse masses, per-particle driver values, and the distance
// constraints packed into octets, groups of eight constraints that share no
// particle, ready for a solver that works on eight constraints at once.
// The file is little-endian, unlike the console's other data.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::keld {

// Failures are fixed texts; callers wrap them in their own error.
using ClothError = std::string_view;
template <typename T>
using ClothResult = base::Result<T, ClothError>;

inline constexpr ClothError kTruncated = "truncated KELD effect";
inline constexpr ClothError kUnsupportedMagic = "unsupported KELD magic";
inline constexpr ClothError kCapacityExceeded = "KELD native index capacity exceeded";
inline constexpr ClothError kNonFiniteParticle = "non-finite KELD particle";
inline constexpr ClothError kInvalidConstraint = "invalid KELD distance constraint";
inline constexpr ClothError kDriverMismatch = "KELD driver particle mismatch";
inline constexpr ClothError kInvalidReferencedParticle = "invalid KELD referenced particle";
inline constexpr ClothError kOctetCapacityExhausted = "KELD native constraint octet capacity exhausted";
inline constexpr ClothError kFullOctet = "full KELD octet";

inline constexpr std::string_view kClothMagic{"KELD2FILE_0.5\0", 14};
inline constexpr std::size_t kClothHeaderSize = 108;
inline constexpr std::uint32_t kMaxClothParticles = 32767;
inline constexpr std::uint64_t kMaxConstraintOctets = 65535;

struct ClothParticle {
  float x = 0, y = 0, z = 0;
  float inverse_mass = 1;
  bool free = true;
  bool operator==(const ClothParticle&) const = default;
};

// One constraint slot of an octet, laid out as the solver reads it.
struct ConstraintSlot {
  std::uint32_t occupied = 0;  // 0 empty, 1 occupied
  float value_0 = 0;
  float value_1 = 0;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  bool operator==(const ConstraintSlot&) const = default;
};
static_assert(sizeof(ConstraintSlot) == 16);

// Invariant: the occupied slots never share a particle index.
struct ConstraintOctet {
  std::array<ConstraintSlot, 8> slots{};
  bool operator==(const ConstraintOctet&) const = default;
};

struct ClothEffect {
  std::vector<ClothParticle> particles;
  std::vector<std::array<float, 2>> drivers;  // by particle index
  std::vector<ConstraintOctet> octets;
};

// The octets being filled while a file is parsed. The list is allocated
// once and never grows.
struct ConstraintOctetTable {
  std::vector<ConstraintOctet> octets;
  std::size_t cursor = 0;    // first octet that may still have room
  std::uint32_t rotation = 0;  // the slot the next displacement takes
  std::size_t highest = 0;   // highest octet that received a constraint
};

ClothResult<ClothEffect> parse_cloth_effect(std::span<const std::uint8_t> bytes);

ConstraintOctetTable new_constraint_octets(std::size_t count);

// Places one two-particle constraint, displacing earlier ones where its
// particles clash.
ClothResult<void> insert_distance_constraint(ConstraintOctetTable& table, ConstraintSlot constraint);

// For an occupied slot: whether the octet already uses either of its
// particles. For an empty slot: whether the octet has an empty slot.
bool octet_conflicts(const ConstraintOctet& octet, const ConstraintSlot& slot);

}  // namespace tarvo2::formats::keld
