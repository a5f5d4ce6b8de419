#pragma once

// The island culling table: a fixed symmetric bit matrix over the 19 body
// classes of the simulation saying which pairs of classes are marked. It is
// the same for every mode except 3, which leaves the pairs among classes 4, 6
// and 7 ({4, 4}, {4, 7}, {6, 6}, {6, 7}, {7, 7}) unmarked.

#include <array>
#include <cstdint>

namespace tarvo2::core::physics::solver::bodies {

struct IslandCullingTable {
  static constexpr uint32_t kClassCount = 19;
  static constexpr uint32_t kWordCount = 12;

  // Row by row: the bit of (i, j) is bit 19 * i + j counting from bit 0 of
  // word 0; bits 361 to 383 stay zero.
  std::array<uint32_t, kWordCount> words{};
  uint32_t rows = kClassCount;
  uint32_t columns = kClassCount;
  uint32_t word_count = kWordCount;

  // Whether the pair of classes is marked; the order of i and j does not
  // matter. A class outside the table is a programming error.
  bool marked(uint32_t i, uint32_t j) const;
};

IslandCullingTable build_island_culling_table(uint32_t mode);

}  // namespace tarvo2::core::physics::solver::bodies
