#include "lib/tarvo2-core/src/physics/collision/collision_query_batches.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using BatchResult = base::Result<void, CollisionBatchError>;
using LeaseResult = base::Result<void, CollisionLeaseError>;

CollisionBatchError batch_error(CollisionBatchError::Kind kind) {
  CollisionBatchError e;
  e.kind = kind;
  return e;
}

CollisionExecutionError execution_error(CollisionExecutionError::Kind kind,
                                        const CollisionBatchError& batch = {}) {
  CollisionExecutionError e;
  e.kind = kind;
  e.batch = batch;
  return e;
}

CollisionBatchError state_error(CollisionBatchState actual) {
  CollisionBatchError e = batch_error(CollisionBatchError::Kind::kState);
  e.state = actual;
  return e;
}

CollisionBatchError family_error(CollisionBatchError::Kind kind, CollisionTestFamily family) {
  CollisionBatchError e{kind};
  e.family = family;
  return e;
}

CollisionBatchError index_error(std::uint32_t index, std::uint32_t count) {
  CollisionBatchError e = batch_error(CollisionBatchError::Kind::kTestIndex);
  e.index = index;
  e.count = count;
  return e;
}

CollisionBatchError incomplete_error(const CollisionSlotHandle& h, std::uint32_t test) {
  CollisionBatchError e = batch_error(CollisionBatchError::Kind::kIncomplete);
  e.family = h.family;
  e.slot = h.slot_index;
  e.test = test;
  return e;
}

CollisionLeaseError lease_error(CollisionLeaseError::Kind kind) {
  CollisionLeaseError e;
  e.kind = kind;
  return e;
}

CollisionLeaseError wrap(CollisionChild child, const CollisionBatchError& source) {
  return {CollisionLeaseError::Kind::kBatch, child, source};
}

CollisionQueryChild& child_of(CollisionQueryWorld& world, const CollisionSlotHandle& h) {
  // Any byte past Dmo names the vehicle child.
  const auto c = static_cast<std::uint8_t>(h.child);
  return world.children[c == 0 ? 0 : c == 1 ? 1 : 2];
}

bool incomplete(const CollisionBatchSlot& slot) {
  return slot.test_count != 0 && slot.running_test.has_value();
}

// Frees a slot without the checks of a release: the failure paths use it so
// that nothing they claimed stays leased.
void free_slot(CollisionBatchSlot& slot) {
  slot.state = CollisionBatchState::kIdle;
  slot.running_test.reset();
  slot.lease_token.reset();
}

void abandon_handles(CollisionQueryWorld& world, std::span<const CollisionSlotHandle> handles) {
  for (const CollisionSlotHandle& h : handles) {
    CollisionQueryChild& child = child_of(world, h);
    if (child.token != h.child_token) continue;
    CollisionBatchSlot& slot = child.slots[static_cast<std::size_t>(h.family)][h.slot_index];
    if (slot.lease_token == h.lease_token) free_slot(slot);
  }
}

void abandon_lease(CollisionQueryWorld& world, CollisionQueryLease& lease) {
  if (lease.world_token != world.token || lease.released) return;
  abandon_handles(world, lease.handles);
  lease.released = true;
}

base::Result<CollisionQueryLease, CollisionLeaseError> create_named_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags, CollisionTestFamily family, bool owner_first) {
  if (owner_first) {
    if (auto r = check_dmo_owner(world, owner); !r) return base::Err(r.error());
  }
  if (flags == 0) return base::Err(lease_error(CollisionLeaseError::Kind::kZeroFlags));
  if (!owner_first) {
    if (auto r = check_dmo_owner(world, owner); !r) return base::Err(r.error());
  }
  CollisionQueryLease lease;
  lease.handles.reserve(3);
  const std::uint32_t children = world.vehicle_mode == 3 ? 3 : 2;
  for (std::uint32_t c = 0; c < children; ++c) {
    if ((flags & (1u << c)) == 0) continue;
    const auto which = static_cast<CollisionChild>(c);
    auto handle = claim_collision_slot(world.children[c], which, family, label);
    if (!handle) {
      abandon_handles(world, lease.handles);
      return base::Err(wrap(which, handle.error()));
    }
    lease.handles.push_back(std::move(*handle));
  }
  lease.world_token = world.token;
  return lease;
}

