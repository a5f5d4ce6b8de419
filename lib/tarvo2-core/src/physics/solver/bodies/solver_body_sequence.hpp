#pragma once

// Binding a prepared constraint phase's island entries to body slots: the
// serial solve walks one flat sequence of (row, slot of body A, slot of body
// B) per plan, islands in order, so each handle is resolved once when the
// plan is prepared and never looked up during the iterations.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

struct SolverPlanEntry {
  uint64_t row;
  uint64_t slot_a;
  uint64_t slot_b;
};

struct BodySequenceError {
  enum class Kind : uint8_t {
    kBody,
    kAllocationFailed,
    kPool,
    kItemOutOfRange,
    kSequenceEndedEarly,
    kSequenceHasTrailingEntry,
  };
  Kind kind = Kind::kPool;
  uint64_t ordinal = 0;       // Body, ItemOutOfRange
  uint8_t endpoint = 0;       // Body: 0 body A, 1 body B
  RigidBodyPoolError source;  // Body, Pool
  uint64_t entry_count = 0;   // AllocationFailed
  uint64_t item_index = 0;    // ItemOutOfRange
  uint64_t item_count = 0;
  uint64_t expected = 0;  // SequenceEndedEarly, SequenceHasTrailingEntry
  uint64_t actual = 0;

  std::string message() const;
  bool operator==(const BodySequenceError&) const = default;
};

struct BodySequenceItem {
  uint64_t row;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
};

// `next()` yields the items in plan order (std::optional<BodySequenceItem>).
// Reserves `total` entries, checks the pool's structure, then resolves both
// handles of every item; rows must be below `row_count` and the items number
// exactly `total`.
template <typename Next>
base::Result<std::vector<SolverPlanEntry>, BodySequenceError> bind_body_sequence(
    const RigidBodyPool& pool, uint64_t total, uint64_t row_count, Next next) {
  using K = BodySequenceError::Kind;
  std::vector<SolverPlanEntry> entries;
  try {
    entries.reserve(total);
  } catch (const std::exception&) {
    BodySequenceError e;
    e.kind = K::kAllocationFailed;
    e.entry_count = total;
    return base::Err(e);
  }
  if (auto checked = validate_rigid_body_pool(pool); !checked) {
    BodySequenceError e;
    e.kind = K::kPool;
    e.source = checked.error();
    return base::Err(e);
  }
  for (uint64_t ordinal = 0; ordinal < total; ++ordinal) {
    const std::optional<BodySequenceItem> item = next();
    if (!item) {
      BodySequenceError e;
      e.kind = K::kSequenceEndedEarly;
      e.expected = total;
      e.actual = ordinal;
      return base::Err(e);
    }
    if (item->row >= row_count) {
      BodySequenceError e;
      e.kind = K::kItemOutOfRange;
      e.ordinal = ordinal;
      e.item_index = item->row;
      e.item_count = row_count;
      return base::Err(e);
    }
    SolverPlanEntry entry{item->row, 0, 0};
    for (uint8_t endpoint = 0; endpoint < 2; ++endpoint) {
      const SimulationRigidBodyObservation& h = endpoint == 0 ? item->body_a : item->body_b;
      auto checked = check_rigid_body_handle(pool, h);
      if (!checked) {
        BodySequenceError e;
        e.kind = K::kBody;
        e.ordinal = ordinal;
        e.endpoint = endpoint;
        e.source = checked.error();
        return base::Err(e);
      }
      (endpoint == 0 ? entry.slot_a : entry.slot_b) = h.id;
    }
    entries.push_back(entry);
  }
  if (next()) {
    BodySequenceError e;
    e.kind = K::kSequenceHasTrailingEntry;
    e.expected = total;
    return base::Err(e);
  }
  return entries;
}

}  // namespace tarvo2::core::physics::solver::bodies
