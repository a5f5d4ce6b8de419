#pragma once

// What the joint and drive phases and their serial passes share: finding a
// body's island in the frame's label table (and checking that the entry
// still describes that very body), the bodies the native player driver
// solves itself, and the test that keeps non-finite velocities out of the
// solver records.

#include <algorithm>
#include <cmath>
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

// True for the bodies published to the native player driver this frame:
// constraints touching them are left out of the frame.
inline bool is_published_mode_body(const RigidBodyPool& pool,
                                   const SimulationRigidBodyObservation& h) {
  return std::find(pool.published_mode_bodies.begin(), pool.published_mode_bodies.end(), h) !=
         pool.published_mode_bodies.end();
}

// The primary pair, which the joint and drive rows write, is finite.
inline bool primary_velocities_finite(const SolverVelocityRecord& r) {
  for (const math::Vector4& v : {r.primary_linear, r.primary_angular}) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w))
      return false;
  }
  return true;
}

}  // namespace tarvo2::core::physics::solver::bodies
