#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_pool.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::joints {

using K = JointPoolErrorKind;
using Rings = bodies::SlotRings<JointSlot, 2>;

namespace {

std::atomic<uint64_t> g_next_authority{1};

base::ErrValue<JointPoolError> fail(K kind, uint32_t slot = 0) {
  return base::Err(JointPoolError{kind, 0, slot});
}

Rings rings(SimulationJointPool& pool) {
  return {pool.anchors, pool.slots};
}

uint32_t slot_of_link(JointLink link) {
  if (!link.names_slot()) base::panic("validated Joint node");
  return link.slot_index();
}

// The handle tests, then the structure check.
JointResult<JointSlot*> checked_joint(SimulationJointPool& pool, const SimulationJointIdentity& h) {
  const JointSlot* slot = TARVO2_TRY(check_joint_handle(pool, h));
  TARVO2_TRY(validate_joint_pool(pool));
  return &pool.slots[slot->id];
}

struct NewLimits {
  std::shared_ptr<const JointLimits> immutable;
  std::shared_ptr<MutableJointLimits> mutable_record;
};

JointResult<std::optional<SimulationJointIdentity>> insert(
    SimulationJointPool& pool, const SimulationRigidBodyObservation& body_b,
    const SimulationRigidBodyObservation& body_a, std::shared_ptr<const JointFrames> frames,
    NewLimits limits) {
  using Inserted = std::optional<SimulationJointIdentity>;
  if (pool.counts[kJointFreeList] == 0) return Inserted{};
  TARVO2_TRY(validate_joint_pool(pool));
  if (pool.next_occurrence == 0) return fail(K::kOccurrenceExhausted);
  const JointLink head = pool.anchors[kJointFreeList].head;
  if (!head.names_slot()) return fail(K::kCorruptStructure);
  const uint32_t index = head.slot_index();

  std::optional<MutableJointLimits::Guard> guard;
  if (limits.mutable_record) {
    auto locked = limits.mutable_record->lock();
    if (!locked) return fail(K::kLimitsLockPoisoned);
    guard.emplace(std::move(locked).value());
    if ((*guard)->owner && (*guard)->owner != pool.authority) {
      return fail(K::kLimitsOwnerPoolMismatch);
    }
  }

  rings(pool).move(index, kJointActiveList);
  JointSlot& slot = pool.slots[index];
  slot.plan_word = 0;
  slot.frames = std::move(frames);
  slot.limits_kind =
      limits.mutable_record ? JointLimitsKind::kMutable : JointLimitsKind::kImmutable;
  slot.limits = std::move(limits.immutable);
  slot.mutable_limits = std::move(limits.mutable_record);
  slot.body_b = body_b;
  slot.body_a = body_a;
  pool.counts[kJointFreeList] -= 1;
  pool.counts[kJointActiveList] += 1;
  slot.occurrence = pool.next_occurrence++;
  if (guard) (*guard)->owner = pool.authority;
  return Inserted{SimulationJointIdentity{slot.occurrence, pool.authority, index}};
}

}  // namespace

std::string JointPoolError::message() const {
  switch (kind) {
    case K::kCapacityExceedsU32:
      return fmt::format("joint capacity {} exceeds u32", capacity);
    case K::kAllocationFailed:
      return fmt::format("could not allocate {} joint slots", capacity);
    case K::kAuthorityExhausted:
      return "joint-pool authority exhausted";
    case K::kOccurrenceExhausted:
      return "joint occurrence exhausted";
    case K::kForeignHandle:
      return "joint handle belongs to another pool";
    case K::kSlotOutOfRange:
      return fmt::format("joint slot {} is out of range", slot);
    case K::kStaleHandle:
      return fmt::format("joint slot {} is stale", slot);
    case K::kJointIsFree:
      return fmt::format("joint slot {} is free", slot);
    case K::kLimitsLockPoisoned:
      return "retained Joint limits lock is poisoned";
    case K::kLimitsOwnerPoolMismatch:
      return "mutable Joint limits belong to another pool";
    case K::kLimitsOwnerMismatch:
      return fmt::format("joint slot {} retains a different limits owner", slot);
    case K::kImmutableLimits:
      return fmt::format("joint slot {} has no mutable limits owner", slot);
    case K::kMutableLimitsRequireSnapshot:
      return fmt::format("joint slot {} requires a current mutable limits snapshot", slot);
    case K::kCorruptStructure:
      return "joint-pool structure is corrupt";
  }
  return "joint-pool error";
}

std::shared_ptr<MutableJointLimits> make_mutable_joint_limits(const JointLimits& limits) {
  return std::make_shared<MutableJointLimits>("retained Joint limits",
                                              MutableJointLimitsValue{std::nullopt, limits});
}

