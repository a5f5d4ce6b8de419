// Arbitrary bytes as a cloth-effect file. Every parse must end, in an effect
// whose octets keep their particles apart or in one of the fixed messages.
// With TARVO2_FUZZ_SEED_DIR set, the first run writes effects from the
// fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/keld/cloth_effect.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/keld_writer.hpp"

using namespace tarvo2::formats;

namespace {

void write_seed(const std::string& path, const testing::KeldEffectSpec& spec) {
  const std::vector<std::uint8_t> file = testing::keld_effect_bytes(spec);
  testing::write_seed_file(path, file);
}

void write_seeds(const std::string& dir) {
  testing::KeldEffectSpec spec;
  spec.particles.resize(20);
  for (std::size_t i = 0; i < spec.particles.size(); ++i) {
    spec.particles[i].x = static_cast<float>(i);
    spec.particles[i].mass = 0.5f;
  }
  spec.driver_count = 4;
  spec.constraints = testing::keld_links({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7},
                                          {7, 8}, {8, 9}, {9, 10}, {10, 11}, {0, 11}, {12, 13}});
  spec.constraints.push_back({2, 1, 2, 0.0f, 0.0f});
  spec.constraints.push_back({3, 1, 3, 0.5f, 1.0f});
  write_seed(dir + "/chain.k2b", spec);
  spec.section_a = 1;
  spec.section_b = 1;
  spec.trailing = {1, 1, 1, 1};
  spec.constraints = testing::keld_links({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14},
                                          {15, 16}, {1, 3}, {2, 4}, {1, 5}, {2, 6}, {3, 5}, {4, 6},
                                          {7, 9}, {8, 10}, {17, 18}});
  write_seed(dir + "/displaced.k2b", spec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto effect = keld::parse_cloth_effect(std::span<const std::uint8_t>(data, size));
  if (!effect) return 0;
  for (const keld::ConstraintOctet& octet : effect->octets) {
    for (std::size_t s = 0; s < octet.slots.size(); ++s) {
      const keld::ConstraintSlot& slot = octet.slots[s];
      if (slot.occupied == 0) continue;
      if (slot.first >= effect->particles.size() || slot.second >= effect->particles.size()) std::abort();
      for (std::size_t t = s + 1; t < octet.slots.size(); ++t) {
        const keld::ConstraintSlot& other = octet.slots[t];
        if (other.occupied != 0 && (other.first == slot.first || other.first == slot.second ||
                                    other.second == slot.first || other.second == slot.second)) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
