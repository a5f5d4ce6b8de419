#pragma once

// Island labels of one frame: every body slot of a pool gets a one-byte
// label, 0 to 9, so the solver phases can solve connected bodies together.
// Labels are handed out round-robin, so unconnected groups may share one;
// two groups joined through a link always do. 255 marks the world's static
// body, which belongs to no island.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

inline constexpr uint8_t kIslandCount = 10;
inline constexpr uint8_t kStaticBodyLabel = 255;

struct SimulationIslandState {
  SimulationRigidBodyObservation static_body;
  std::vector<uint8_t> labels;  // one per pool slot
  uint32_t slot_count = 0;
  SimulationRigidBodyPoolAuthority pool = 0;
  std::optional<SimulationRigidBodyFrameIdentity> frame;
};

// A state for the pool's slots, all labels 0, bound to no frame yet.
SimulationIslandState new_simulation_island_state(
    const RigidBodyPool& pool, const SimulationRigidBodyObservation& static_body);

struct IslandGroup {
  uint64_t key;
  std::vector<SimulationRigidBodyObservation> bodies;
};

struct IslandLink {
  IslandGroup a;
  IslandGroup b;
};

struct IslandLabelEntry {
  uint64_t occurrence;  // 0 for a free slot
  SimulationRigidBodyPoolAuthority authority;
  SimulationRigidBodyId id;
  uint8_t label;
};

struct IslandLabels {
  SimulationRigidBodyFrameIdentity frame;
  std::vector<IslandLabelEntry> entries;  // one per slot
  SimulationRigidBodyPoolAuthority pool;
};

struct IslandStateError {
  enum class Kind : uint8_t {
    kAllocation = 0,
    kBodyPoolNotPristine = 1,
    kForeignPool = 2,
    kFrameUnavailable = 3,
    kStaleFrame = 4,
    kBody = 5,
  };
  Kind kind = Kind::kAllocation;
  RigidBodyPoolError body;

  std::string message() const;
  bool operator==(const IslandStateError&) const = default;
};

template <typename T>
using IslandResult = base::Result<T, IslandStateError>;

// Active bodies back to label 0, the static body to 255, bound to the pool's
// current frame; other labels are left as they were.
IslandResult<void> reset_island_state(SimulationIslandState& state, const RigidBodyPool& pool);

// Unites the groups of each link under one label and writes the labels of
// their bodies; nothing is written unless every handle passes.
IslandResult<void> build_islands(SimulationIslandState& state, const RigidBodyPool& pool,
                                 std::span<const IslandLink> links);

IslandResult<IslandLabels> read_island_labels(const SimulationIslandState& state,
                                              const RigidBodyPool& pool);

}  // namespace tarvo2::core::physics::solver::bodies
