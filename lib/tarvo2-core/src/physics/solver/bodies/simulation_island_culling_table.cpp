#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_culling_table.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

// Marked columns of each row as inclusive ranges, for every mode but 3.
using Span = std::pair<uint32_t, uint32_t>;
const std::initializer_list<Span> kMarkedRows[IslandCullingTable::kClassCount] = {
    {{1, 1}, {8, 8}, {10, 10}, {13, 13}, {17, 18}},
    {{0, 18}},
    {{1, 16}, {18, 18}},
    {{1, 18}},
    {{1, 7}, {11, 12}, {18, 18}},
    {{1, 8}, {10, 18}},
    {{1, 7}, {11, 12}, {17, 18}},
    {{1, 7}, {11, 12}, {17, 18}},
    {{0, 3}, {5, 5}, {8, 8}, {10, 18}},
    {{1, 3}, {10, 18}},
    {{0, 3}, {5, 5}, {8, 10}, {13, 13}},
    {{1, 9}, {11, 13}, {17, 18}},
    {{1, 9}, {11, 13}, {15, 15}, {17, 18}},
    {{0, 3}, {5, 5}, {8, 12}, {14, 18}},
    {{1, 3}, {5, 5}, {8, 9}, {13, 13}, {17, 17}},
    {{1, 3}, {5, 5}, {8, 9}, {12, 13}, {16, 16}, {18, 18}},
    {{1, 3}, {5, 5}, {8, 9}, {13, 13}, {15, 15}, {18, 18}},
    {{0, 1}, {3, 3}, {5, 9}, {11, 14}, {17, 18}},
    {{0, 9}, {11, 13}, {15, 18}},
};

// The pairs mode 3 leaves unmarked.
constexpr Span kModeThreeCleared[] = {{4, 4}, {4, 7}, {6, 6}, {6, 7}, {7, 7}};

uint32_t bit_index(uint32_t i, uint32_t j) {
  const uint32_t index = IslandCullingTable::kClassCount * i + j;
  if (i >= IslandCullingTable::kClassCount || j >= IslandCullingTable::kClassCount ||
      index >= 32 * IslandCullingTable::kWordCount) {
    base::panic("island culling pair (" + std::to_string(i) + ", " + std::to_string(j) +
                ") lies outside the table");
  }
  return index;
}

void set_bit(IslandCullingTable& table, uint32_t i, uint32_t j, bool marked) {
  const uint32_t index = bit_index(i, j);
  const uint32_t mask = 1u << (index % 32);
  uint32_t& word = table.words[index / 32];
  word = marked ? (word | mask) : (word & ~mask);
}

}  // namespace

bool IslandCullingTable::marked(uint32_t i, uint32_t j) const {
  const uint32_t index = bit_index(i, j);
  return ((words[index / 32] >> (index % 32)) & 1u) != 0;
}

IslandCullingTable build_island_culling_table(uint32_t mode) {
  IslandCullingTable table;
  for (uint32_t row = 0; row < IslandCullingTable::kClassCount; ++row) {
    for (const Span& span : kMarkedRows[row]) {
      for (uint32_t column = span.first; column <= span.second; ++column) {
        set_bit(table, row, column, true);
      }
    }
  }
  if (mode == 3) {
    for (const Span& pair : kModeThreeCleared) {
      set_bit(table, pair.first, pair.second, false);
      set_bit(table, pair.second, pair.first, false);
    }
  }
  return table;
}

}  // namespace tarvo2::core::physics::solver::bodies