// Resolve, then the family and the Idle state a reader needs.
base::Result<CollisionBatchSlot*, CollisionBatchError> resolve_for_read(
    CollisionQueryChild& child, const CollisionSlotHandle& h, CollisionTestFamily family) {
  auto slot = resolve_collision_slot(child, h);
  if (!slot) return slot;
  if (h.family != family) {
    return base::Err(family_error(CollisionBatchError::Kind::kWrongFamily, h.family));
  }
  if ((*slot)->state != CollisionBatchState::kIdle) return base::Err(state_error((*slot)->state));
  return slot;
}

// Reserves record `count` of `records` for a new test: reused in place when
// an earlier batch left one there.
template <typename Record>
Record& next_record(std::vector<Record>& records, std::uint32_t n) {
  if (records.size() == n) return records.emplace_back();
  return records[n];
}

// The common part of every push: checks, then the slot's next record index.
base::Result<std::optional<std::uint32_t>, CollisionBatchError> open_push(
    CollisionQueryChild& child, const CollisionSlotHandle& h, CollisionTestFamily family,
    bool refused) {
  auto slot = resolve_collision_slot(child, h);
  if (!slot) return base::Err(slot.error());
  if (h.family != family) {
    return base::Err(family_error(CollisionBatchError::Kind::kWrongFamily, h.family));
  }
  if (refused) return base::Err(batch_error(CollisionBatchError::Kind::kInvalidTrajectory));
  CollisionBatchSlot& s = **slot;
  if (s.test_count == s.test_capacity) return std::optional<std::uint32_t>{};
  if (s.state != CollisionBatchState::kAddTests) return base::Err(state_error(s.state));
  return std::optional<std::uint32_t>{s.test_count++};
}

template <typename Push>
base::Result<bool, CollisionLeaseError> push_each(CollisionQueryWorld& world,
                                                  CollisionQueryLease& lease, Push push) {
  if (auto r = check_collision_lease(world, lease); !r) return base::Err(r.error());
  bool all = true;
  for (const CollisionSlotHandle& h : lease.handles) {
    auto queued = push(child_of(world, h), h);
    if (!queued) return base::Err(wrap(h.child, queued.error()));
    all = all && *queued;
  }
  return all;
}

bool nan3(const math::NativeVector& v) {
  return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

template <typename Sweep>
base::Result<void, CollisionExecutionError> run_line_tests(CollisionQueryChild& child,
                                                           const CollisionSlotHandle& h,
                                                           Sweep sweep) {
  auto resolved = resolve_collision_slot(child, h);
  if (!resolved) return base::Err(execution_error(CollisionExecutionError::Kind::kBatch, resolved.error()));
  CollisionBatchSlot& slot = **resolved;
  if (slot.state != CollisionBatchState::kAddTests) {
    return base::Err(
        execution_error(CollisionExecutionError::Kind::kBatch, state_error(slot.state)));
  }
  slot.state = CollisionBatchState::kRunning;
  if (h.family != CollisionTestFamily::kLine) {
    if (slot.test_count == 0) return base::Ok();
    slot.running_test = 0;
    CollisionExecutionError e = execution_error(CollisionExecutionError::Kind::kUnsupported);
    e.family = h.family;
    return base::Err(std::move(e));
  }
  for (std::uint32_t j = 0; j < slot.test_count; ++j) {
    slot.running_test = j;
    LineTestRecord& record = slot.line_records[j];
    LineHit hit = fresh_line_hit();
    if (auto r = sweep(record.test, hit); !r) {
      CollisionExecutionError e = execution_error(CollisionExecutionError::Kind::kLine);
      e.test = j;
      e.line = r.error();
      return base::Err(std::move(e));
    }
    record.result = std::move(hit);
  }
  slot.running_test.reset();
  return base::Ok();
}

base::Result<void, CollisionLeaseExecutionError> lease_failure(const CollisionLeaseError& e) {
  return base::Err(CollisionLeaseExecutionError{e});
}

}  // namespace

// --- text forms ---

