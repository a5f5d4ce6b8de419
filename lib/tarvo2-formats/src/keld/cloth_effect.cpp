#include "lib/tarvo2-formats/src/keld/cloth_effect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::keld {

namespace {

constexpr std::uint64_t kSectionASize = 116;
constexpr std::uint64_t kSectionBSize = 88;
constexpr std::uint64_t kParticleSize = 88;
constexpr std::uint64_t kDriverSize = 240;
constexpr std::uint64_t kConstraintSize = 48;
constexpr std::uint64_t kTrailingSizes[4] = {24, 24, 76, 120};

float le_f32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::bit_cast<float>(base::load_u32_le(b, at));
}

bool has_empty_slot(const ConstraintOctet& octet) {
  return std::any_of(octet.slots.begin(), octet.slots.end(),
                     [](const ConstraintSlot& s) { return s.occupied == 0; });
}

bool is_full(const ConstraintOctet& octet) { return !has_empty_slot(octet); }

// Puts the constraint into the octet's first empty slot, which exists.
void place(ConstraintOctetTable& table, std::size_t index, const ConstraintSlot& constraint) {
  ConstraintOctet& octet = table.octets[index];
  *std::find_if(octet.slots.begin(), octet.slots.end(),
                [](const ConstraintSlot& s) { return s.occupied == 0; }) = constraint;
  table.highest = std::max(table.highest, index);
}

ClothResult<void> forward_scan(ConstraintOctetTable& table, std::size_t first,
                               const ConstraintSlot& candidate) {
  for (std::size_t o = first; o < table.octets.size(); ++o) {
    if (!octet_conflicts(table.octets[o], candidate) && has_empty_slot(table.octets[o])) {
      place(table, o, candidate);
      return base::Ok{};
    }
  }
  return base::Err(kOctetCapacityExhausted);
}

}  // namespace

bool octet_conflicts(const ConstraintOctet& octet, const ConstraintSlot& slot) {
  if (slot.occupied == 0) return has_empty_slot(octet);
  return std::any_of(octet.slots.begin(), octet.slots.end(), [&](const ConstraintSlot& s) {
    return s.occupied != 0 && (s.first == slot.first || s.first == slot.second ||
                               s.second == slot.first || s.second == slot.second);
  });
}

ConstraintOctetTable new_constraint_octets(std::size_t count) {
  ConstraintOctetTable table;
  table.octets.resize(count);
  return table;
}

ClothResult<void> insert_distance_constraint(ConstraintOctetTable& table, ConstraintSlot candidate) {
  const std::size_t n = table.octets.size();
  if (n == 0) return base::Err(kOctetCapacityExhausted);
  std::size_t start = table.cursor;
  while (start + 1 < n && is_full(table.octets[start])) table.cursor = ++start;

  std::size_t fill = start;
  std::size_t probe = start;
  std::size_t carry = start;
  std::int64_t budget = static_cast<std::int64_t>(start);
  // Displacement can cycle for ever: the candidate keeps passing through the
  // slots of one earlier octet while the probe octet keeps clashing. Each
  // slot of the table may be displaced about once before the insertion gives
  // up as if no octet had room.
  const std::uint64_t max_rounds = 8 * std::uint64_t{n} + 8;
  for (std::uint64_t round = 0;; ++round) {
    if (!octet_conflicts(table.octets[probe], candidate) && has_empty_slot(table.octets[fill])) {
      if (!has_empty_slot(table.octets[probe])) return base::Err(kFullOctet);
      place(table, probe, candidate);
      return base::Ok{};
    }
    if (fill == 0) return forward_scan(table, 1, candidate);
    std::size_t steps = 0;
    while (steps < fill && octet_conflicts(table.octets[fill - 1 - steps], candidate)) ++steps;
    if (steps == fill) return forward_scan(table, fill + 1, candidate);
    if (round == max_rounds) return base::Err(kOctetCapacityExhausted);
    std::swap(candidate, table.octets[fill - 1 - steps].slots[table.rotation]);
    table.rotation = (table.rotation + 1) % 8;
    if (--budget < 0) fill = n - 1;
    probe = carry;
    carry = steps;
  }
}

