#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_feedback_phase.hpp"

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using bodies::RigidBodyLink;
using bodies::RigidBodyPool;

// The slot a validated ring link names.
uint32_t ring_slot(RigidBodyLink link, const char* invariant) {
  if (!link.names_slot()) base::panic(invariant);
  return link.slot_index();
}

}  // namespace

bodies::PoolResult<void> clear_static_solver_velocities(RigidBodyPool& pool) {
  TARVO2_TRY(bodies::validate_rigid_body_pool(pool));
  RigidBodyLink link = pool.anchors[bodies::kStaticList].head;
  while (!link.names_anchor()) {
    const uint32_t slot = ring_slot(link, "validated Static ring contains only actual bodies");
    pool.lanes.at(slot) = bodies::SolverVelocityRecord{};
    link = pool.slots[slot].next;
  }
  return base::Ok{};
}

bodies::PoolResult<uint32_t> freeze_quiet_bodies(RigidBodyPool& pool, uint32_t threshold) {
  TARVO2_TRY(bodies::validate_rigid_body_pool(pool));
  std::array<uint32_t, kMaximumFrozenPerCall> captured{};
  uint32_t count = 0;
  RigidBodyLink link = pool.anchors[bodies::kActiveList].head;
  while (count < kMaximumFrozenPerCall && !link.names_anchor()) {
    const uint32_t slot = ring_slot(link, "validated Active ring contains only actual bodies");
    if (pool.slots[slot].quiet_frames >= threshold) captured[count++] = slot;
    link = pool.slots[slot].next;
  }
  for (uint32_t i = 0; i < count; ++i) {
    bodies::RigidBodySlot& slot = pool.slots[captured[i]];
    bodies::move_slot_to_list(pool, captured[i], bodies::kFrozenList);
    slot.state = bodies::kStateFrozen | (slot.state & bodies::kStateFlag);
    slot.quiet_frames = pool.freeze_frames;
    pool.counts[bodies::kFrozenList] += 1;
    pool.counts[bodies::kActiveList] -= 1;
  }
  return count;
}

std::string BoardStateReadError::message() const {
  switch (kind) {
    case Kind::kForeignState:
      return "board state belongs to another owner";
    case Kind::kPoisoned:
      return "board shared state lock poisoned";
    case Kind::kMissing:
      return "actual Body average normal";
  }
  return "board state read error";
}

base::Result<math::NativeVector, BoardStateReadError> read_actual_body_average_normal(
    const BoardOwnerIdentity& owner, BoardSharedState& state) {
  using Kind = BoardStateReadError::Kind;
  if (owner != state.owner) return base::Err(BoardStateReadError{Kind::kForeignState});
  auto guard = state.measurements.lock();
  if (!guard) return base::Err(BoardStateReadError{Kind::kPoisoned});
  if (!(*guard)->actual_body_average_normal) {
    return base::Err(BoardStateReadError{Kind::kMissing});
  }
  return *(*guard)->actual_body_average_normal;
}

}  // namespace tarvo2::core::physics::solver::contacts
