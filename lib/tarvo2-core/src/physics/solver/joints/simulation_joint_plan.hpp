#pragma once

// Joint plans and the serial joint solve. After the frame's island phases,
// the prepared joint phase is checked against the current frame, the joint
// pool and the body pool and flattened into one entry sequence with a range
// per island; each iteration of an island then runs its joint rows once, in
// order, after its contact rows and before its drive rows. Every row reads
// its bodies' current velocities and writes them back at once, so later rows
// of the same pass see the change (projected Gauss-Seidel).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/island_serial_plan.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/solver_body_sequence.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_preparation.hpp"

namespace tarvo2::core::physics::solver::joints {

struct PlanRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

struct JointRfPlan {
  std::vector<bodies::SolverPlanEntry> entries;
  uint64_t phase = 0;
  std::vector<PreparedJointRow>* rows = nullptr;  // borrowed from the prepared phase
  std::array<PlanRange, bodies::kIslandCount> ranges{};
  uint32_t scheduled_islands = 0;
  // Row updates refused because they would have put an infinity or NaN into
  // a velocity record; the records and the row's impulses stayed as they were.
  uint64_t rejected_updates = 0;
};

struct JointBindingCheck {
  enum class Kind : uint8_t { kBinding, kEndpointMismatch };
  Kind kind = Kind::kBinding;
  uint64_t ordinal = 0;
  SimulationJointIdentity joint;
  JointPoolError source;  // Binding
  uint8_t endpoint = 0;   // EndpointMismatch: 0 body B, 1 body A
  bool operator==(const JointBindingCheck&) const = default;
};

// A failed check of one island's entries.
struct JointIslandCheckError {
  enum class Kind : uint8_t {
    kIslandOutOfRange,
    kFrameMismatch,
    kJointPoolSourceMismatch,
    kBodyPoolSourceMismatch,
    kPhaseMismatch,
    kTableEntryMismatch,
    kJoint,
    kBindingMismatch,
    kBody,
  };
  Kind kind = Kind::kFrameMismatch;
  uint64_t island = 0;  // IslandOutOfRange
  uint64_t island_ordinal = 0;
  uint64_t dense_ordinal = 0;
  JointBindingCheck joint_check;  // Joint
  SimulationJointIdentity joint;  // BindingMismatch
  uint8_t token_kind = 0;         // 0 body A, 1 body B, 2 the joint
  uint32_t expected = 0;
  uint32_t actual = 0;
  bodies::RigidBodyPoolError body;
  bool operator==(const JointIslandCheckError&) const = default;
};

struct JointPlanError {
  enum class Kind : uint8_t { kIsland, kIslandCountOutOfRange, kEntryCountOverflow, kBodySequence };
  Kind kind = Kind::kIsland;
  uint64_t island = 0;
  JointIslandCheckError source;  // Island
  uint64_t island_count = 0;     // IslandCountOutOfRange
  bodies::BodySequenceError sequence;

  std::string message() const;
  bool operator==(const JointPlanError&) const = default;
};

// The phase's rows are borrowed: the phase must outlive the plan.
base::Result<JointRfPlan, JointPlanError> prepare_joint_plans(
    PreparedJointPhase& phase, uint32_t scheduled_islands, const bodies::DynamicUpdatePlan& frame);

// Stops the program when the island was not scheduled, the plan belongs to
// another phase or the island's range leaves the entries.
void check_joint_serial_plan(const JointRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame);

// One pass over the island's rows; `records` are the body pool's solver
// velocity records.
void run_joint_serial_plan(JointRfPlan& plan, uint32_t island,
                           const bodies::DynamicUpdatePlan& frame,
                           std::span<bodies::SolverVelocityRecord> records);

// Binds a joint plan, its frame plan and the pool's records as a hook of the
// island iterations.
struct JointSerialPlanBinding {
  JointRfPlan* plan;
  const bodies::DynamicUpdatePlan* frame;
  std::span<bodies::SolverVelocityRecord> records;
};
bodies::IslandSerialPlan joint_serial_plan_hook(JointSerialPlanBinding& binding);

}  // namespace tarvo2::core::physics::solver::joints