const char* collision_child_name(CollisionChild child) {
  static constexpr const char* kNames[] = {"Ground", "Dmo", "Vehicle"};
  const auto c = static_cast<std::uint8_t>(child);
  return kNames[c < 2 ? c : 2];
}

const char* collision_family_name(CollisionTestFamily family) {
  static constexpr const char* kNames[] = {"Line", "Box", "Trajectory", "StepSelector"};
  return kNames[static_cast<std::uint8_t>(family) & 3];
}

const char* collision_state_name(CollisionBatchState state) {
  static constexpr const char* kNames[] = {"Idle", "AddTests", "Running"};
  const auto s = static_cast<std::uint8_t>(state);
  return s < 3 ? kNames[s] : "Running";
}

std::string CollisionBatchError::debug_form() const {
  using K = Kind;
  switch (kind) {
    case K::kWrongOwner: return "WrongOwner";
    case K::kExpiredLease: return "ExpiredLease";
    case K::kExhausted: return fmt::format("Exhausted {{ family: {} }}", collision_family_name(family));
    case K::kWrongFamily: return fmt::format("WrongFamily {{ actual: {} }}", collision_family_name(family));
    case K::kState: return fmt::format("State {{ actual: {} }}", collision_state_name(state));
    case K::kTestIndex: return fmt::format("TestIndex {{ index: {}, count: {} }}", index, count);
    case K::kIncomplete:
      return fmt::format("Incomplete {{ family: {}, slot: {}, test: {} }}",
                         collision_family_name(family), slot, test);
    case K::kInvalidTrajectory: return "InvalidTrajectory";
  }
  return "WrongOwner";
}

std::string CollisionLeaseError::debug_form() const {
  switch (kind) {
    case Kind::kZeroFlags: return "ZeroFlags";
    case Kind::kForeignLease: return "ForeignLease";
    case Kind::kReleasedLease: return "ReleasedLease";
    case Kind::kForeignDmoOwner: return "ForeignDmoOwner";
    case Kind::kBatch:
      return fmt::format("Batch {{ child: {}, source: {} }}", collision_child_name(child),
                         source.debug_form());
  }
  return "ZeroFlags";
}

std::string CollisionExecutionError::debug_form() const {
  switch (kind) {
    case Kind::kBatch: return fmt::format("Batch({})", batch.debug_form());
    case Kind::kLine:
      return fmt::format("Line {{ test: {}, source: {} }}", test,
                         line ? line->debug_form() : std::string("None"));
    case Kind::kUnsupported:
      return fmt::format("Unsupported {{ family: {} }}", collision_family_name(family));
  }
  return "Batch";
}

std::string CollisionLeaseExecutionError::debug_form() const {
  if (const auto* lease = std::get_if<CollisionLeaseError>(&error)) return lease->debug_form();
  const auto& e = std::get<Execution>(error);
  return fmt::format("Execution {{ child: {}, source: {} }}", collision_child_name(e.child),
                     e.source.debug_form());
}

// --- world ---

CollisionQueryChild build_collision_query_child(const CollisionChildConfig& config) {
  CollisionQueryChild child;
  for (std::size_t f = 0; f < 4; ++f) {
    CollisionBatchSlot slot;
    slot.test_capacity = config[f].test_capacity;
    child.slots[f].assign(config[f].slot_count, slot);
  }
  child.token = std::make_shared<CollisionChildToken>();
  return child;
}

DmoCollisionOwner build_dmo_collision_owner(std::array<std::uint64_t, 2> identity,
                                            std::size_t capacity) {
  DmoCollisionOwner owner;
  owner.bodies.reserve(capacity);
  owner.identity = identity;
  return owner;
}