ClothResult<ClothEffect> parse_cloth_effect(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 16) return base::Err(kTruncated);
  if (std::memcmp(bytes.data(), kClothMagic.data(), kClothMagic.size()) != 0) {
    return base::Err(kUnsupportedMagic);
  }
  if (bytes.size() < 56) return base::Err(kTruncated);
  const std::uint32_t particle_count = base::load_u32_le(bytes, 16);
  const std::uint64_t section_a = base::load_u32_le(bytes, 20);
  const std::uint64_t section_b = base::load_u32_le(bytes, 24);
  const std::uint64_t constraint_count = base::load_u32_le(bytes, 32);
  const std::uint32_t driver_count = base::load_u32_le(bytes, 52);
  const std::uint64_t octet_count = (constraint_count + 7) / 8;
  if (particle_count > kMaxClothParticles || driver_count > particle_count ||
      octet_count > kMaxConstraintOctets) {
    return base::Err(kCapacityExceeded);
  }
  if (bytes.size() < kClothHeaderSize) return base::Err(kTruncated);
  // Counts are 32-bit and record sizes small, so no end wraps in 64 bits.
  const std::uint64_t particles_at = kClothHeaderSize + kSectionASize * section_a + kSectionBSize * section_b;
  if (kClothHeaderSize + kSectionASize * section_a > bytes.size() || particles_at > bytes.size()) {
    return base::Err(kTruncated);
  }
  const std::uint64_t drivers_at = particles_at + kParticleSize * particle_count;
  if (drivers_at > bytes.size()) return base::Err(kTruncated);

  ClothEffect effect;
  effect.particles.reserve(particle_count);
  for (std::uint64_t i = 0; i < particle_count; ++i) {
    const std::size_t at = particles_at + kParticleSize * i;
    const float x = le_f32(bytes, at);
    const float y = le_f32(bytes, at + 4);
    const float z = le_f32(bytes, at + 8);
    const std::uint32_t mode = base::load_u32_le(bytes, at + 80);
    const float mass = le_f32(bytes, at + 84);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(mass)) {
      return base::Err(kNonFiniteParticle);
    }
    // Zero, negative and tiny masses count as a unit mass.
    const float inverse_mass = mass >= 0.00001f ? 1.0f / mass : 1.0f;
    effect.particles.push_back({x, y, z, inverse_mass, mode != 1});
  }

  const std::uint64_t constraints_at = drivers_at + kDriverSize * driver_count;
  if (constraints_at > bytes.size()) return base::Err(kTruncated);
  const std::uint64_t constraints_end = constraints_at + kConstraintSize * constraint_count;
  // The constraints must be in the file before their octets are allocated.
  if (constraints_end > bytes.size()) return base::Err(kTruncated);
  effect.drivers.assign(driver_count, {0.0f, 0.0f});
  ConstraintOctetTable table = new_constraint_octets(octet_count);

  for (std::uint64_t i = 0; i < constraint_count; ++i) {
    const std::size_t at = constraints_at + kConstraintSize * i;
    const std::uint32_t first = base::load_u32_le(bytes, at + 4);
    const std::uint32_t kind = base::load_u32_le(bytes, at + 8);
    const std::uint32_t second = base::load_u32_le(bytes, at + 12);
    const float value_0 = le_f32(bytes, at + 16);
    const float value_1 = le_f32(bytes, at + 20);
    if (first >= particle_count || !std::isfinite(value_0) || !std::isfinite(value_1)) {
      return base::Err(kInvalidConstraint);
    }
    if (kind != 0) {
      // A driver entry for one particle.
      if (second != first || second >= driver_count) return base::Err(kDriverMismatch);
      effect.drivers[second] = {value_0, value_1};
      if (value_0 == 0.0f && value_1 == 0.0f) effect.particles[second].free = false;
      continue;
    }
    if (second >= particle_count) return base::Err(kInvalidReferencedParticle);
    TARVO2_TRY(insert_distance_constraint(
        table, ConstraintSlot{1, value_0, value_1, static_cast<std::uint16_t>(first),
                              static_cast<std::uint16_t>(second)}));
  }

  std::uint64_t end = constraints_end;
  for (std::size_t k = 0; k < 4; ++k) {
    end += kTrailingSizes[k] * base::load_u32_le(bytes, 36 + 4 * k);
  }
  if (end > bytes.size()) return base::Err(kTruncated);

  table.octets.resize(std::min(table.octets.size(), table.highest + 1));
  effect.octets = std::move(table.octets);
  return effect;
}

}  // namespace tarvo2::formats::keld
