#pragma once

// The drive pool: soft six-degree-of-freedom constraints that pull a child
// body toward a placement relative to a parent body, for one simulation
// world. Bound at creation to one rigid-body pool, whose bodies alone it
// accepts. Fixed slots on Free and Active rings (Active in the order drives
// were added); generation-checked handles; the structure check's success is
// cached until the rings change.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/slot_rings.hpp"

namespace tarvo2::core::physics::solver::drives {

using bodies::RigidBodyPool;
using bodies::SimulationRigidBodyObservation;
using SimulationDrivePoolAuthority = uint64_t;
using DriveLink = bodies::SlotLink;

inline constexpr uint32_t kDriveFreeList = 0;
inline constexpr uint32_t kDriveActiveList = 1;

struct DriveAttachment {
  math::Vector4 rotation;  // quaternion x, y, z, w
  math::Vector4 position;  // in the body's local space; w spare
};

struct DriveFramesValue {
  DriveAttachment child;
  DriveAttachment parent;
};

// Eight settings of the drive rows.
struct DriveDynamicsValue {
  std::array<uint32_t, 8> words;
};

// Written by the drive's owner under the lock; the solver copies them.
using DriveFrames = base::NamedMutex<DriveFramesValue>;
using DriveDynamics = base::NamedMutex<DriveDynamicsValue>;

std::shared_ptr<DriveFrames> make_drive_frames(const DriveFramesValue& value);
std::shared_ptr<DriveDynamics> make_drive_dynamics(const DriveDynamicsValue& value);

struct DriveSlot {
  DriveLink next;
  DriveLink previous;
  uint64_t occurrence = 0;
  std::shared_ptr<DriveFrames> frames;
  std::shared_ptr<DriveDynamics> dynamics;
  SimulationRigidBodyObservation child;
  SimulationRigidBodyObservation parent;
  uint32_t id = 0;
  uint32_t plan_present = 0;
  uint32_t plan_word = 0;
  uint8_t list = kDriveFreeList;
};

struct SimulationDriveIdentity {
  uint64_t occurrence = 0;  // 0: no drive
  SimulationDrivePoolAuthority authority = 0;
  uint32_t id = 0;
  bool operator==(const SimulationDriveIdentity&) const = default;
};

enum class DriveEndpoint : uint8_t { kParent, kChild };

enum class DrivePoolErrorKind : uint8_t {
  kCapacityExceedsU32,
  kAllocationFailed,
  kAuthorityExhausted,
  kOccurrenceExhausted,
  kForeignHandle,
  kSlotOutOfRange,
  kStaleHandle,
  kDriveIsFree,
  kBodyPoolMismatch,
  kBodyAccess,
  kFramesPoisoned,
  kDynamicsPoisoned,
  kEndpointMismatch,
  kFramesOwnerMismatch,
  kDynamicsOwnerMismatch,
  kCorruptStructure,
};

struct DrivePoolError {
  DrivePoolErrorKind kind = DrivePoolErrorKind::kCorruptStructure;
  uint64_t capacity = 0;
  uint32_t slot = 0;
  std::optional<uint32_t> drive;  // BodyAccess: the drive's slot, if one was given
  DriveEndpoint endpoint = DriveEndpoint::kParent;
  bodies::RigidBodyPoolError source;  // BodyAccess

  std::string message() const;
  bool operator==(const DrivePoolError&) const = default;
};

template <typename T>
using DriveResult = base::Result<T, DrivePoolError>;

struct SimulationDrivePool {
  SimulationDrivePool() = default;
  SimulationDrivePool(const SimulationDrivePool&) = delete;
  SimulationDrivePool& operator=(const SimulationDrivePool&) = delete;
  SimulationDrivePool(SimulationDrivePool&&) = default;
  SimulationDrivePool& operator=(SimulationDrivePool&&) = default;

  std::array<bodies::RingAnchor, 2> anchors;
  std::vector<DriveSlot> slots;
  SimulationDrivePoolAuthority authority = 0;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  std::array<uint32_t, 2> counts{};  // Free, Active
  uint64_t next_occurrence = 1;
  mutable bool verified = false;
};

DriveResult<SimulationDrivePool> new_drive_pool(uint64_t capacity, const RigidBodyPool& body_pool);

DriveResult<void> validate_drive_pool(const SimulationDrivePool& pool);

// None when no slot is free.
DriveResult<std::optional<SimulationDriveIdentity>> add_drive(
    SimulationDrivePool& pool, const RigidBodyPool& body_pool,
    const SimulationRigidBodyObservation& parent, const SimulationRigidBodyObservation& child,
    std::shared_ptr<DriveFrames> frames, std::shared_ptr<DriveDynamics> dynamics);

// The four handle tests (pool, range, occurrence, not free) without the
// structure check.
DriveResult<const DriveSlot*> check_drive_handle(const SimulationDrivePool& pool,
                                                 const SimulationDriveIdentity& h);

DriveResult<void> remove_drive(SimulationDrivePool& pool, const SimulationDriveIdentity& h);

// Whether an owner's record of a drive agrees with the pools: true when a
// drive is given and everything matches (the very same frames and dynamics
// records), false when no drive is given (occurrence 0) and both bodies are
// valid.
DriveResult<bool> verify_drive_binding(const SimulationDrivePool& pool,
                                       const RigidBodyPool& body_pool,
                                       const SimulationDriveIdentity& drive,
                                       const SimulationRigidBodyObservation& parent,
                                       const SimulationRigidBodyObservation& child,
                                       const std::shared_ptr<DriveFrames>& frames,
                                       const std::shared_ptr<DriveDynamics>& dynamics);

// Both rings consistent and covering every slot; slot contents are not
// looked at and the cached check is neither used nor set.
bool drive_lists_cover_pool(const SimulationDrivePool& pool);

void link_drive_to_tail(SimulationDrivePool& pool, DriveLink link, uint32_t list);
void unlink_drive(SimulationDrivePool& pool, DriveLink link);

}  // namespace tarvo2::core::physics::solver::drives
