#include "lib/tarvo2-formats/testing/keld_writer.hpp"

#include <bit>
#include <string_view>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

KeldLayout keld_layout(const KeldEffectSpec& spec) {
  KeldLayout l;
  l.particles = 108 + 116 * std::size_t{spec.section_a} + 88 * std::size_t{spec.section_b};
  l.drivers = l.particles + 88 * spec.particles.size();
  l.constraints = l.drivers + 240 * std::size_t{spec.driver_count};
  l.trailing = l.constraints + 48 * spec.constraints.size();
  l.end = l.trailing + 24 * std::size_t{spec.trailing[0]} + 24 * std::size_t{spec.trailing[1]} +
          76 * std::size_t{spec.trailing[2]} + 120 * std::size_t{spec.trailing[3]};
  return l;
}

std::vector<std::uint8_t> keld_effect_bytes(const KeldEffectSpec& spec) {
  const KeldLayout l = keld_layout(spec);
  std::vector<std::uint8_t> out(l.end, 0);
  constexpr std::string_view kMagic{"KELD2FILE_0.5\0", 14};
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  const auto f32 = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  store_le(out, 16, spec.particles.size(), 4);
  store_le(out, 20, spec.section_a, 4);
  store_le(out, 24, spec.section_b, 4);
  store_le(out, 32, spec.constraints.size(), 4);
  for (std::size_t k = 0; k < 4; ++k) store_le(out, 36 + 4 * k, spec.trailing[k], 4);
  store_le(out, 52, spec.driver_count, 4);
  for (std::size_t i = 0; i < spec.particles.size(); ++i) {
    const KeldParticleSpec& p = spec.particles[i];
    const std::size_t at = l.particles + 88 * i;
    store_le(out, at, f32(p.x), 4);
    store_le(out, at + 4, f32(p.y), 4);
    store_le(out, at + 8, f32(p.z), 4);
    store_le(out, at + 80, p.mode, 4);
    store_le(out, at + 84, f32(p.mass), 4);
  }
  for (std::size_t i = 0; i < spec.constraints.size(); ++i) {
    const KeldConstraintSpec& c = spec.constraints[i];
    const std::size_t at = l.constraints + 48 * i;
    store_le(out, at + 4, c.first, 4);
    store_le(out, at + 8, c.kind, 4);
    store_le(out, at + 12, c.second, 4);
    store_le(out, at + 16, f32(c.value_0), 4);
    store_le(out, at + 20, f32(c.value_1), 4);
  }
  return out;
}

std::vector<KeldConstraintSpec> keld_links(const std::vector<std::array<std::uint32_t, 2>>& pairs) {
  std::vector<KeldConstraintSpec> out;
  for (const auto& [a, b] : pairs) out.push_back({a, 0, b, 1.0f, 0.5f});
  return out;
}

}  // namespace tarvo2::formats::testing
