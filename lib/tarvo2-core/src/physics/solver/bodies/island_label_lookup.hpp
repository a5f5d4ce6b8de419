#pragma once

// The constraint phases find each body's island in the frame's label table
// and check that the entry still describes that very body.

#include <cstdint>

#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"

namespace tarvo2::core::physics::solver::bodies {

struct IslandLabelLookup {
  enum class Outcome : uint8_t { kFound, kMissing, kOccurrenceMismatch };
  Outcome outcome;
  uint8_t label;
  SimulationRigidBodyObservation mapped;  // the entry's body (mismatch)
};

inline IslandLabelLookup lookup_island_label(const IslandLabels& labels,
                                             const SimulationRigidBodyObservation& body) {
  using Outcome = IslandLabelLookup::Outcome;
  if (body.id >= labels.entries.size()) return {Outcome::kMissing, 0, {}};
  const IslandLabelEntry& entry = labels.entries[body.id];
  if (entry.occurrence == 0) return {Outcome::kMissing, 0, {}};
  const SimulationRigidBodyObservation mapped{entry.authority, entry.id, entry.occurrence};
  if (!(mapped == body)) return {Outcome::kOccurrenceMismatch, 0, mapped};
  return {Outcome::kFound, entry.label, mapped};
}

// A constraint belongs to body B's island, or to body A's when B is the
// static body; above 9 is no island.
inline uint8_t select_constraint_island(uint8_t label_b, uint8_t label_a) {
  return label_b == kStaticBodyLabel ? label_a : label_b;
}

}  // namespace tarvo2::core::physics::solver::bodies
