#pragma once

// Pending records dropped once a high-water mark covers them: the global mark
// covers records of kind 0; the mark of a key pair covers records of kind 1
// with that pair.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tarvo2::core::physics::solver::bodies {

struct PendingRecord {
  uint32_t kind;  // 0: compared with the global mark; 1: with its key pair's
  uint32_t first_key;
  uint32_t second_key;
  uint32_t value;  // the record's sequence value
};

using KeyPairMarks = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

// Removes the covered records in place; the others keep their order. A kind-1
// record whose pair has no mark is kept.
void prune_superseded_records(std::vector<PendingRecord>& records, uint32_t global_mark,
                              const KeyPairMarks& marks);

}  // namespace tarvo2::core::physics::solver::bodies
