#include "lib/tarvo2-core/src/physics/solver/bodies/prune_superseded_records.hpp"

namespace tarvo2::core::physics::solver::bodies {

void prune_superseded_records(std::vector<PendingRecord>& records, uint32_t global_mark,
                              const KeyPairMarks& marks) {
  std::erase_if(records, [&](const PendingRecord& record) {
    if (record.kind == 0) return global_mark >= record.value;
    const auto mark = marks.find({record.first_key, record.second_key});
    return mark != marks.end() && mark->second >= record.value;
  });
}

}  // namespace tarvo2::core::physics::solver::bodies