base::Result<CollisionQueryWorld, CollisionWorldBuildError> construct_collision_query_world(
    const DmoCollisionOwner& owner, std::uint32_t vehicle_mode, CollisionQueryConfig config) {
  if (vehicle_mode != 1 && vehicle_mode != 3) return base::Err(CollisionWorldBuildError::kVehicleMode);
  if (config.refuse) return base::Err(CollisionWorldBuildError::kRefused);
  constexpr auto kTrajectory = static_cast<std::size_t>(CollisionTestFamily::kTrajectory);
  constexpr auto kStep = static_cast<std::size_t>(CollisionTestFamily::kStepSelector);
  config.children[0][kTrajectory].test_capacity = 1;
  config.children[0][kStep] = {18, 1};
  config.children[1][kStep].test_capacity = 1;
  config.children[2][kStep].test_capacity = 1;
  CollisionQueryWorld world;
  for (std::size_t c = 0; c < 3; ++c) world.children[c] = build_collision_query_child(config.children[c]);
  world.vehicle_bodies = build_dmo_collision_owner(owner.identity, 24);
  world.token = std::make_shared<CollisionWorldToken>();
  world.dmo_owner_token = owner.token;
  world.dmo_owner_identity = owner.identity;
  world.vehicle_mode = vehicle_mode;
  return world;
}

std::size_t leased_slot_count(const CollisionQueryWorld& world) {
  std::size_t n = 0;
  for (const auto& child : world.children) {
    for (const auto& list : child.slots) {
      for (const auto& slot : list) n += slot.lease_token ? 1 : 0;
    }
  }
  return n;
}

// --- leases ---

base::Result<CollisionSlotHandle, CollisionBatchError> claim_collision_slot(
    CollisionQueryChild& child, CollisionChild which, CollisionTestFamily family,
    const std::string& label) {
  auto& list = child.slots[static_cast<std::size_t>(family)];
  for (std::size_t i = 0; i < list.size(); ++i) {
    CollisionBatchSlot& slot = list[i];
    if (slot.lease_token) continue;
    slot.lease_token = std::make_shared<CollisionLeaseToken>();
    slot.owner_label = label;
    return CollisionSlotHandle{child.token, slot.lease_token, i, family, which};
  }
  return base::Err(family_error(CollisionBatchError::Kind::kExhausted, family));
}

base::Result<CollisionQueryLease, CollisionLeaseError> create_named_world_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags) {
  return create_named_query(world, owner, label, flags, CollisionTestFamily::kLine, false);
}

base::Result<CollisionQueryLease, CollisionLeaseError> create_named_trajectory_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags) {
  return create_named_query(world, owner, label, flags, CollisionTestFamily::kTrajectory, false);
}

base::Result<CollisionQueryLease, CollisionLeaseError> create_named_step_selector_query(
    CollisionQueryWorld& world, const DmoCollisionOwner& owner, const std::string& label,
    std::uint32_t flags) {
  return create_named_query(world, owner, label, flags, CollisionTestFamily::kStepSelector, true);
}

LeaseResult check_collision_lease(const CollisionQueryWorld& world,
                                  const CollisionQueryLease& lease) {
  if (lease.world_token != world.token) return base::Err(lease_error(CollisionLeaseError::Kind::kForeignLease));
  if (lease.released) return base::Err(lease_error(CollisionLeaseError::Kind::kReleasedLease));
  return base::Ok();
}

LeaseResult check_dmo_owner(const CollisionQueryWorld& world, const DmoCollisionOwner& owner) {
  if (owner.token != world.dmo_owner_token || owner.identity != world.dmo_owner_identity) {
    return base::Err(lease_error(CollisionLeaseError::Kind::kForeignDmoOwner));
  }
  return base::Ok();
}

base::Result<CollisionBatchSlot*, CollisionBatchError> resolve_collision_slot(
    CollisionQueryChild& child, const CollisionSlotHandle& handle) {
  if (handle.child_token != child.token) return base::Err(batch_error(CollisionBatchError::Kind::kWrongOwner));
  auto& list = child.slots[static_cast<std::size_t>(handle.family) & 3];
  if (handle.slot_index >= list.size()) base::panic("collision slot handle beyond its child's slot list");
  CollisionBatchSlot& slot = list[handle.slot_index];
  if (!slot.lease_token || slot.lease_token != handle.lease_token) {
    return base::Err(batch_error(CollisionBatchError::Kind::kExpiredLease));
  }
  return &slot;
}

