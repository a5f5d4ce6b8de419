#pragma once

// The collision query world: the one store through which every requester of
// collision tests gets batch slots, queues tests, has them run and reads the
// results. Three child worlds (ground, dynamic objects, vehicles) each hold
// fixed lists of slots per test family. A requester leases one slot per
// child it asks for under its owner label; every later operation checks the
// lease against the world and each handle against its slot by counted
// identity tokens (compared by identity, never by value) before touching it.
//
// Cycle of one batch: begin_collision_tests, pushes, the run
// (execute_collision_lease for line tests), finish_collision_tests, any
// number of reads by test index, then the next begin or the release.
//
// A failing path never strands a slot: a lease constructor that fails part
// way frees the slots it claimed, and the one-shot line query frees its
// whole lease whatever failed. Only a requester that drops a live lease
// without releasing it leaks slots (`leased_slot_count` shows them).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_object_sweep.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_test_records.hpp"
#include "lib/tarvo2-core/src/physics/collision/static_ground_pool.hpp"

namespace tarvo2::core::physics::collision {

enum class CollisionChild : std::uint8_t { kGround = 0, kDmo = 1, kVehicle = 2 };
enum class CollisionTestFamily : std::uint8_t { kLine = 0, kBox = 1, kTrajectory = 2, kStepSelector = 3 };
enum class CollisionBatchState : std::uint8_t { kIdle = 0, kAddTests = 1, kRunning = 2 };

const char* collision_child_name(CollisionChild child);
const char* collision_family_name(CollisionTestFamily family);
const char* collision_state_name(CollisionBatchState state);

// Child flags of the lease constructors.
inline constexpr std::uint32_t kQueryGround = 1;
inline constexpr std::uint32_t kQueryDmo = 2;
inline constexpr std::uint32_t kQueryVehicle = 4;  // only in vehicle mode 3
inline constexpr std::uint32_t kQueryAllChildren = 7;

// Identity tokens: carry nothing, compared by address of the shared object.
struct CollisionWorldToken {};
struct CollisionChildToken {};
struct CollisionLeaseToken {};

struct CollisionBatchError {
  enum class Kind : std::uint8_t {
    kWrongOwner,
    kExpiredLease,
    kExhausted,     // family
    kWrongFamily,   // family: the handle's
    kState,         // state
    kTestIndex,     // index, count
    kIncomplete,    // family, slot, test
    kInvalidTrajectory,
  };
  Kind kind = Kind::kWrongOwner;
  CollisionTestFamily family = CollisionTestFamily::kLine;
  CollisionBatchState state = CollisionBatchState::kIdle;
  std::uint64_t slot = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint32_t test = 0;

  std::string debug_form() const;
  bool operator==(const CollisionBatchError&) const = default;
};

struct CollisionLeaseError {
  enum class Kind : std::uint8_t { kZeroFlags, kForeignLease, kReleasedLease, kForeignDmoOwner, kBatch };
  Kind kind = Kind::kZeroFlags;
  CollisionChild child = CollisionChild::kGround;  // kBatch
  CollisionBatchError source;                      // kBatch

  std::string debug_form() const;
  bool operator==(const CollisionLeaseError&) const = default;
};

struct CollisionExecutionError {
  enum class Kind : std::uint8_t { kBatch, kLine, kUnsupported };
  Kind kind = Kind::kBatch;
  CollisionBatchError batch;                       // kBatch
  std::uint32_t test = 0;                          // kLine
  std::optional<LineSweepError> line;              // kLine: a copy, never a view into a record
  CollisionTestFamily family = CollisionTestFamily::kLine;  // kUnsupported

  std::string debug_form() const;
  bool operator==(const CollisionExecutionError&) const = default;
};

// The lease errors, plus a failed run of one child's slot.
struct CollisionLeaseExecutionError {
  struct Execution {
    CollisionChild child = CollisionChild::kGround;
    CollisionExecutionError source;
    bool operator==(const Execution&) const = default;
  };
  std::variant<CollisionLeaseError, Execution> error;

