#include "lib/tarvo2-formats/src/keld/cloth_effect.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/keld_writer.hpp"

namespace tarvo2::formats::keld {
namespace {

using testing::KeldEffectSpec;
using testing::keld_links;

std::vector<testing::KeldParticleSpec> particles(std::size_t count) {
  std::vector<testing::KeldParticleSpec> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i].x = static_cast<float>(i);
  return out;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(ClothEffect, ReadsParticlesDriversAndConstraints) {
  KeldEffectSpec spec;
  spec.particles = {{1.5f, -2.0f, 3.0f, 2.0f, 0},   {0, 0, 0, 0.0f, 0},      {0, 0, 0, -1.0f, 0},
                    {0, 0, 0, 0.000009f, 0},         {0, 0, 0, 0.00001f, 0},  {0, 0, 0, 1.0f, 1},
                    {0, 0, 0, 1.0f, 0}};
  spec.driver_count = 7;
  spec.section_a = 2;
  spec.section_b = 1;
  spec.trailing = {1, 2, 1, 1};
  spec.constraints = keld_links({{0, 1}, {2, 3}});
  spec.constraints.push_back({6, 1, 6, 0.0f, 0.0f});   // pins particle 6
  spec.constraints.push_back({1, 3, 1, 0.25f, 0.0f});  // drives particle 1, leaves it free
  const auto effect = parse_cloth_effect(testing::keld_effect_bytes(spec));
  ASSERT_TRUE(effect) << (effect ? "" : effect.error());

  ASSERT_EQ(effect->particles.size(), 7u);
  EXPECT_EQ(effect->particles[0], (ClothParticle{1.5f, -2.0f, 3.0f, 0.5f, true}));
  for (std::size_t i : {1, 2, 3}) EXPECT_EQ(bits(effect->particles[i].inverse_mass), bits(1.0f)) << i;
  EXPECT_EQ(bits(effect->particles[4].inverse_mass), bits(1.0f / 0.00001f));
  EXPECT_FALSE(effect->particles[5].free);  // mode 1
  EXPECT_FALSE(effect->particles[6].free);  // driven to (0, 0)
  EXPECT_TRUE(effect->particles[1].free);

  ASSERT_EQ(effect->drivers.size(), 7u);
  EXPECT_EQ(effect->drivers[1], (std::array<float, 2>{0.25f, 0.0f}));
  EXPECT_EQ(effect->drivers[0], (std::array<float, 2>{0.0f, 0.0f}));

  ASSERT_EQ(effect->octets.size(), 1u);
  EXPECT_EQ(effect->octets[0].slots[0], (ConstraintSlot{1, 1.0f, 0.5f, 0, 1}));
  EXPECT_EQ(effect->octets[0].slots[1], (ConstraintSlot{1, 1.0f, 0.5f, 2, 3}));
  EXPECT_EQ(effect->octets[0].slots[2].occupied, 0u);
}

TEST(ClothEffect, RejectsShortOrForeignFilesAndExcessCounts) {
  KeldEffectSpec spec;
  spec.particles = particles(4);
  spec.driver_count = 2;
  spec.section_a = 1;
  spec.section_b = 1;
  spec.trailing = {1, 1, 1, 1};
  spec.constraints = keld_links({{0, 1}});
  const std::vector<std::uint8_t> good = testing::keld_effect_bytes(spec);
  const testing::KeldLayout at = testing::keld_layout(spec);
  ASSERT_TRUE(parse_cloth_effect(good));
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    ClothError expected;
  };
  const auto cut = [](std::size_t size) { return [=](std::vector<std::uint8_t>& b) { b.resize(size); }; };
  const auto count = [](std::size_t field, std::uint32_t value) {
    return [=](std::vector<std::uint8_t>& b) { testing::store_le(b, field, value, 4); };
  };
  const Case cases[] = {
      {"15 bytes", cut(15), kTruncated},
      {"wrong magic", [](auto& b) { b[12] = '6'; }, kUnsupportedMagic},
      {"magic in 20 bytes", cut(20), kTruncated},
      {"32768 particles in a short file",
       [&](auto& b) { b.resize(56); testing::store_le(b, 16, 32768, 4); }, kCapacityExceeded},
      {"32767 particles in a short file",
       [&](auto& b) { b.resize(56); testing::store_le(b, 16, 32767, 4); }, kTruncated},
      {"more drivers than particles", count(52, 5), kCapacityExceeded},
      {"524281 constraints", count(32, 524281), kCapacityExceeded},
      {"524280 constraints", count(32, 524280), kTruncated},
      {"short header", cut(107), kTruncated},
      {"short section A", cut(108 + 115), kTruncated},
      {"short section B", cut(at.particles - 1), kTruncated},
      {"short particles", cut(at.drivers - 1), kTruncated},
      {"short drivers", cut(at.constraints - 1), kTruncated},
      {"short constraints", cut(at.trailing - 1), kTruncated},
      {"short trailing records", cut(at.end - 1), kTruncated},
      {"non-finite mass", [&](auto& b) { testing::store_le(b, at.particles + 88 + 84, 0x7FC00000, 4); },
       kNonFiniteParticle},
      {"infinite z", [&](auto& b) { testing::store_le(b, at.particles + 8, 0xFF800000, 4); },
       kNonFiniteParticle},
      {"first index past the particles", [&](auto& b) { testing::store_le(b, at.constraints + 4, 4, 4); },
       kInvalidConstraint},
      {"infinite value", [&](auto& b) { testing::store_le(b, at.constraints + 20, 0x7F800000, 4); },
       kInvalidConstraint},
      {"second index past the particles", [&](auto& b) { testing::store_le(b, at.constraints + 12, 4, 4); },
       kInvalidReferencedParticle},
      {"driver slot not its particle",
       [&](auto& b) { testing::store_le(b, at.constraints + 8, 1, 4); }, kDriverMismatch},
      {"driver slot past the drivers",
       [&](auto& b) {
         testing::store_le(b, at.constraints + 4, 3, 4);
         testing::store_le(b, at.constraints + 8, 1, 4);
         testing::store_le(b, at.constraints + 12, 3, 4);
       },
       kDriverMismatch},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    const auto effect = parse_cloth_effect(bytes);
    ASSERT_FALSE(effect) << c.name;
    EXPECT_EQ(effect.error(), c.expected) << c.name;
  }
}

std::vector<ConstraintOctet> octets_of(std::size_t particle_count,
                                       const std::vector<std::array<std::uint32_t, 2>>& pairs) {
  KeldEffectSpec spec;
  spec.particles = particles(particle_count);
  spec.constraints = keld_links(pairs);
  auto effect = parse_cloth_effect(testing::keld_effect_bytes(spec));
  EXPECT_TRUE(effect) << (effect ? "" : effect.error());
  return effect ? effect->octets : std::vector<ConstraintOctet>{};
}

TEST(ClothEffect, PacksConstraintsIntoOctetsWithoutSharedParticles) {
  // Eight disjoint constraints fill octet 0; the ninth starts octet 1.
  std::vector<std::array<std::uint32_t, 2>> pairs;
  for (std::uint32_t i = 0; i < 9; ++i) pairs.push_back({2 * i, 2 * i + 1});
  const auto filled = octets_of(18, pairs);
  ASSERT_EQ(filled.size(), 2u);
  for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(filled[0].slots[s].first, 2 * s);
  EXPECT_EQ(filled[1].slots[0].first, 16u);

  // A clash moves the second constraint on to the next octet.
  pairs = {{0, 1}, {1, 2}};
  for (std::uint32_t i = 0; i < 7; ++i) pairs.push_back({10 + 2 * i, 11 + 2 * i});
  const auto moved = octets_of(24, pairs);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1].slots[0], (ConstraintSlot{1, 1.0f, 0.5f, 1, 2}));

  for (const auto& octets : {filled, moved}) {
    for (const ConstraintOctet& o : octets) {
      for (const ConstraintSlot& s : o.slots) {
        if (s.occupied == 0) continue;
        ConstraintOctet others = o;
        for (ConstraintSlot& t : others.slots) {
          if (t == s) t.occupied = 0;
        }
        EXPECT_FALSE(octet_conflicts(others, s));
      }
    }
  }

  // No constraints, no octets; only driver entries, one empty octet.
  EXPECT_TRUE(octets_of(2, {}).empty());
  KeldEffectSpec drivers;
  drivers.particles = particles(2);
  drivers.driver_count = 2;
  drivers.constraints = {{0, 1, 0, 1.0f, 1.0f}, {1, 1, 1, 1.0f, 1.0f}};
  const auto driven = parse_cloth_effect(testing::keld_effect_bytes(drivers));
  ASSERT_TRUE(driven);
  ASSERT_EQ(driven->octets.size(), 1u);
  EXPECT_EQ(driven->octets[0], ConstraintOctet{});
}