LeaseResult release_collision_query_lease(CollisionQueryWorld& world, CollisionQueryLease& lease) {
  if (auto r = check_collision_lease(world, lease); !r) return r;
  for (const CollisionSlotHandle& h : lease.handles) {
    auto slot = resolve_collision_slot(child_of(world, h), h);
    if (!slot) return base::Err(wrap(h.child, slot.error()));
    if (incomplete(**slot)) return base::Err(wrap(h.child, incomplete_error(h, *(*slot)->running_test)));
    (*slot)->state = CollisionBatchState::kIdle;
    (*slot)->lease_token.reset();
  }
  lease.released = true;
  return base::Ok();
}

// --- batches ---

LeaseResult begin_collision_tests(CollisionQueryWorld& world, CollisionQueryLease& lease) {
  if (auto r = check_collision_lease(world, lease); !r) return r;
  for (const CollisionSlotHandle& h : lease.handles) {
    auto slot = resolve_collision_slot(child_of(world, h), h);
    if (!slot) return base::Err(wrap(h.child, slot.error()));
    CollisionBatchSlot& s = **slot;
    if (s.state != CollisionBatchState::kIdle) return base::Err(wrap(h.child, state_error(s.state)));
    s.state = CollisionBatchState::kAddTests;
    s.test_count = 0;
    s.running_test.reset();
  }
  return base::Ok();
}

LeaseResult finish_collision_tests(CollisionQueryWorld& world, CollisionQueryLease& lease) {
  if (auto r = check_collision_lease(world, lease); !r) return r;
  for (const CollisionSlotHandle& h : lease.handles) {
    auto slot = resolve_collision_slot(child_of(world, h), h);
    if (!slot) return base::Err(wrap(h.child, slot.error()));
    CollisionBatchSlot& s = **slot;
    if (s.state == CollisionBatchState::kAddTests) return base::Err(wrap(h.child, state_error(s.state)));
    if (incomplete(s)) return base::Err(wrap(h.child, incomplete_error(h, *s.running_test)));
    s.state = CollisionBatchState::kIdle;
  }
  return base::Ok();
}

base::Result<bool, CollisionBatchError> push_line_query(CollisionQueryChild& child,
                                                        const CollisionSlotHandle& handle,
                                                        const LineTest& test) {
  auto at = open_push(child, handle, CollisionTestFamily::kLine, false);
  if (!at) return base::Err(at.error());
  if (!*at) return false;
  CollisionBatchSlot& slot = child.slots[static_cast<std::size_t>(handle.family)][handle.slot_index];
  next_record(slot.line_records, **at) = LineTestRecord{fresh_line_hit(), test};
  return true;
}

base::Result<bool, CollisionBatchError> push_trajectory_query(CollisionQueryChild& child,
                                                              const CollisionSlotHandle& handle,
                                                              const TrajectoryTest& test) {
  const bool refused = std::visit(
      [](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, SegmentTrajectory>) return nan3(t.start) || nan3(t.displacement);
        else return nan3(t.position) || nan3(t.velocity) || nan3(t.gravity);
      },
      test);
  auto at = open_push(child, handle, CollisionTestFamily::kTrajectory, refused);
  if (!at) return base::Err(at.error());
  if (!*at) return false;
  CollisionBatchSlot& slot = child.slots[static_cast<std::size_t>(handle.family)][handle.slot_index];
  next_record(slot.trajectory_records, **at) = TrajectoryTestRecord{trajectory_no_hit(), test};
  return true;
}

base::Result<bool, CollisionLeaseError> push_collision_line_test(CollisionQueryWorld& world,
                                                                 CollisionQueryLease& lease,
                                                                 const LineTest& test) {
  return push_each(world, lease, [&](CollisionQueryChild& child, const CollisionSlotHandle& h) {
    return push_line_query(child, h, test);
  });
}

base::Result<bool, CollisionLeaseError> push_collision_trajectory_test(
    CollisionQueryWorld& world, CollisionQueryLease& lease, const TrajectoryTest& test) {
  return push_each(world, lease, [&](CollisionQueryChild& child, const CollisionSlotHandle& h) {
    return push_trajectory_query(child, h, test);
  });
}

base::Result<void, CollisionExecutionError> run_ground_line_tests(
    CollisionQueryChild& child, const CollisionSlotHandle& handle,
    std::span<const StaticGroundSlot> ground, std::uint64_t base_index) {
  return run_line_tests(child, handle, [&](const LineTest& line, LineHit& hit) {
    return run_static_mesh_line_batch(ground, base_index, line, hit);
  });
}