  std::string debug_form() const;
  bool operator==(const CollisionLeaseExecutionError&) const = default;
};

struct CollisionBatchSlot {
  std::vector<LineTestRecord> line_records;
  std::vector<TrajectoryTestRecord> trajectory_records;
  std::vector<WalkingStepRequest> step_records;
  std::optional<std::string> owner_label;    // the last owner's; kept after release
  std::optional<std::uint32_t> running_test;  // set while (or when) a test did not complete
  std::shared_ptr<const CollisionLeaseToken> lease_token;  // none: the slot is free
  std::uint32_t test_capacity = 0;
  std::uint32_t test_count = 0;
  CollisionBatchState state = CollisionBatchState::kIdle;
};

struct CollisionSlotConfig {
  std::uint32_t slot_count = 0;
  std::uint32_t test_capacity = 0;
};

// Per family, in the order of CollisionTestFamily.
using CollisionChildConfig = std::array<CollisionSlotConfig, 4>;

struct CollisionQueryChild {
  std::array<std::vector<CollisionBatchSlot>, 4> slots;  // fixed once built
  std::shared_ptr<const CollisionChildToken> token;
};

CollisionQueryChild build_collision_query_child(const CollisionChildConfig& config);

struct CollisionSlotHandle {
  std::shared_ptr<const CollisionChildToken> child_token;
  std::shared_ptr<const CollisionLeaseToken> lease_token;
  std::uint64_t slot_index = 0;
  CollisionTestFamily family = CollisionTestFamily::kLine;
  CollisionChild child = CollisionChild::kGround;
};

struct CollisionQueryLease {
  std::vector<CollisionSlotHandle> handles;  // in child order
  std::shared_ptr<const CollisionWorldToken> world_token;
  bool released = false;
};

// The simulation's set of dynamic-object collision bodies; the query world
// knows it by its token and the two simulation identity words.
struct DmoCollisionOwner {
  std::vector<CollisionObjectInstance> bodies;
  std::shared_ptr<const CollisionWorldToken> token = std::make_shared<CollisionWorldToken>();
  std::array<std::uint64_t, 2> identity{};
};

DmoCollisionOwner build_dmo_collision_owner(std::array<std::uint64_t, 2> identity,
                                            std::size_t capacity);

struct CollisionQueryConfig {
  std::array<CollisionChildConfig, 3> children{};  // Ground, Dmo, Vehicle
  bool refuse = false;                             // no world is built when set
};

struct CollisionQueryWorld {
  std::array<CollisionQueryChild, 3> children;
  DmoCollisionOwner vehicle_bodies;
  std::shared_ptr<const CollisionWorldToken> token;
  std::shared_ptr<const CollisionWorldToken> dmo_owner_token;
  std::array<std::uint64_t, 2> dmo_owner_identity{};
  std::uint32_t vehicle_mode = 1;

  CollisionQueryChild& child(CollisionChild c) { return children[static_cast<std::size_t>(c)]; }
};

enum class CollisionWorldBuildError : std::uint8_t { kVehicleMode, kRefused };

// The ground child's trajectory and step-selector slots have a test capacity
// of 1 (18 step-selector slots); the other children's step-selector slots
// too.
base::Result<CollisionQueryWorld, CollisionWorldBuildError> construct_collision_query_world(
    const DmoCollisionOwner& owner, std::uint32_t vehicle_mode, CollisionQueryConfig config);

// Slots leased across all children and families.
std::size_t leased_slot_count(const CollisionQueryWorld& world);

// --- leases ---

base::Result<CollisionSlotHandle, CollisionBatchError> claim_collision_slot(
    CollisionQueryChild& child, CollisionChild which, CollisionTestFamily family,
    const std::string& label);

base::Result<CollisionQueryLease, CollisionLeaseError> create_named_world_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags);
base::Result<CollisionQueryLease, CollisionLeaseError> create_named_trajectory_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags);
// Checks the owner before the flags.
base::Result<CollisionQueryLease, CollisionLeaseError> create_named_step_selector_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags);

base::Result<void, CollisionLeaseError> release_collision_query_lease(CollisionQueryWorld& world,
                                                                      CollisionQueryLease& lease);
