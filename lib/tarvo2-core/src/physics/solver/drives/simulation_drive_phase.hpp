#pragma once

// The drive island phase, the drive plans and the serial drive solve. Once
// per frame the Active drives that touch an Active body are copied (their
// owners' frames and settings under the read locks, both bodies' solver
// snapshots), sorted into the ten islands by their bodies' labels and turned
// into rows. The plan flattens the islands into one entry sequence bound to
// body slots; each iteration of an island runs its drive rows after its
// contact and joint rows, pulling skeletons and boards toward their targets.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/island_serial_plan.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/solver_body_sequence.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"

namespace tarvo2::core::physics::solver::drives {

struct DriveIslandEntry {
  SimulationDriveIdentity drive;
  SimulationRigidBodyObservation body_a;  // the child
  SimulationRigidBodyObservation body_b;  // the parent
  uint32_t dense_ordinal;                 // index of the drive's row
};

// A drive whose row needed a guard: lanes without a usable effective mass
// (inert for the frame), or a row left out because a value the solve applies
// was not finite.
struct DriveRowGuard {
  SimulationDriveIdentity drive;
  uint8_t guarded_lanes;
  bool skipped;
};

struct PreparedDrivePhase {
  std::vector<DriveRow> rows;
  std::array<std::vector<DriveIslandEntry>, bodies::kIslandCount> islands;
  bodies::SimulationRigidBodyFrameIdentity frame = 0;
  uint64_t phase = 0;
  SimulationDrivePoolAuthority drive_pool = 0;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  std::vector<DriveRowGuard> guards;
};

enum class DriveTokenKind : uint8_t { kBodyA, kBodyB, kDrive };

struct DrivePhaseError {
  enum class Kind : uint8_t {
    kPool,
    kIslandMapBodyPoolMismatch,
    kIslandMapFrameMismatch,
    kMissingIslandLabel,
    kIslandLabelOccurrenceMismatch,
    kInvalidSelectedIsland,
    kDenseOrdinalOverflow,
    kIslandCountOverflow,
    kStagingAllocationFailed,
    kRecordAllocationFailed,
    kIslandAllocationFailed,
    kBindingTokenOverflow,
  };
  Kind kind = Kind::kPool;
  DrivePoolError pool;
  uint64_t ordinal = 0;
  SimulationDriveIdentity drive;
  DriveEndpoint endpoint = DriveEndpoint::kParent;
  uint32_t body = 0;
  SimulationRigidBodyObservation expected_body;
  SimulationRigidBodyObservation mapped_body;
  uint8_t raw_body_b = 0;
  uint8_t raw_body_a = 0;
  uint8_t selected = 0;
  uint64_t island = 0;
  uint64_t count = 0;  // IslandCountOverflow; capacity of the allocation failures
  DriveTokenKind token_kind = DriveTokenKind::kBodyA;
  uint32_t slot = 0;

  std::string message() const;
  bool operator==(const DrivePhaseError&) const = default;
};

base::Result<PreparedDrivePhase, DrivePhaseError> run_drive_island_phase(
    const SimulationDrivePool& pool, const bodies::DynamicUpdatePlan& context,
    const bodies::IslandLabels& labels);

struct DriveBindingError {
  enum class Kind : uint8_t { kBinding, kPool, kEndpointMismatch };
  Kind kind = Kind::kBinding;
  uint64_t ordinal = 0;
  SimulationDriveIdentity drive;
  DrivePoolError source;  // Binding, Pool
  DriveEndpoint endpoint = DriveEndpoint::kParent;
  bool operator==(const DriveBindingError&) const = default;
};

// A failed check of one island's entries.
struct DrivePlanError {
  enum class Kind : uint8_t {
    kDrive,
    kIslandOutOfRange,
    kFrameMismatch,
    kDrivePoolSourceMismatch,
    kBodyPoolSourceMismatch,
    kPhaseMismatch,
    kTableEntryMismatch,
    kBindingMismatch,
    kBody,
  };
  Kind kind = Kind::kFrameMismatch;
  DriveBindingError binding;  // Drive
  uint64_t island = 0;        // IslandOutOfRange
  uint64_t island_ordinal = 0;
  uint64_t dense_ordinal = 0;
  SimulationDriveIdentity drive;  // BindingMismatch
  DriveTokenKind token_kind = DriveTokenKind::kBodyA;
  uint32_t expected = 0;
  uint32_t actual = 0;
  bodies::RigidBodyPoolError body;
  bool operator==(const DrivePlanError&) const = default;
};

struct DrivePlansError {
  enum class Kind : uint8_t { kIslandCountOutOfRange, kIsland, kEntryCountOverflow, kBodySequence };
  Kind kind = Kind::kIsland;
  uint64_t scheduled_islands = 0;  // IslandCountOutOfRange
  uint64_t island = 0;             // Island, EntryCountOverflow
  DrivePlanError source;
  uint64_t accumulated = 0;  // EntryCountOverflow
  uint64_t incoming = 0;
  bodies::BodySequenceError sequence;

  std::string message() const;
  bool operator==(const DrivePlansError&) const = default;
};

struct DrivePlanRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

struct DriveRfPlan {
  std::vector<bodies::SolverPlanEntry> entries;
  uint64_t phase = 0;
  std::vector<DriveRow>* rows = nullptr;  // borrowed from the prepared phase
  std::array<DrivePlanRange, bodies::kIslandCount> ranges{};
  uint32_t scheduled_islands = 0;
  // Row updates refused because they would have put an infinity or NaN into
  // a velocity record; the records and the row's impulses stayed as they were.
  uint64_t rejected_updates = 0;
};

// The phase's rows are borrowed: the phase must outlive the plan.
base::Result<DriveRfPlan, DrivePlansError> prepare_drive_plans(
    PreparedDrivePhase& phase, uint32_t scheduled_islands, const SimulationDrivePool& pool,
    const bodies::DynamicUpdatePlan& frame);

// Stops the program when the island was not scheduled, the plan belongs to
// another phase or the island's range leaves the entries.
void check_drive_serial_plan(const DriveRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame);

// One pass over the island's rows; `records` are the body pool's solver
// velocity records.
void run_drive_serial_plan(DriveRfPlan& plan, uint32_t island,
                           const bodies::DynamicUpdatePlan& frame,
                           std::span<bodies::SolverVelocityRecord> records);

// Binds a drive plan, its frame plan and the pool's records as a hook of the
// island iterations.
struct DriveSerialPlanBinding {
  DriveRfPlan* plan;
  const bodies::DynamicUpdatePlan* frame;
  std::span<bodies::SolverVelocityRecord> records;
};
bodies::IslandSerialPlan drive_serial_plan_hook(DriveSerialPlanBinding& binding);

}  // namespace tarvo2::core::physics::solver::drives