TEST(ClothEffect, ConstraintsThatCannotBePlacedEndTheParse) {
  KeldEffectSpec spec;
  spec.particles = particles(3);
  spec.constraints = keld_links({{0, 1}, {1, 2}});
  const auto shared = parse_cloth_effect(testing::keld_effect_bytes(spec));
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error(), kOctetCapacityExhausted);

  // These constraints send the 36th round and round one earlier octet's slots
  // for ever; the insertion gives up instead.
  spec.particles = particles(25);
  spec.constraints = keld_links({{1, 23}, {4, 9},   {7, 2},   {19, 6},  {14, 17}, {14, 24}, {21, 15},
                                 {2, 0},  {23, 24}, {3, 2},   {5, 1},   {7, 11},  {9, 22},  {5, 8},
                                 {6, 24}, {10, 19}, {21, 12}, {20, 9},  {20, 9},  {6, 11},  {15, 11},
                                 {7, 13}, {16, 8},  {3, 20},  {12, 3},  {15, 4},  {19, 8},  {22, 14},
                                 {2, 16}, {19, 5},  {6, 7},   {5, 23},  {23, 22}, {1, 10},  {19, 3},
                                 {14, 7}, {0, 1}});
  const auto cycling = parse_cloth_effect(testing::keld_effect_bytes(spec));
  ASSERT_FALSE(cycling);
  EXPECT_EQ(cycling.error(), kOctetCapacityExhausted);
}

TEST(ClothEffect, OctetConflictsOfEmptyAndOccupiedSlots) {
  ConstraintOctet octet;
  octet.slots[0] = {1, 0, 0, 3, 4};
  EXPECT_TRUE(octet_conflicts(octet, {1, 0, 0, 4, 9}));
  EXPECT_TRUE(octet_conflicts(octet, {1, 0, 0, 9, 3}));
  EXPECT_FALSE(octet_conflicts(octet, {1, 0, 0, 5, 6}));
  EXPECT_TRUE(octet_conflicts(octet, ConstraintSlot{}));  // it has an empty slot
  for (ConstraintSlot& s : octet.slots) s = {1, 0, 0, 100, 101};
  EXPECT_FALSE(octet_conflicts(octet, ConstraintSlot{}));
}

}  // namespace
}  // namespace tarvo2::formats::keld