JointResult<SimulationJointPool> new_simulation_joint_pool(uint64_t capacity) {
  if (capacity > std::numeric_limits<uint32_t>::max()) {
    return base::Err(JointPoolError{K::kCapacityExceedsU32, capacity, 0});
  }
  SimulationJointPool pool;
  try {
    pool.slots.resize(capacity);
  } catch (const std::bad_alloc&) {
    return base::Err(JointPoolError{K::kAllocationFailed, capacity, 0});
  } catch (const std::length_error&) {
    return base::Err(JointPoolError{K::kAllocationFailed, capacity, 0});
  }
  const auto authority = bodies::take_pool_identity(g_next_authority);
  if (!authority) return fail(K::kAuthorityExhausted);
  pool.authority = *authority;
  rings(pool).link_all_free();
  pool.counts = {static_cast<uint32_t>(capacity), 0};
  return pool;
}

JointResult<void> validate_joint_pool(const SimulationJointPool& pool, std::span<uint8_t> scratch) {
  const auto slot_ok = [](const JointSlot& slot, uint32_t list) {
    return list == kJointFreeList || (slot.occurrence != 0 && slot.frames != nullptr &&
                                      slot.limits_kind != JointLimitsKind::kNone &&
                                      slot.body_a.occurrence != 0 && slot.body_b.occurrence != 0);
  };
  if (!bodies::check_all_rings(pool.anchors, pool.slots, pool.counts, scratch, slot_ok)) {
    return fail(K::kCorruptStructure);
  }
  return base::Ok{};
}

JointResult<const JointSlot*> check_joint_handle(const SimulationJointPool& pool,
                                                 const SimulationJointIdentity& h) {
  if (h.authority != pool.authority) return fail(K::kForeignHandle);
  if (h.id >= pool.slots.size()) return fail(K::kSlotOutOfRange, h.id);
  const JointSlot& slot = pool.slots[h.id];
  if (h.occurrence != slot.occurrence) return fail(K::kStaleHandle, h.id);
  if (slot.list == kJointFreeList) return fail(K::kJointIsFree, h.id);
  return &slot;
}

JointResult<void> validate_joint_pool(const SimulationJointPool& pool) {
  std::vector<uint8_t> scratch(pool.slots.size(), 0);
  return validate_joint_pool(pool, scratch);
}

JointResult<std::optional<SimulationJointIdentity>> insert_joint(
    SimulationJointPool& pool, const SimulationRigidBodyObservation& body_b,
    const SimulationRigidBodyObservation& body_a, std::shared_ptr<const JointFrames> frames,
    std::shared_ptr<const JointLimits> limits) {
  return insert(pool, body_b, body_a, std::move(frames), {std::move(limits), nullptr});
}

JointResult<std::optional<SimulationJointIdentity>> insert_joint_with_mutable_limits(
    SimulationJointPool& pool, const SimulationRigidBodyObservation& body_b,
    const SimulationRigidBodyObservation& body_a, std::shared_ptr<const JointFrames> frames,
    std::shared_ptr<MutableJointLimits> limits) {
  return insert(pool, body_b, body_a, std::move(frames), {nullptr, std::move(limits)});
}

JointResult<void> remove_joint(SimulationJointPool& pool, const SimulationJointIdentity& h) {
  TARVO2_TRY(checked_joint(pool, h));
  rings(pool).move(h.id, kJointFreeList);
  pool.counts[kJointActiveList] -= 1;
  pool.counts[kJointFreeList] += 1;
  return base::Ok{};
}

JointResult<void> set_joint_mutable_limits(SimulationJointPool& pool,
                                           const SimulationJointIdentity& h,
                                           const std::shared_ptr<MutableJointLimits>& record,
                                           const JointLimits& limits) {
  const JointSlot* slot = TARVO2_TRY(checked_joint(pool, h));
  if (slot->limits_kind != JointLimitsKind::kMutable) return fail(K::kImmutableLimits, h.id);
  if (slot->mutable_limits != record) return fail(K::kLimitsOwnerMismatch, h.id);
  auto guard = record->lock();
  if (!guard) return fail(K::kLimitsLockPoisoned);
  if ((*guard)->owner != h.authority) return fail(K::kLimitsOwnerPoolMismatch);
  (*guard)->limits = limits;
  return base::Ok{};
}

void link_joint_to_tail(SimulationJointPool& pool, JointLink link, uint32_t list) {
  rings(pool).append(slot_of_link(link), list);
}

void unlink_joint(SimulationJointPool& pool, JointLink link) {
  rings(pool).unlink(slot_of_link(link));
}

uint32_t joint_list_count(const SimulationJointPool& pool, uint32_t list) {
  if (list > kJointActiveList) base::panic("Joint anchor exists");
  return pool.counts[list];
}

}  // namespace tarvo2::core::physics::solver::joints
