#pragma once

// The projected Gauss-Seidel contact solve. A prepared contact phase is
// checked against the present frame once and turned into a flat plan of
// (row, side 0 slot, side 1 slot) entries grouped by island; the iterations
// then only index arrays. Each row update reads the solver velocity records
// of its two bodies, clamps its accumulated impulses and writes both records
// back, so later rows of the same island see its effect.
//
// The island iterations run each island to completion before the next:
// every iteration runs the island's contact plan, then the joint and drive
// plans handed in as hooks, in that order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/island_serial_plan.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/solver_body_sequence.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_jacobian.hpp"

namespace tarvo2::core::physics::solver::contacts {

using bodies::SolverVelocityRecord;

// (row, slot of side 0, slot of side 1): side 0 is body A's solver side.
using ContactPlanEntry = bodies::SolverPlanEntry;

struct IslandRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

// The "prepared Contact RF plan".
struct ContactRfPlan {
  std::vector<ContactPlanEntry> entries;
  uint64_t phase = 0;
  std::vector<PreparedContactRow>* rows = nullptr;  // borrowed from the prepared phase
  std::array<IslandRange, bodies::kIslandCount> ranges{};
  uint8_t scheduled_islands = 0;
  // Row updates refused because they would have put an infinity or NaN into
  // a velocity record (extreme friction coefficients or impulses beyond float
  // range); the records and the row's impulses were left as they were.
  uint64_t rejected_updates = 0;
};

using bodies::BodySequenceError;

enum class ContactPlanErrorKind : uint8_t {
  kIslandOutOfRange,
  kSourceManagerMismatch,
  kSourceBodyPoolMismatch,
  kSourceFrameMismatch,
  kSourcePhaseMismatch,
  kSourceStaticBodyMismatch,
  kSourceStaticBody,
  kTableEntryMismatch,
  kSourceRecordMismatch,
  kBody,
  kBindingTokenOverflow,
  kBindingTokenMismatch,
  kBodySequence,
};

struct ContactPlanError {
  ContactPlanErrorKind kind = ContactPlanErrorKind::kIslandOutOfRange;
  uint64_t island = 0;  // IslandOutOfRange
  uint64_t island_ordinal = 0;
  SimulationContactIdentity contact;
  ContactBinding binding = ContactBinding::kTableBodyA;
  bodies::RigidBodyPoolError source;  // SourceStaticBody, Body
  uint32_t slot = 0;
  uint32_t expected = 0;
  uint32_t actual = 0;
  BodySequenceError sequence;

  std::string message() const;
  bool operator==(const ContactPlanError&) const = default;
};

struct ContactPlansError {
  enum class Kind : uint8_t { kIslandCountOutOfRange, kIsland, kEntryCountOverflow, kBodySequence };
  Kind kind = Kind::kIslandCountOutOfRange;
  uint64_t scheduled_islands = 0;
  uint64_t island = 0;
  ContactPlanError source;  // Island
  uint64_t accumulated = 0;
  uint64_t incoming = 0;
  BodySequenceError sequence;  // BodySequence

  std::string message() const;
  bool operator==(const ContactPlansError&) const = default;
};

base::Result<ContactRfPlan, ContactPlansError> prepare_contact_plans(
    PreparedContactPhase& phase, uint32_t scheduled_islands, const bodies::DynamicUpdatePlan& plan);

// One item of the island entry lists, islands in order, each list in order.
struct ContactSequenceItem {
  uint32_t dense_ordinal;
  SimulationRigidBodyObservation side_0;
  SimulationRigidBodyObservation side_1;
};

struct ContactSequenceCursor {
  uint32_t island = 0;
  uint64_t index = 0;
};

std::optional<ContactSequenceItem> next_contact_sequence_item(const PreparedContactPhase& phase,
                                                              ContactSequenceCursor& cursor);

// Panics when the plan does not belong to the frame plan's phase, the island
// was not scheduled or its range leaves the entries. Nothing is written.
void check_contact_serial_plan(const ContactRfPlan& plan, uint32_t island,
                               const bodies::DynamicUpdatePlan& frame);

// One pass over the island's entries, in plan order; `lanes` are the plan
// pool's solver velocity records.
void run_contact_serial_plan(ContactRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame,
                             std::span<SolverVelocityRecord> lanes);

// Updates the row's impulses and both records. Returns false, with nothing
// changed, when the update would make a record or an impulse non-finite.
bool solve_contact_row(ContactRow& row, SolverVelocityRecord& side_0, SolverVelocityRecord& side_1);

using bodies::IslandSerialPlan;

// Binds a contact plan, its frame plan and the pool's records as a hook.
struct ContactSerialPlanBinding {
  ContactRfPlan* plan;
  const bodies::DynamicUpdatePlan* frame;
  std::span<SolverVelocityRecord> records;
};
IslandSerialPlan contact_serial_plan_hook(ContactSerialPlanBinding& binding);

// For each island below `scheduled_islands`: `iterations` times the contact,
// joint and drive plans in that order. A kind without a plan passes an
// IslandSerialPlan whose `run` is null.
void run_island_iterations(const IslandSerialPlan& contacts, const IslandSerialPlan& joints,
                           const IslandSerialPlan& drives, uint32_t scheduled_islands,
                           uint32_t iterations);

}  // namespace tarvo2::core::physics::solver::contacts
