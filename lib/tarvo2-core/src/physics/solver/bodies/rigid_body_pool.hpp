#pragma once

// The rigid-body pool: every rigid body of one simulation world in a fixed
// array of slots. Each slot is Free or holds one Static, Frozen or Active
// body, and the slots of each state form an intrusive circular ring whose
// anchor lives in the pool, so the solver walks the Active bodies without
// scanning the array and membership changes never allocate.
//
// Bodies are reached only through handles carrying the pool's identity, the
// slot number and the slot's occurrence number; every operation checks the
// handle, then the whole ring structure (the check's success is cached until
// the next link change). A body's placement and motion may also have a staged
// replacement (a DynamicUpdate) that the readers prefer.
//
// The pool's fields are changed only through the operations of this area;
// they are visible so the solver phases can walk the rings.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/slot_rings.hpp"

namespace tarvo2::core::physics::solver::bodies {

using SimulationRigidBodyPoolAuthority = uint64_t;
using SimulationRigidBodyId = uint32_t;
using SimulationRigidBodyFrameIdentity = uint64_t;

struct SimulationRigidBodyObservation {
  SimulationRigidBodyPoolAuthority authority = 0;
  SimulationRigidBodyId id = 0;
  uint64_t occurrence = 0;
  bool operator==(const SimulationRigidBodyObservation&) const = default;
};

// Read-only mass data shared by the bodies of one part type.
struct SimulationInertia {
  math::Vec3 inverse_tensor;  // body-space diagonal
  float inverse_mass;
  float spherical;
  float max_velocity;
  float max_omega;
  float linear_drag;
  float angular_drag;
};

struct MutableInertiaValue {
  std::optional<SimulationRigidBodyPoolAuthority> owner;  // the pool it is bound to
  std::optional<float> fourth_lane;                       // present only when the owner retained it
  SimulationInertia inertia;
};

// Mass data that its owner may replace while bodies use it.
using MutableInertia = base::NamedMutex<MutableInertiaValue>;

std::shared_ptr<MutableInertia> make_mutable_inertia(MutableInertiaValue value);

enum class InertiaKind : uint8_t { kShared = 0, kMutable = 1, kNone = 2 };

struct InertiaReference {
  InertiaKind kind = InertiaKind::kNone;
  std::shared_ptr<const SimulationInertia> shared;
  std::shared_ptr<MutableInertia> mutable_record;
};

using RigidBodyLink = SlotLink;

// Ring numbers, also the body states' list numbers.
inline constexpr uint32_t kFreeList = 0;
inline constexpr uint32_t kStaticList = 1;
inline constexpr uint32_t kFrozenList = 2;
inline constexpr uint32_t kActiveList = 3;

// The state word: bits 0-2 the state, bit 3 a flag other code keeps on a body.
inline constexpr uint32_t kStateFree = 0;
inline constexpr uint32_t kStateStatic = 1;
inline constexpr uint32_t kStateFrozen = 2;
inline constexpr uint32_t kStateActive = 4;
inline constexpr uint32_t kStateFlag = 8;
inline constexpr uint32_t kStateMask = 7;

// Kinds given to insert_rigid_body; any other value inserts an Active body.
inline constexpr uint32_t kInsertStatic = 1;
inline constexpr uint32_t kInsertFrozen = 2;

struct RigidBodySlot {
  InertiaReference inertia;
  RigidBodyLink next;      // toward the ring's tail
  RigidBodyLink previous;  // toward the ring's head
  uint64_t occurrence = 0;
  math::Quaternion orientation{0, 0, 0, 1};
  SimulationRigidBodyPoolAuthority authority = 0;
  uint32_t id = 0;
  math::Vec3 position{};
  math::Vec3 linear_velocity{};
  math::Vec3 angular_velocity{};
  std::array<math::Vec3, 3> rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  uint32_t console_word = 0;  // carried for the console record, 0 on insertion
  // xx, xy, xz, zz, yy, yz and the inverse mass in `scalar`.
  math::RotatedInertia inverse_inertia_world{};
  uint32_t state = kStateFree;
  math::Vec3 acceleration{};
  float acceleration_w = 0;
  math::Vec3 accumulated{};  // angular acceleration of the frame
  uint32_t quiet_frames = 0;
  uint8_t list = kFreeList;
};

// The per-body record the solver rows update (primary and secondary linear
// and angular velocity); the pool only owns and zero-fills them.
struct alignas(64) SolverVelocityRecord {
  math::Vector4 primary_linear;
  math::Vector4 secondary_linear;
  math::Vector4 primary_angular;
  math::Vector4 secondary_angular;
};
static_assert(sizeof(SolverVelocityRecord) == 64);

// A staged replacement of one body's placement and motion.
struct DynamicUpdate {
  SimulationRigidBodyObservation handle;
  math::Matrix4 transform;
  math::Quaternion orientation;
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
  math::RotatedInertia inverse_inertia_world;  // inverse mass in `scalar`
};

enum class RigidBodyPoolErrorKind : uint8_t {
  kCapacityExceedsU32 = 0,
  kAllocationFailed = 1,
  kDynamicUpdatePlanAllocationFailed = 2,
  kDynamicUpdatePhaseIdentityExhausted = 3,
  kFrameIdentityExhausted = 4,
  kAuthorityExhausted = 5,
  kOccurrenceExhausted = 6,
  kForeignHandle = 7,
  kSlotOutOfRange = 8,
  kStaleHandle = 9,
  kBodyIsFree = 10,
  kBodyNotFrozen = 11,
  kActiveBodyMissingInertia = 12,
  kInertiaLockPoisoned = 13,
  kInertiaOwnerPoolMismatch = 14,
  kInertiaOwnerMismatch = 15,
  kImmutableInertia = 16,
  kMutableInertiaRequiresSnapshot = 17,
  kPackedInertiaUnavailable = 18,
  kCorruptStructure = 19,
  // Added after the fixed twenty: a transform whose rotation cannot be
  // orthonormalised (zero or parallel axes, non-finite entries) is refused
  // rather than stored as NaN.
  kDegenerateTransform = 20,
  // Also added: an impulse with an infinite or NaN component is refused, so
  // a body of inverse mass 0 never gets 0 * inf = NaN.
  kNonFiniteImpulse = 21,
};

struct RigidBodyPoolError {
  RigidBodyPoolErrorKind kind = RigidBodyPoolErrorKind::kCorruptStructure;
  uint64_t count = 0;  // capacity or Active count
  uint32_t slot = 0;
  uint32_t state = 0;

