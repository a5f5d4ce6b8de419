#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::drives {

using K = DrivePoolErrorKind;
using Rings = bodies::SlotRings<DriveSlot, 2>;

namespace {

std::atomic<uint64_t> g_next_authority{1};

base::ErrValue<DrivePoolError> fail(K kind, uint32_t slot = 0) {
  DrivePoolError e;
  e.kind = kind;
  e.slot = slot;
  return base::Err(std::move(e));
}

base::ErrValue<DrivePoolError> capacity_failure(K kind, uint64_t capacity) {
  DrivePoolError e;
  e.kind = kind;
  e.capacity = capacity;
  return base::Err(std::move(e));
}

Rings rings(SimulationDrivePool& pool) {
  pool.verified = false;
  return {pool.anchors, pool.slots};
}

uint32_t slot_of_link(DriveLink link) {
  if (!link.names_slot()) base::panic("validated Drive node");
  return link.slot_index();
}

const char* endpoint_name(DriveEndpoint e) {
  return e == DriveEndpoint::kParent ? "Parent" : "Child";
}

// The body handle tests and the body pool's structure check.
DriveResult<void> check_body(const RigidBodyPool& body_pool,
                             const SimulationRigidBodyObservation& h, DriveEndpoint endpoint,
                             std::optional<uint32_t> drive) {
  auto checked = bodies::check_rigid_body_handle(body_pool, h);
  if (checked) return base::Ok{};
  DrivePoolError e;
  e.kind = K::kBodyAccess;
  e.drive = drive;
  e.endpoint = endpoint;
  e.source = checked.error();
  return base::Err(std::move(e));
}

}  // namespace

std::string DrivePoolError::message() const {
  switch (kind) {
    case K::kCapacityExceedsU32:
      return fmt::format("Drive capacity {} exceeds u32", capacity);
    case K::kAllocationFailed:
      return fmt::format("could not allocate {} Drive slots", capacity);
    case K::kAuthorityExhausted:
      return "Drive-pool authority exhausted";
    case K::kOccurrenceExhausted:
      return "Drive occurrence exhausted";
    case K::kForeignHandle:
      return "Drive handle belongs to another pool";
    case K::kSlotOutOfRange:
      return fmt::format("Drive slot {} is out of range", slot);
    case K::kStaleHandle:
      return fmt::format("Drive slot {} is stale", slot);
    case K::kDriveIsFree:
      return fmt::format("Drive slot {} is free", slot);
    case K::kBodyPoolMismatch:
      return "Drive pool is bound to a different body pool";
    case K::kBodyAccess:
      if (drive) {
        return fmt::format("Drive slot {} has invalid {} body access: {}", *drive,
                           endpoint_name(endpoint), source.message());
      }
      return fmt::format("invalid {} body handle: {}", endpoint_name(endpoint), source.message());
    case K::kFramesPoisoned:
      return fmt::format("Drive slot {} frames lock is poisoned", slot);
    case K::kDynamicsPoisoned:
      return fmt::format("Drive slot {} dynamics lock is poisoned", slot);
    case K::kEndpointMismatch:
      return fmt::format("Drive slot {} has a different {} endpoint", slot,
                         endpoint_name(endpoint));
    case K::kFramesOwnerMismatch:
      return fmt::format("Drive slot {} retains another frames owner", slot);
    case K::kDynamicsOwnerMismatch:
      return fmt::format("Drive slot {} retains another dynamics owner", slot);
    case K::kCorruptStructure:
      return "Drive pool structure is corrupt";
  }
  return "Drive pool error";
}

DriveResult<const DriveSlot*> check_drive_handle(const SimulationDrivePool& pool,
                                                 const SimulationDriveIdentity& h) {
  if (h.authority != pool.authority) return fail(K::kForeignHandle);
  if (h.id >= pool.slots.size()) return fail(K::kSlotOutOfRange, h.id);
  const DriveSlot& slot = pool.slots[h.id];
  if (h.occurrence != slot.occurrence) return fail(K::kStaleHandle, h.id);
  if (slot.list == kDriveFreeList) return fail(K::kDriveIsFree, h.id);
  return &slot;
}

std::shared_ptr<DriveFrames> make_drive_frames(const DriveFramesValue& value) {
  return std::make_shared<DriveFrames>("Drive frames", value);
}

std::shared_ptr<DriveDynamics> make_drive_dynamics(const DriveDynamicsValue& value) {
  return std::make_shared<DriveDynamics>("Drive dynamics", value);
}

DriveResult<SimulationDrivePool> new_drive_pool(uint64_t capacity, const RigidBodyPool& body_pool) {
  if (capacity > std::numeric_limits<uint32_t>::max()) {
    return capacity_failure(K::kCapacityExceedsU32, capacity);
  }
  SimulationDrivePool pool;
  try {
    pool.slots.resize(capacity);
  } catch (const std::bad_alloc&) {
    return capacity_failure(K::kAllocationFailed, capacity);
  } catch (const std::length_error&) {
    return capacity_failure(K::kAllocationFailed, capacity);
  }
  const auto authority = bodies::take_pool_identity(g_next_authority);
  if (!authority) return fail(K::kAuthorityExhausted);
  pool.authority = *authority;
  pool.body_pool = bodies::rigid_body_pool_identity(body_pool);
  rings(pool).link_all_free();
  pool.counts = {static_cast<uint32_t>(capacity), 0};
  return pool;
}

