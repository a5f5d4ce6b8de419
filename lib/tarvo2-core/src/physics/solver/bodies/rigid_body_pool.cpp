#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/math/lane_helpers.hpp"

namespace tarvo2::core::physics::solver::bodies {

using math::Matrix4;
using math::Vec3;
using math::Vector4;
using E = RigidBodyPoolError;
using K = RigidBodyPoolErrorKind;

namespace {

std::atomic<uint64_t> g_next_authority{1};

E error(K kind, uint32_t slot = 0, uint32_t state = 0) {
  return E{kind, 0, slot, state};
}

SlotRings<RigidBodySlot, 4> rings(RigidBodyPool& pool) {
  pool.verified = false;
  return {pool.anchors, pool.slots};
}

bool state_allowed(uint32_t list, uint32_t state) {
  switch (list) {
    case kFreeList:
      return state == kStateFree;
    case kStaticList:
      return state == kStateStatic || state == (kStateStatic | kStateFlag);
    case kFrozenList:
      return state == kStateFrozen || state == (kStateFrozen | kStateFlag);
    default:
      return state == kStateActive || state == (kStateActive | kStateFlag);
  }
}

void place_body(RigidBodySlot& slot, const Matrix4& orthonormal) {
  for (size_t i = 0; i < 3; ++i) {
    const Vector4& row = orthonormal.rows[i];
    slot.rotation[i] = {row.x, row.y, row.z};
  }
  const Vector4& p = orthonormal.rows[3];
  slot.position = {p.x, p.y, p.z};
  slot.orientation = body_orientation(orthonormal);
}

Matrix4 rotation_matrix(const RigidBodySlot& slot) {
  Matrix4 m{};
  for (size_t i = 0; i < 3; ++i) {
    const Vec3& r = slot.rotation[i];
    m.rows[i] = {r.x, r.y, r.z, 0};
  }
  m.rows[3] = {0, 0, 0, 1};
  return m;
}

void set_world_inertia(RigidBodySlot& slot, const SimulationInertia& inertia) {
  slot.inverse_inertia_world = world_inverse_inertia(rotation_matrix(slot), inertia);
}

bool finite(float f) {
  return std::isfinite(f);
}

// The handle tests without the structure check.
PoolResult<const RigidBodySlot*> checked_slot(const RigidBodyPool& pool,
                                              const SimulationRigidBodyObservation& h) {
  if (h.authority != pool.authority) return base::Err(error(K::kForeignHandle));
  if (h.id >= pool.slots.size()) return base::Err(error(K::kSlotOutOfRange, h.id));
  const RigidBodySlot& slot = pool.slots[h.id];
  if (h.occurrence != slot.occurrence) return base::Err(error(K::kStaleHandle, h.id));
  if (slot.list == kFreeList) return base::Err(error(K::kBodyIsFree, h.id));
  return &slot;
}

// The handle tests, then the structure check.
PoolResult<const RigidBodySlot*> resolved_slot(const RigidBodyPool& pool,
                                               const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  TARVO2_TRY(validate_rigid_body_pool(pool));
  return slot;
}

RigidBodySlot& mutable_slot(RigidBodyPool& pool, const RigidBodySlot* slot) {
  return pool.slots[slot->id];
}

RigidBodySnapshot snapshot_of(const RigidBodyPool& pool, const SimulationRigidBodyObservation& h,
                              const RigidBodySlot& slot) {
  RigidBodySnapshot s{h,
                      slot.orientation,
                      slot.state,
                      slot.position,
                      slot.linear_velocity,
                      slot.angular_velocity,
                      slot.rotation,
                      slot.acceleration,
                      slot.accumulated,
                      slot.inverse_inertia_world};
  if (const DynamicUpdate* staged = find_staged_update(pool, h)) {
    s.orientation = staged->orientation;
    const auto& rows = staged->transform.rows;
    s.position = {rows[3].x, rows[3].y, rows[3].z};
    s.linear_velocity = staged->linear_velocity;
    s.angular_velocity = staged->angular_velocity;
    for (size_t i = 0; i < 3; ++i) s.rotation[i] = {rows[i].x, rows[i].y, rows[i].z};
    s.inverse_inertia_world = staged->inverse_inertia_world;
  }
  return s;
}

}  // namespace

std::string RigidBodyPoolError::message() const {
  switch (kind) {
    case K::kCapacityExceedsU32:
      return fmt::format("rigid-body capacity {} exceeds u32", count);
    case K::kAllocationFailed:
      return fmt::format("could not allocate {} rigid-body slots", count);
    case K::kDynamicUpdatePlanAllocationFailed:
      return fmt::format("could not allocate DynamicUpdate plan for {} Active bodies", count);
    case K::kDynamicUpdatePhaseIdentityExhausted:
      return "rigid-body DynamicUpdate phase identity space is exhausted";
    case K::kFrameIdentityExhausted:
      return "rigid-body frame identity space is exhausted";
    case K::kAuthorityExhausted:
      return "rigid-body authority exhausted";
    case K::kOccurrenceExhausted:
      return "rigid-body occurrence exhausted";
    case K::kForeignHandle:
      return "rigid-body handle belongs to another pool";
    case K::kSlotOutOfRange:
      return fmt::format("rigid-body slot {} is out of range", slot);
    case K::kStaleHandle:
      return fmt::format("rigid-body slot {} is stale", slot);
    case K::kBodyIsFree:
      return fmt::format("rigid-body slot {} is free", slot);
    case K::kBodyNotFrozen:
      return fmt::format("rigid-body slot {} is not Frozen (state {:#x})", slot, state);
    case K::kActiveBodyMissingInertia:
      return fmt::format("active rigid-body slot {} has no inertia", slot);
    case K::kInertiaLockPoisoned:
      return "retained inertia lock is poisoned";
    case K::kInertiaOwnerPoolMismatch:
      return "mutable inertia belongs to another pool";
    case K::kInertiaOwnerMismatch:
      return fmt::format("rigid-body slot {} retains a different inertia owner", slot);
    case K::kImmutableInertia:
      return fmt::format("rigid-body slot {} has no mutable inertia owner", slot);
    case K::kMutableInertiaRequiresSnapshot:
      return fmt::format("rigid-body slot {} requires a current mutable inertia snapshot", slot);
    case K::kPackedInertiaUnavailable:
      return fmt::format("rigid-body slot {} has no explicitly retained fourth inertia lane", slot);
    case K::kCorruptStructure:
      return "rigid-body pool structure is corrupt";
    case K::kDegenerateTransform:
      return fmt::format("rigid-body slot {} was given a transform without a usable rotation",
                         slot);
    case K::kNonFiniteImpulse:
      return fmt::format("rigid-body slot {} was given a non-finite impulse", slot);
  }
  return "rigid-body pool error";
}

std::shared_ptr<MutableInertia> make_mutable_inertia(MutableInertiaValue value) {
  return std::make_shared<MutableInertia>("retained inertia", std::move(value));
}

PoolResult<RigidBodyPool> new_rigid_body_pool(uint64_t capacity) {
  if (capacity > std::numeric_limits<uint32_t>::max()) {
    return base::Err(E{K::kCapacityExceedsU32, capacity});
  }
  RigidBodyPool pool;
  try {
    pool.slots.resize(capacity);
    pool.lanes.resize(capacity);
  } catch (const std::bad_alloc&) {
    return base::Err(E{K::kAllocationFailed, capacity});
  } catch (const std::length_error&) {
    return base::Err(E{K::kAllocationFailed, capacity});
  }
  const auto authority = take_pool_identity(g_next_authority);
  if (!authority) return base::Err(error(K::kAuthorityExhausted));
  pool.authority = *authority;
  rings(pool).link_all_free();
  for (RigidBodySlot& slot : pool.slots) slot.authority = pool.authority;
  pool.counts = {static_cast<uint32_t>(capacity), 0, 0, 0};
  return pool;
}

SimulationRigidBodyPoolAuthority rigid_body_pool_identity(const RigidBodyPool& pool) {
  return pool.authority;
}

PoolResult<void> validate_rigid_body_pool(const RigidBodyPool& pool) {
  if (pool.verified) return base::Ok{};
  const auto slot_ok = [&](const RigidBodySlot& slot, uint32_t list) {
    return state_allowed(list, slot.state) && slot.authority == pool.authority &&
           (list == kFreeList || slot.occurrence != 0);
  };
  std::vector<uint8_t> visited(pool.slots.size(), 0);
  if (!check_all_rings(pool.anchors, pool.slots, pool.counts, std::span<uint8_t>(visited),
                       slot_ok) ||
      pool.lanes.size() != pool.slots.size()) {
    return base::Err(error(K::kCorruptStructure));
  }
  pool.verified = true;
  return base::Ok{};
}

PoolResult<std::optional<SimulationRigidBodyObservation>> insert_rigid_body(
    RigidBodyPool& pool, const Matrix4& transform, std::shared_ptr<const SimulationInertia> inertia,
    uint32_t kind) {
  using Inserted = std::optional<SimulationRigidBodyObservation>;
  if (pool.counts[kFreeList] == 0) return Inserted{};
  TARVO2_TRY(validate_rigid_body_pool(pool));
  if (pool.next_occurrence == 0) return base::Err(error(K::kOccurrenceExhausted));
  const RigidBodyLink head = pool.anchors[kFreeList].head;
  if (!head.names_slot()) return base::Err(error(K::kCorruptStructure));
  const uint32_t index = head.slot_index();
  const std::optional<Matrix4> placement = orthonormal_body_placement(transform);
  if (!placement) return base::Err(error(K::kDegenerateTransform, index));

  const uint32_t list = kind == kInsertStatic   ? kStaticList
                        : kind == kInsertFrozen ? kFrozenList
                                                : kActiveList;
  InertiaReference reference;
  if (list != kStaticList && inertia) {
    reference.kind = InertiaKind::kShared;
    reference.shared = std::move(inertia);
  }

  pool.counts[kFreeList] -= 1;
  RigidBodySlot& slot = pool.slots[index];
  const uint32_t states[4] = {kStateFree, kStateStatic, kStateFrozen, kStateActive};
  slot.console_word = 0;
  slot.linear_velocity = {};
  slot.angular_velocity = {};
  slot.inverse_inertia_world = {};
  slot.acceleration = {};
  slot.acceleration_w = 0;
  slot.accumulated = {};
  slot.quiet_frames = 0;
  slot.state = states[list];
  rings(pool).move(index, list);
  slot.inertia = std::move(reference);
  if (list != kActiveList) slot.quiet_frames = pool.freeze_frames;
  if (list != kStaticList) {
    slot.acceleration_w = std::numeric_limits<float>::max();
    slot.acceleration = pool.gravity;
  }
  place_body(slot, *placement);
  if (slot.inertia.kind == InertiaKind::kShared) set_world_inertia(slot, *slot.inertia.shared);

  pool.counts[list] += 1;
  slot.occurrence = pool.next_occurrence++;
  return Inserted{SimulationRigidBodyObservation{pool.authority, index, slot.occurrence}};
}

PoolResult<void> remove_rigid_body(RigidBodyPool& pool, const SimulationRigidBodyObservation& h) {
  RigidBodySlot& slot = mutable_slot(pool, TARVO2_TRY(resolved_slot(pool, h)));
  const uint32_t low = slot.state & kStateMask;
  const uint32_t old_list = low == kStateStatic   ? kStaticList
                            : low == kStateFrozen ? kFrozenList
                                                  : kActiveList;
  rings(pool).move(h.id, kFreeList);
  pool.counts[old_list] -= 1;
  slot.state = kStateFree;
  pool.counts[kFreeList] += 1;
  return base::Ok{};
}

PoolResult<SimulationRigidBodyObservation> resolve_rigid_body_handle(
    const RigidBodyPool& pool, const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(resolved_slot(pool, h));
  return h;
}

PoolResult<void> check_rigid_body_handle(const RigidBodyPool& pool,
                                         const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(resolved_slot(pool, h));
  return base::Ok{};
}

PoolResult<uint32_t> rigid_body_state_flags(const RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h) {
  return TARVO2_TRY(resolved_slot(pool, h))->state;
}

PoolResult<Matrix4> read_rigid_body_transform(const RigidBodyPool& pool,
                                              const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  if (const DynamicUpdate* staged = find_staged_update(pool, h)) return staged->transform;
  Matrix4 m = rotation_matrix(*slot);
  m.rows[3] = {slot->position.x, slot->position.y, slot->position.z, 1};
  return m;
}

PoolResult<void> write_rigid_body_transform(RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h,
                                            const Matrix4& transform) {
  RigidBodySlot& slot = mutable_slot(pool, TARVO2_TRY(resolved_slot(pool, h)));
  const std::optional<SimulationInertia> inertia = TARVO2_TRY(read_slot_inertia(pool, h.id));
  const std::optional<Matrix4> placement = orthonormal_body_placement(transform);
  if (!placement) return base::Err(error(K::kDegenerateTransform, h.id));
  place_body(slot, *placement);
  if (inertia) set_world_inertia(slot, *inertia);
  return base::Ok{};
}

PoolResult<Vec3> rigid_body_position(const RigidBodyPool& pool,
                                     const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  return snapshot_of(pool, h, *slot).position;
}

PoolResult<Vec3> rigid_body_linear_velocity(const RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  return snapshot_of(pool, h, *slot).linear_velocity;
}

PoolResult<float> rigid_body_inverse_mass(const RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h) {
  return TARVO2_TRY(resolved_slot(pool, h))->inverse_inertia_world.scalar;
}

PoolResult<RigidBodyState> read_rigid_body_state(const RigidBodyPool& pool,
                                                 const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  const RigidBodySnapshot s = snapshot_of(pool, h, *slot);
  return RigidBodyState{h,
                        slot->state,
                        s.position,
                        s.linear_velocity,
                        s.angular_velocity,
                        s.rotation,
                        slot->console_word,
                        slot->acceleration,
                        slot->acceleration_w,
                        slot->accumulated,
                        slot->quiet_frames};
}

PoolResult<RigidBodySnapshot> read_rigid_body_snapshot(const RigidBodyPool& pool,
                                                       const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  return snapshot_of(pool, h, *slot);
}

PoolResult<RigidBodySnapshot> read_body_solver_snapshot(const RigidBodyPool& pool,
                                                        const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  return snapshot_of(pool, h, *slot);
}

PoolResult<RigidBodyMotion> read_body_motion(const RigidBodyPool& pool,
                                             const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const RigidBodySnapshot s = snapshot_of(pool, h, *slot);
  return RigidBodyMotion{s.position,
                         s.rotation,
                         s.linear_velocity,
                         s.angular_velocity,
                         s.inverse_inertia_world,
                         slot->acceleration,
                         slot->accumulated};
}

PoolResult<RigidBodyLinks> rigid_body_links(const RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  return RigidBodyLinks{slot->next, slot->previous, h, slot->inertia.kind != InertiaKind::kNone};
}

PoolResult<void> retain_rigid_body_mutable_inertia(RigidBodyPool& pool,
                                                   const SimulationRigidBodyObservation& h,
                                                   std::shared_ptr<MutableInertia> record) {
  RigidBodySlot& slot = mutable_slot(pool, TARVO2_TRY(resolved_slot(pool, h)));
  if ((slot.state & kStateMask) == kStateStatic)
    return base::Err(error(K::kImmutableInertia, h.id));
  slot.inertia = {InertiaKind::kMutable, nullptr, std::move(record)};
  return base::Ok{};
}

PoolResult<void> set_rigid_body_mutable_inertia(RigidBodyPool& pool,
                                                const SimulationRigidBodyObservation& h,
                                                const std::shared_ptr<MutableInertia>& record,
                                                const SimulationInertia& inertia,
                                                std::optional<float> fourth_lane) {
  const RigidBodySlot* slot = TARVO2_TRY(resolved_slot(pool, h));
  if (slot->inertia.kind != InertiaKind::kMutable) {
    return base::Err(error(K::kImmutableInertia, h.id));
  }
  if (slot->inertia.mutable_record != record) {
    return base::Err(error(K::kInertiaOwnerMismatch, h.id));
  }
  auto guard = record->lock();
  if (!guard) return base::Err(error(K::kInertiaLockPoisoned));
  MutableInertiaValue& value = **guard;
  if (value.owner != pool.authority) return base::Err(error(K::kInertiaOwnerPoolMismatch));
  if (fourth_lane) {
    if (!value.fourth_lane) return base::Err(error(K::kPackedInertiaUnavailable, h.id));
    value.fourth_lane = fourth_lane;
  }
  value.inertia = inertia;
  return base::Ok{};
}

void set_rigid_body_pool_gravity(RigidBodyPool& pool, const Vec3& gravity) {
  pool.gravity = gravity;
}

const DynamicUpdate* find_staged_update(const RigidBodyPool& pool,
                                        const SimulationRigidBodyObservation& h) {
  for (const DynamicUpdate& update : pool.staged_updates) {
    if (update.handle == h) return &update;
  }
  return nullptr;
}

void move_slot_to_list(RigidBodyPool& pool, uint32_t index, uint32_t list) {
  rings(pool).move(index, list);
}

PoolResult<std::optional<SimulationInertia>> read_slot_inertia(const RigidBodyPool& pool,
                                                               uint32_t index) {
  const InertiaReference& reference = pool.slots.at(index).inertia;
  switch (reference.kind) {
    case InertiaKind::kShared:
      return std::optional<SimulationInertia>{*reference.shared};
    case InertiaKind::kMutable: {
      auto guard = reference.mutable_record->lock();
      if (!guard) return base::Err(error(K::kInertiaLockPoisoned));
      return std::optional<SimulationInertia>{(*guard)->inertia};
    }
    case InertiaKind::kNone:
      break;
  }
  return std::optional<SimulationInertia>{};
}

std::optional<Matrix4> orthonormal_body_placement(const Matrix4& transform) {
  const Matrix4 m = math::orthonormalize_rotation(transform);
  for (size_t i = 0; i < 4; ++i) {
    const Vector4& r = m.rows[i];
    if (!finite(r.x) || !finite(r.y) || !finite(r.z)) return std::nullopt;
  }
  return m;
}

math::Quaternion body_orientation(const Matrix4& orthonormal) {
  const math::Quaternion q = math::quat_from_rotation_matrix(orthonormal);
  const float n = math::lane_squared_length(q).x;
  return math::vec4_scale(q, math::refined_rsqrt(n));
}

math::RotatedInertia world_inverse_inertia(const Matrix4& orthonormal,
                                           const SimulationInertia& inertia) {
  // Only the rotation takes part.
  Matrix4 rotation{};
  for (size_t i = 0; i < 3; ++i) {
    const Vector4& r = orthonormal.rows[i];
    rotation.rows[i] = {r.x, r.y, r.z, 0};
  }
  rotation.rows[3] = {0, 0, 0, 1};
  return math::rotate_principal_inertia(rotation, inertia.inverse_tensor, inertia.inverse_mass);
}

}  // namespace tarvo2::core::physics::solver::bodies
