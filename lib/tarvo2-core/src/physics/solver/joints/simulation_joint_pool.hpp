#pragma once

// The joint pool: the joints of one simulation world, each tying two rigid
// bodies together through a pair of attachment frames and a set of limits.
// Fixed slots on two intrusive rings (Free and Active, in insertion order);
// handles are generation-checked like the body pool's. Every mutation first
// checks the whole structure, and a corrupt pool is reported, never
// repaired.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/slot_rings.hpp"

namespace tarvo2::core::physics::solver::joints {

using bodies::SimulationRigidBodyObservation;
using SimulationJointPoolAuthority = uint64_t;
using JointLink = bodies::SlotLink;

inline constexpr uint32_t kJointFreeList = 0;
inline constexpr uint32_t kJointActiveList = 1;

// Attachment frames, shared read-only by the joint's slot.
struct JointFrames {
  math::Vector4 rotation_a;  // anchor frame A in body A (unit quaternion)
  math::Vector4 position_a;  // anchor A in body A
  math::Vector4 rotation_b;  // anchor frame B in body B
  math::Vector4 position_b;  // anchor B in body B
  math::Vector4 rotation_c;  // reference frame of the linear limits, in body B
};

struct JointLimits {
  math::Vector4 linear_half_widths;  // L0
  math::Vector4 linear_rates;        // L1, per second
  float angular_rate_limit_0;
  float angular_rate_limit_12;
  uint64_t unused;
  float angular_target;
  float mode_1_value;
  uint32_t angular_limit_kind;
  uint32_t angular_mode;
};
static_assert(sizeof(JointLimits) == 64);

struct MutableJointLimitsValue {
  std::optional<SimulationJointPoolAuthority> owner;  // bound on first insertion
  JointLimits limits;
};

using MutableJointLimits = base::NamedMutex<MutableJointLimitsValue>;

std::shared_ptr<MutableJointLimits> make_mutable_joint_limits(const JointLimits& limits);

enum class JointLimitsKind : uint64_t { kImmutable = 0, kMutable = 1, kNone = 2 };

struct JointSlot {
  JointLimitsKind limits_kind = JointLimitsKind::kNone;
  std::shared_ptr<const JointLimits> limits;
  std::shared_ptr<MutableJointLimits> mutable_limits;
  JointLink next;
  JointLink previous;
  uint64_t occurrence = 0;
  std::shared_ptr<const JointFrames> frames;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
  uint32_t id = 0;
  uint32_t plan_word = 0;
  uint8_t list = kJointFreeList;
};

struct SimulationJointIdentity {
  uint64_t occurrence = 0;
  SimulationJointPoolAuthority authority = 0;
  uint32_t id = 0;
  bool operator==(const SimulationJointIdentity&) const = default;
};

enum class JointPoolErrorKind : uint8_t {
  kCapacityExceedsU32,
  kAllocationFailed,
  kAuthorityExhausted,
  kOccurrenceExhausted,
  kForeignHandle,
  kSlotOutOfRange,
  kStaleHandle,
  kJointIsFree,
  kLimitsLockPoisoned,
  kLimitsOwnerPoolMismatch,
  kLimitsOwnerMismatch,
  kImmutableLimits,
  kMutableLimitsRequireSnapshot,
  kCorruptStructure,
};

struct JointPoolError {
  JointPoolErrorKind kind = JointPoolErrorKind::kCorruptStructure;
  uint64_t capacity = 0;
  uint32_t slot = 0;

  std::string message() const;
  bool operator==(const JointPoolError&) const = default;
};

template <typename T>
using JointResult = base::Result<T, JointPoolError>;

struct SimulationJointPool {
  SimulationJointPool() = default;
  SimulationJointPool(const SimulationJointPool&) = delete;
  SimulationJointPool& operator=(const SimulationJointPool&) = delete;
  SimulationJointPool(SimulationJointPool&&) = default;
  SimulationJointPool& operator=(SimulationJointPool&&) = default;

  std::array<bodies::RingAnchor, 2> anchors;
  std::vector<JointSlot> slots;
  SimulationJointPoolAuthority authority = 0;
  std::array<uint32_t, 2> counts{};  // Free, Active
  uint64_t next_occurrence = 1;
};

JointResult<SimulationJointPool> new_simulation_joint_pool(uint64_t capacity);

// `scratch`: zero-filled, one byte per slot (another length fails).
JointResult<void> validate_joint_pool(const SimulationJointPool& pool, std::span<uint8_t> scratch);
// The same with scratch of its own.
JointResult<void> validate_joint_pool(const SimulationJointPool& pool);

// The handle tests alone (pool, range, occurrence, not free), for callers
// that checked the structure already.
JointResult<const JointSlot*> check_joint_handle(const SimulationJointPool& pool,
                                                 const SimulationJointIdentity& h);

// The first body handle becomes body B, the second body A. None when no slot
// is free.
JointResult<std::optional<SimulationJointIdentity>> insert_joint(
    SimulationJointPool& pool, const SimulationRigidBodyObservation& body_b,
    const SimulationRigidBodyObservation& body_a, std::shared_ptr<const JointFrames> frames,
    std::shared_ptr<const JointLimits> limits);
// Binds the record to this pool; a record bound to another pool fails.
JointResult<std::optional<SimulationJointIdentity>> insert_joint_with_mutable_limits(
    SimulationJointPool& pool, const SimulationRigidBodyObservation& body_b,
    const SimulationRigidBodyObservation& body_a, std::shared_ptr<const JointFrames> frames,
    std::shared_ptr<MutableJointLimits> limits);

JointResult<void> remove_joint(SimulationJointPool& pool, const SimulationJointIdentity& h);

// Copies `limits` into the joint's own mutable record under its lock.
JointResult<void> set_joint_mutable_limits(SimulationJointPool& pool,
                                           const SimulationJointIdentity& h,
                                           const std::shared_ptr<MutableJointLimits>& record,
                                           const JointLimits& limits);

void link_joint_to_tail(SimulationJointPool& pool, JointLink link, uint32_t list);
void unlink_joint(SimulationJointPool& pool, JointLink link);
uint32_t joint_list_count(const SimulationJointPool& pool, uint32_t list);

}  // namespace tarvo2::core::physics::solver::joints