base::Result<void, CollisionExecutionError> run_dynamic_line_tests(
    CollisionQueryChild& child, const CollisionSlotHandle& handle,
    std::span<const CollisionObjectInstance> bodies, std::uint64_t base_index) {
  return run_line_tests(child, handle, [&](const LineTest& line, LineHit& hit) {
    return run_mesh_line_batch(bodies, base_index, line, hit);
  });
}

base::Result<void, CollisionLeaseExecutionError> execute_collision_lease(
    CollisionQueryWorld& world, CollisionQueryLease& lease,
    std::span<const StaticGroundSlot> ground, const DmoCollisionOwner& owner,
    std::uint64_t base_index) {
  if (auto r = check_collision_lease(world, lease); !r) return lease_failure(r.error());
  if (auto r = check_dmo_owner(world, owner); !r) return lease_failure(r.error());
  for (const CollisionSlotHandle& h : lease.handles) {
    CollisionQueryChild& child = child_of(world, h);
    auto run = h.child == CollisionChild::kGround
                   ? run_ground_line_tests(child, h, ground, base_index)
                   : run_dynamic_line_tests(
                         child, h,
                         h.child == CollisionChild::kDmo ? owner.bodies : world.vehicle_bodies.bodies,
                         base_index);
    if (!run) {
      return base::Err(CollisionLeaseExecutionError{
          CollisionLeaseExecutionError::Execution{h.child, std::move(run).error()}});
    }
  }
  return base::Ok();
}

base::Result<std::optional<LineHit>, CollisionLeaseError> nearest_collision_line_hit(
    CollisionQueryWorld& world, const CollisionQueryLease& lease, std::uint32_t index) {
  if (auto r = check_collision_lease(world, lease); !r) return base::Err(r.error());
  const bool single = lease.handles.size() == 1;
  const LineHit* kept = nullptr;
  for (const CollisionSlotHandle& h : lease.handles) {
    CollisionQueryChild& child = child_of(world, h);
    if (!single) {
      auto slot = resolve_collision_slot(child, h);
      if (!slot) return base::Err(wrap(h.child, slot.error()));
      if (index >= (*slot)->test_count) continue;
    }
    auto slot = resolve_for_read(child, h, CollisionTestFamily::kLine);
    if (!slot) return base::Err(wrap(h.child, slot.error()));
    if (index >= (*slot)->test_count) return base::Err(wrap(h.child, index_error(index, (*slot)->test_count)));
    const LineHit& hit = (*slot)->line_records[index].result;
    if (hit.hit_count != 0 && (kept == nullptr || kept->parameter > hit.parameter)) kept = &hit;
  }
  if (kept == nullptr) return std::optional<LineHit>{};
  return std::optional<LineHit>{*kept};
}

base::Result<std::optional<TrajectoryNativeResult>, CollisionBatchError> read_trajectory_result(
    CollisionQueryChild& child, const CollisionSlotHandle& handle, std::uint32_t index) {
  auto slot = resolve_for_read(child, handle, CollisionTestFamily::kTrajectory);
  if (!slot) return base::Err(slot.error());
  if (index >= (*slot)->test_count) return base::Err(index_error(index, (*slot)->test_count));
  const TrajectoryTestRecord& record = (*slot)->trajectory_records[index];
  if (!trajectory_record_hit(record)) return std::optional<TrajectoryNativeResult>{};
  return std::optional<TrajectoryNativeResult>{record.result};
}

base::Result<std::optional<TrajectoryNativeResult>, CollisionLeaseError>
nearest_collision_trajectory_hit(CollisionQueryWorld& world, const CollisionQueryLease& lease,
                                 std::uint32_t index) {
  if (auto r = check_collision_lease(world, lease); !r) return base::Err(r.error());
  std::optional<TrajectoryNativeResult> kept;
  for (const CollisionSlotHandle& h : lease.handles) {
    CollisionQueryChild& child = child_of(world, h);
    if (lease.handles.size() > 1) {
      auto slot = resolve_collision_slot(child, h);
      if (!slot) return base::Err(wrap(h.child, slot.error()));
      if (index >= (*slot)->test_count) continue;
    }
    auto hit = read_trajectory_result(child, h, index);
    if (!hit) return base::Err(wrap(h.child, hit.error()));
    if (!*hit) continue;
    bool earlier = !kept.has_value();
    if (!earlier) {
      earlier = true;
      for (std::size_t k = 0; k < 4; ++k) {
        earlier = earlier && (*hit)->collision_time[k] < kept->collision_time[k];
      }
    }
    if (earlier) kept = **hit;
  }
  return kept;
}