DriveResult<void> validate_drive_pool(const SimulationDrivePool& pool) {
  if (pool.verified) return base::Ok{};
  const auto slot_ok = [](const DriveSlot& slot, uint32_t list) {
    return list == kDriveFreeList ||
           (slot.occurrence != 0 && slot.frames != nullptr && slot.dynamics != nullptr &&
            slot.plan_present != 0 && slot.child.occurrence != 0 && slot.parent.occurrence != 0);
  };
  std::vector<uint8_t> visited(pool.slots.size(), 0);
  if (!bodies::check_all_rings(pool.anchors, pool.slots, pool.counts, std::span<uint8_t>(visited),
                               slot_ok)) {
    return fail(K::kCorruptStructure);
  }
  pool.verified = true;
  return base::Ok{};
}

DriveResult<std::optional<SimulationDriveIdentity>> add_drive(
    SimulationDrivePool& pool, const RigidBodyPool& body_pool,
    const SimulationRigidBodyObservation& parent, const SimulationRigidBodyObservation& child,
    std::shared_ptr<DriveFrames> frames, std::shared_ptr<DriveDynamics> dynamics) {
  using Added = std::optional<SimulationDriveIdentity>;
  if (pool.counts[kDriveFreeList] == 0) return Added{};
  if (bodies::rigid_body_pool_identity(body_pool) != pool.body_pool)
    return fail(K::kBodyPoolMismatch);
  TARVO2_TRY(check_body(body_pool, parent, DriveEndpoint::kParent, std::nullopt));
  TARVO2_TRY(check_body(body_pool, child, DriveEndpoint::kChild, std::nullopt));
  TARVO2_TRY(validate_drive_pool(pool));
  if (pool.next_occurrence == 0) return fail(K::kOccurrenceExhausted);
  const DriveLink head = pool.anchors[kDriveFreeList].head;
  if (!head.names_slot()) return fail(K::kCorruptStructure);
  const uint32_t index = head.slot_index();

  rings(pool).move(index, kDriveActiveList);
  DriveSlot& slot = pool.slots[index];
  slot.plan_present = 1;
  slot.plan_word = 0;
  slot.frames = std::move(frames);
  slot.dynamics = std::move(dynamics);
  slot.child = child;
  slot.parent = parent;
  slot.occurrence = pool.next_occurrence;
  pool.counts[kDriveFreeList] -= 1;
  pool.counts[kDriveActiveList] += 1;
  pool.next_occurrence = slot.occurrence + 1;
  return Added{SimulationDriveIdentity{slot.occurrence, pool.authority, index}};
}

DriveResult<void> remove_drive(SimulationDrivePool& pool, const SimulationDriveIdentity& h) {
  TARVO2_TRY(check_drive_handle(pool, h));
  TARVO2_TRY(validate_drive_pool(pool));
  rings(pool).move(h.id, kDriveFreeList);
  pool.counts[kDriveFreeList] += 1;
  pool.counts[kDriveActiveList] -= 1;
  return base::Ok{};
}

DriveResult<bool> verify_drive_binding(const SimulationDrivePool& pool,
                                       const RigidBodyPool& body_pool,
                                       const SimulationDriveIdentity& drive,
                                       const SimulationRigidBodyObservation& parent,
                                       const SimulationRigidBodyObservation& child,
                                       const std::shared_ptr<DriveFrames>& frames,
                                       const std::shared_ptr<DriveDynamics>& dynamics) {
  if (bodies::rigid_body_pool_identity(body_pool) != pool.body_pool)
    return fail(K::kBodyPoolMismatch);
  TARVO2_TRY(validate_drive_pool(pool));
  const bool given = drive.occurrence != 0;
  const DriveSlot* slot = nullptr;
  if (given) slot = TARVO2_TRY(check_drive_handle(pool, drive));
  const std::optional<uint32_t> named = given ? std::optional<uint32_t>{drive.id} : std::nullopt;
  TARVO2_TRY(check_body(body_pool, parent, DriveEndpoint::kParent, named));
  TARVO2_TRY(check_body(body_pool, child, DriveEndpoint::kChild, named));
  if (!given) return false;
  if (slot->parent.occurrence == 0 || slot->child.occurrence == 0 || !slot->frames ||
      !slot->dynamics) {
    return fail(K::kCorruptStructure);
  }
  const auto mismatch = [&](DriveEndpoint endpoint) {
    DrivePoolError e;
    e.kind = K::kEndpointMismatch;
    e.slot = drive.id;
    e.endpoint = endpoint;
    return base::Err(std::move(e));
  };
  if (!(slot->parent == parent)) return mismatch(DriveEndpoint::kParent);
  if (!(slot->child == child)) return mismatch(DriveEndpoint::kChild);
  if (slot->frames != frames) return fail(K::kFramesOwnerMismatch, drive.id);
  if (slot->dynamics != dynamics) return fail(K::kDynamicsOwnerMismatch, drive.id);
  return true;
}

bool drive_lists_cover_pool(const SimulationDrivePool& pool) {
  std::vector<uint8_t> visited(pool.slots.size(), 0);
  const auto any = [](const DriveSlot&, uint32_t) { return true; };
  const uint64_t total = uint64_t{pool.counts[0]} + pool.counts[1];
  return total == pool.slots.size() &&
         bodies::check_all_rings(pool.anchors, pool.slots, pool.counts, std::span<uint8_t>(visited),
                                 any);
}

void link_drive_to_tail(SimulationDrivePool& pool, DriveLink link, uint32_t list) {
  rings(pool).append(slot_of_link(link), list);
}

void unlink_drive(SimulationDrivePool& pool, DriveLink link) {
  rings(pool).unlink(slot_of_link(link));
}

}  // namespace tarvo2::core::physics::solver::drives
