#pragma once

// Writer of small cloth-effect (KELD) files for tests: particles, driver
// slots, distance constraints and driver entries given as readable values;
// the sections the reader only measures are written as zero records of the
// given counts. Little-endian, like the files themselves.

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo2::formats::testing {

struct KeldParticleSpec {
  float x = 0, y = 0, z = 0;
  float mass = 1;
  std::uint32_t mode = 0;  // 1: not free
};

struct KeldConstraintSpec {
  std::uint32_t first = 0;
  std::uint32_t kind = 0;  // 0: between two particles; other: a driver entry
  std::uint32_t second = 0;  // the other particle, or the driver slot
  float value_0 = 0;
  float value_1 = 0;
};

struct KeldEffectSpec {
  std::vector<KeldParticleSpec> particles;
  std::vector<KeldConstraintSpec> constraints;
  std::uint32_t driver_count = 0;
  std::uint32_t section_a = 0;
  std::uint32_t section_b = 0;
  std::array<std::uint32_t, 4> trailing{};
};

std::vector<std::uint8_t> keld_effect_bytes(const KeldEffectSpec& spec);

// Where the reader finds each part of a file written from `spec`.
struct KeldLayout {
  std::size_t particles = 0, drivers = 0, constraints = 0, trailing = 0, end = 0;
};
KeldLayout keld_layout(const KeldEffectSpec& spec);

// Two-particle constraints (a, b) in order, values 1 and 0.5.
std::vector<KeldConstraintSpec> keld_links(const std::vector<std::array<std::uint32_t, 2>>& pairs);

}  // namespace tarvo2::formats::testing