base::Result<void, CollisionLeaseError> check_collision_lease(const CollisionQueryWorld& world,
                                                              const CollisionQueryLease& lease);
base::Result<void, CollisionLeaseError> check_dmo_owner(const CollisionQueryWorld& world,
                                                        const DmoCollisionOwner& owner);
base::Result<CollisionBatchSlot*, CollisionBatchError> resolve_collision_slot(
    CollisionQueryChild& child, const CollisionSlotHandle& handle);

// --- batches ---

base::Result<void, CollisionLeaseError> begin_collision_tests(CollisionQueryWorld& world,
                                                              CollisionQueryLease& lease);
base::Result<void, CollisionLeaseError> finish_collision_tests(CollisionQueryWorld& world,
                                                               CollisionQueryLease& lease);

// True when queued, false when the slot is full (checked before the state).
base::Result<bool, CollisionBatchError> push_line_query(CollisionQueryChild& child,
                                                        const CollisionSlotHandle& handle,
                                                        const LineTest& test);
// A NaN among the x, y, z of the motion is refused before the capacity.
base::Result<bool, CollisionBatchError> push_trajectory_query(CollisionQueryChild& child,
                                                              const CollisionSlotHandle& handle,
                                                              const TrajectoryTest& test);
// The same test into every slot of the lease: queued only when every slot
// took it.
base::Result<bool, CollisionLeaseError> push_collision_line_test(CollisionQueryWorld& world,
                                                                 CollisionQueryLease& lease,
                                                                 const LineTest& test);
base::Result<bool, CollisionLeaseError> push_collision_trajectory_test(
    CollisionQueryWorld& world, CollisionQueryLease& lease, const TrajectoryTest& test);

// The line runners: `base_index` is handed to the mesh line sweep unchanged.
base::Result<void, CollisionExecutionError> run_ground_line_tests(
    CollisionQueryChild& child, const CollisionSlotHandle& handle,
    std::span<const StaticGroundSlot> ground, std::uint64_t base_index);
base::Result<void, CollisionExecutionError> run_dynamic_line_tests(
    CollisionQueryChild& child, const CollisionSlotHandle& handle,
    std::span<const CollisionObjectInstance> bodies, std::uint64_t base_index);

// Runs every slot of the lease against its child's geometry, in lease order,
// stopping at the first failure.
base::Result<void, CollisionLeaseExecutionError> execute_collision_lease(
    CollisionQueryWorld& world, CollisionQueryLease& lease,
    std::span<const StaticGroundSlot> ground, const DmoCollisionOwner& owner,
    std::uint64_t base_index);

// Nearest hit of test `index` over the lease's slots; equal parameters keep
// the earlier handle's hit.
base::Result<std::optional<LineHit>, CollisionLeaseError> nearest_collision_line_hit(
    CollisionQueryWorld& world, const CollisionQueryLease& lease, std::uint32_t index);
base::Result<std::optional<TrajectoryNativeResult>, CollisionBatchError> read_trajectory_result(
    CollisionQueryChild& child, const CollisionSlotHandle& handle, std::uint32_t index);
base::Result<std::optional<TrajectoryNativeResult>, CollisionLeaseError>
nearest_collision_trajectory_hit(CollisionQueryWorld& world, const CollisionQueryLease& lease,
                                 std::uint32_t index);

using StepCellGrid = std::array<WalkingStepResult, kWalkingStepResultSlots>;
// Best cell per grid position over the lease's slots (5 rows of 4).
base::Result<StepCellGrid, CollisionLeaseError> merge_step_selector_results(
    CollisionQueryWorld& world, const CollisionQueryLease& lease, std::uint32_t index);

// The whole cycle for one line over the children `flags` selects. Whatever
// fails, the lease is released before the error is returned.
base::Result<std::optional<LineHit>, CollisionLeaseExecutionError> run_world_line_query_batch(
    CollisionQueryWorld& world, std::span<const StaticGroundSlot> ground,
    const DmoCollisionOwner& owner, const LineTest& test, const std::string& label,
    std::uint32_t flags, std::uint64_t base_index = 0);

}  // namespace tarvo2::core::physics::collision