  std::string message() const;
  bool operator==(const RigidBodyPoolError&) const = default;
};

template <typename T>
using PoolResult = base::Result<T, RigidBodyPoolError>;

struct RigidBodyPool {
  RigidBodyPool() = default;
  RigidBodyPool(const RigidBodyPool&) = delete;
  RigidBodyPool& operator=(const RigidBodyPool&) = delete;
  RigidBodyPool(RigidBodyPool&&) = default;
  RigidBodyPool& operator=(RigidBodyPool&&) = default;

  std::vector<SimulationRigidBodyObservation> published_mode_bodies;
  std::vector<DynamicUpdate> staged_updates;
  std::array<RingAnchor, 4> anchors;
  std::vector<RigidBodySlot> slots;
  std::vector<SolverVelocityRecord> lanes;
  SimulationRigidBodyPoolAuthority authority = 0;
  std::array<uint32_t, 4> counts{};  // Free, Static, Frozen, Active
  uint64_t next_occurrence = 1;
  std::optional<SimulationRigidBodyFrameIdentity> frame = 1;
  uint64_t next_frame = 2;
  uint64_t next_phase = 1;
  mutable bool verified = false;
  math::Vec3 gravity{0, -600, 0};
  uint32_t freeze_frames = 30;
  float time_step = 0;
  float inverse_time_step = 0;
  float solver_scale = 1;
};

PoolResult<RigidBodyPool> new_rigid_body_pool(uint64_t capacity);

SimulationRigidBodyPoolAuthority rigid_body_pool_identity(const RigidBodyPool& pool);

// The ring structure check; its success is cached until the next link change.
PoolResult<void> validate_rigid_body_pool(const RigidBodyPool& pool);

// None when no slot is free. A Static body never gets inertia.
PoolResult<std::optional<SimulationRigidBodyObservation>> insert_rigid_body(
    RigidBodyPool& pool, const math::Matrix4& transform,
    std::shared_ptr<const SimulationInertia> inertia, uint32_t kind);

PoolResult<void> remove_rigid_body(RigidBodyPool& pool, const SimulationRigidBodyObservation& h);

// The handle tests (pool, range, occurrence, free), then the structure check.
PoolResult<SimulationRigidBodyObservation> resolve_rigid_body_handle(
    const RigidBodyPool& pool, const SimulationRigidBodyObservation& h);
PoolResult<void> check_rigid_body_handle(const RigidBodyPool& pool,
                                         const SimulationRigidBodyObservation& h);

PoolResult<uint32_t> rigid_body_state_flags(const RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h);
PoolResult<math::Matrix4> read_rigid_body_transform(const RigidBodyPool& pool,
                                                    const SimulationRigidBodyObservation& h);
PoolResult<void> write_rigid_body_transform(RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h,
                                            const math::Matrix4& transform);
PoolResult<math::Vec3> rigid_body_position(const RigidBodyPool& pool,
                                           const SimulationRigidBodyObservation& h);
PoolResult<math::Vec3> rigid_body_linear_velocity(const RigidBodyPool& pool,
                                                  const SimulationRigidBodyObservation& h);
PoolResult<float> rigid_body_inverse_mass(const RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h);

struct RigidBodyState {
  SimulationRigidBodyObservation handle;
  uint32_t state;
  math::Vec3 position;
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
  std::array<math::Vec3, 3> rotation;
  uint32_t console_word;
  math::Vec3 acceleration;
  float acceleration_w;
  math::Vec3 accumulated;
  uint32_t quiet_frames;
};

struct RigidBodySnapshot {
  SimulationRigidBodyObservation handle;
  math::Quaternion orientation;
  uint32_t state;
  math::Vec3 position;
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
  std::array<math::Vec3, 3> rotation;
  math::Vec3 acceleration;
  math::Vec3 accumulated;
  math::RotatedInertia inverse_inertia_world;  // inverse mass in `scalar`
};

PoolResult<RigidBodyState> read_rigid_body_state(const RigidBodyPool& pool,
                                                 const SimulationRigidBodyObservation& h);
PoolResult<RigidBodySnapshot> read_rigid_body_snapshot(const RigidBodyPool& pool,
                                                       const SimulationRigidBodyObservation& h);
// The snapshot after the handle tests alone (no structure check), for the
// solver phases that have checked the structure already.
PoolResult<RigidBodySnapshot> read_body_solver_snapshot(const RigidBodyPool& pool,
                                                        const SimulationRigidBodyObservation& h);

// What collision needs of a moving body: placement, velocities, world
// inverse inertia and the frame's accelerations (staged values first, the
// accelerations always the slot's). The handle tests only, no structure
// check.
struct RigidBodyMotion {
  math::Vec3 position;
  std::array<math::Vec3, 3> rotation;
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
  math::RotatedInertia inverse_inertia_world;  // inverse mass in `scalar`
  math::Vec3 acceleration;
  math::Vec3 accumulated;  // angular acceleration
};

PoolResult<RigidBodyMotion> read_body_motion(const RigidBodyPool& pool,
                                             const SimulationRigidBodyObservation& h);

struct RigidBodyLinks {
  RigidBodyLink next;
  RigidBodyLink previous;
  SimulationRigidBodyObservation handle;
  bool has_inertia;
};

PoolResult<RigidBodyLinks> rigid_body_links(const RigidBodyPool& pool,
                                            const SimulationRigidBodyObservation& h);

// Binds a mutable inertia record to a non-static body in place of its
// reference; the record's owner decides which pool may change it.
PoolResult<void> retain_rigid_body_mutable_inertia(RigidBodyPool& pool,
                                                   const SimulationRigidBodyObservation& h,
                                                   std::shared_ptr<MutableInertia> record);

// Replaces the inertia inside the body's own mutable record (and its fourth
// lane when one is given and retained). The world tensor is not recomputed.
PoolResult<void> set_rigid_body_mutable_inertia(RigidBodyPool& pool,
                                                const SimulationRigidBodyObservation& h,
                                                const std::shared_ptr<MutableInertia>& record,
                                                const SimulationInertia& inertia,
                                                std::optional<float> fourth_lane);

void set_rigid_body_pool_gravity(RigidBodyPool& pool, const math::Vec3& gravity);

// --- ring operations shared by the activation and island code ---

// The first staged entry for the handle, if any.
const DynamicUpdate* find_staged_update(const RigidBodyPool& pool,
                                        const SimulationRigidBodyObservation& h);
// Unlinks slot `index` from its ring and appends it to ring `list`.
void move_slot_to_list(RigidBodyPool& pool, uint32_t index, uint32_t list);
// The orthonormal rotation of `transform` with its position, or none when
// orthonormalising divides by a zero length or meets a non-finite entry.
std::optional<math::Matrix4> orthonormal_body_placement(const math::Matrix4& transform);
// The normalised orientation of an orthonormal placement.
math::Quaternion body_orientation(const math::Matrix4& orthonormal);
// The world inverse inertia (inverse mass in `scalar`) of a placement.
math::RotatedInertia world_inverse_inertia(const math::Matrix4& orthonormal,
                                           const SimulationInertia& inertia);
// The slot's mass data (inverse tensor and inverse mass), read under the
// lock for a mutable record; none without inertia.
PoolResult<std::optional<SimulationInertia>> read_slot_inertia(const RigidBodyPool& pool,
                                                               uint32_t index);

}  // namespace tarvo2::core::physics::solver::bodies
