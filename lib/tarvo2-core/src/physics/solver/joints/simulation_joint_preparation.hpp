#pragma once

// The joint island phase: once per physics frame, the Active joints whose
// bodies take part in the frame are sorted into the ten islands by their
// bodies' labels and turned into solver rows from snapshots of both bodies.
// Identities (frame, pools, every body handle) are checked before use and the
// first mismatch ends the phase with a typed error; nothing is repaired, and
// neither pool is changed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_row.hpp"

namespace tarvo2::core::physics::solver::joints {

struct PreparedJointRow {
  RetailJointJacobian jacobian;
  uint64_t active_ordinal;
  SimulationJointIdentity joint;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
  uint32_t row_ordinal;  // the row's position in the phase's rows
};

struct JointIslandEntry {
  SimulationJointIdentity joint;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
  uint32_t row_ordinal;
};

// A joint whose row needed a guard: lanes without a usable effective mass,
// a cone without a swing axis, or a row left out of the frame because a
// value the solve applies was not finite.
struct JointRowGuard {
  SimulationJointIdentity joint;
  uint8_t guarded_lanes;
  bool cone_undefined;
  bool skipped;
};

struct PreparedJointPhase {
  std::vector<PreparedJointRow> rows;
  std::array<std::vector<JointIslandEntry>, bodies::kIslandCount> islands;
  const SimulationJointPool* pool = nullptr;
  bodies::SimulationRigidBodyFrameIdentity frame = 0;
  uint64_t phase = 0;
  SimulationJointPoolAuthority joint_pool = 0;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  std::vector<JointRowGuard> guards;
};

struct JointPhaseError {
  enum class Kind : uint8_t {
    kIslandMapBodyPoolMismatch = 0,
    kIslandMapFrameMismatch = 1,
    kValidationAllocationFailed = 2,
    kPool = 3,
    kStagingAllocationFailed = 4,
    kBody = 5,
    kMissingIslandLabel = 6,
    kIslandLabelOccurrenceMismatch = 7,
    kInvalidSelectedIsland = 8,
    kIslandCountOverflow = 9,
    kBindingTokenOverflow = 10,
    kDenseOrdinalOverflow = 11,
    kRecordAllocationFailed = 12,
    kIslandAllocationFailed = 13,
  };
  Kind kind = Kind::kPool;
  uint64_t capacity = 0;
  JointPoolError pool;
  uint64_t active_ordinal = 0;
  SimulationJointIdentity joint;
  uint8_t endpoint = 0;  // 0 body B, 1 body A
  bodies::RigidBodyPoolError source;
  uint32_t body = 0;
  SimulationRigidBodyObservation expected_body;
  SimulationRigidBodyObservation mapped_body;
  uint8_t raw_body_a = 0;
  uint8_t raw_body_b = 0;
  uint8_t selected = 0;
  uint64_t island = 0;
  uint64_t count = 0;
  uint8_t token_kind = 0;  // 0 body A, 1 body B, 2 the joint
  uint32_t slot = 0;
  uint64_t ordinal = 0;

  std::string message() const;
  bool operator==(const JointPhaseError&) const = default;
};

base::Result<PreparedJointPhase, JointPhaseError> run_joint_island_phase(
    const SimulationJointPool& pool, const bodies::DynamicUpdatePlan& context,
    const bodies::IslandLabels& labels);

}  // namespace tarvo2::core::physics::solver::joints