base::Result<StepCellGrid, CollisionLeaseError> merge_step_selector_results(
    CollisionQueryWorld& world, const CollisionQueryLease& lease, std::uint32_t index) {
  if (auto r = check_collision_lease(world, lease); !r) return base::Err(r.error());
  if (lease.handles.size() == 1) {
    const CollisionSlotHandle& h = lease.handles[0];
    auto slot = resolve_for_read(child_of(world, h), h, CollisionTestFamily::kStepSelector);
    if (!slot) return base::Err(wrap(h.child, slot.error()));
    if (index >= (*slot)->test_count) return base::Err(wrap(h.child, index_error(index, (*slot)->test_count)));
    return (*slot)->step_records[index].results;
  }
  // A fresh grid per call in place of a shared scratch area, so readers
  // cannot trample each other's merge.
  StepCellGrid grid;
  grid.fill(new_walking_step_result());
  for (std::size_t cell = 0; cell < grid.size(); ++cell) {
    for (const CollisionSlotHandle& h : lease.handles) {
      CollisionQueryChild& child = child_of(world, h);
      auto resolved = resolve_collision_slot(child, h);
      if (!resolved) return base::Err(wrap(h.child, resolved.error()));
      if (index >= (*resolved)->test_count) continue;
      auto slot = resolve_for_read(child, h, CollisionTestFamily::kStepSelector);
      if (!slot) return base::Err(wrap(h.child, slot.error()));
      const WalkingStepResult& candidate = (*slot)->step_records[index].results[cell];
      WalkingStepResult& kept = grid[cell];
      bool valid = true;
      for (const float v : candidate.hit_time) valid = valid && v >= 0.0f;
      if (!valid) continue;
      const auto rank = static_cast<std::uint32_t>(candidate.step_index);
      const auto kept_rank = static_cast<std::uint32_t>(kept.step_index);
      if (rank < kept_rank ||
          (kept_rank <= 4 && kept.step_hit_times[kept_rank] > candidate.step_hit_times[kept_rank])) {
        kept = candidate;
      }
    }
  }
  return grid;
}

base::Result<std::optional<LineHit>, CollisionLeaseExecutionError> run_world_line_query_batch(
    CollisionQueryWorld& world, std::span<const StaticGroundSlot> ground,
    const DmoCollisionOwner& owner, const LineTest& test, const std::string& label,
    std::uint32_t flags, std::uint64_t base_index) {
  using Out = base::Result<std::optional<LineHit>, CollisionLeaseExecutionError>;
  auto created = create_named_world_query(world, owner, label, flags);
  if (!created) return base::Err(CollisionLeaseExecutionError{created.error()});
  CollisionQueryLease& lease = *created;
  // Every failure below frees the lease's slots before it is returned; the
  // error holds copies only, nothing of the lease or its records.
  const auto fail = [&](CollisionLeaseExecutionError e) -> Out {
    abandon_lease(world, lease);
    return base::Err(std::move(e));
  };
  if (auto r = begin_collision_tests(world, lease); !r) return fail({r.error()});
  if (auto r = push_collision_line_test(world, lease, test); !r) return fail({r.error()});
  if (auto r = execute_collision_lease(world, lease, ground, owner, base_index); !r) {
    return fail(std::move(r).error());
  }
  if (auto r = finish_collision_tests(world, lease); !r) return fail({r.error()});
  auto hit = nearest_collision_line_hit(world, lease, 0);
  if (!hit) return fail({hit.error()});
  if (auto r = release_collision_query_lease(world, lease); !r) return fail({r.error()});
  return std::move(*hit);
}

}  // namespace tarvo2::core::physics::collision
