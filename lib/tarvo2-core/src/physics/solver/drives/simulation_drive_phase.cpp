#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_phase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/constraint_phase_support.hpp"

namespace tarvo2::core::physics::solver::drives {

using bodies::RigidBodySnapshot;
using E = DrivePhaseError;
using K = DrivePhaseError::Kind;
using PK = DrivePlanError::Kind;
using OuterKind = DrivePlansError::Kind;

namespace {

constexpr uint32_t kNoToken = std::numeric_limits<uint32_t>::max();

// One drive copied for the frame.
struct DriveStagedRow {
  DriveFramesValue frames;
  DriveDynamicsValue dynamics;
  RigidBodySnapshot body_a;  // the child
  RigidBodySnapshot body_b;  // the parent
  SimulationDriveIdentity drive;
  float time_step;
  uint32_t plan_word;
  uint8_t island = 0;
};

base::ErrValue<E> fail(E e) {
  return base::Err(std::move(e));
}

E error(K kind) {
  E e;
  e.kind = kind;
  return e;
}

E pool_error(DrivePoolErrorKind kind, uint32_t slot = 0, uint64_t capacity = 0) {
  E e = error(K::kPool);
  e.pool.kind = kind;
  e.pool.slot = slot;
  e.pool.capacity = capacity;
  return e;
}

E drive_error(K kind, uint64_t ordinal, const SimulationDriveIdentity& drive) {
  E e = error(kind);
  e.ordinal = ordinal;
  e.drive = drive;
  return e;
}

bool is_active(const RigidBodySnapshot& s) {
  return (s.state & bodies::kStateActive) != 0;
}

const char* endpoint_name(DriveEndpoint e) {
  return e == DriveEndpoint::kParent ? "Parent" : "Child";
}

const char* token_name(DriveTokenKind k) {
  return k == DriveTokenKind::kBodyA ? "BodyA" : k == DriveTokenKind::kBodyB ? "BodyB" : "Drive";
}

// The island of a staged row, or the error naming why it has none.
base::Result<uint8_t, E> select_island(const bodies::IslandLabels& labels,
                                       const DriveStagedRow& row, uint64_t ordinal) {
  using Outcome = bodies::IslandLabelLookup::Outcome;
  std::array<uint8_t, 2> raw{};
  const std::array<std::pair<DriveEndpoint, const SimulationRigidBodyObservation*>, 2> ends{
      {{DriveEndpoint::kParent, &row.body_b.handle}, {DriveEndpoint::kChild, &row.body_a.handle}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto [endpoint, body] = ends[i];
    const bodies::IslandLabelLookup found = bodies::lookup_island_label(labels, *body);
    if (found.outcome == Outcome::kMissing) {
      E e = drive_error(K::kMissingIslandLabel, ordinal, row.drive);
      e.endpoint = endpoint;
      e.body = body->id;
      return base::Err(e);
    }
    if (found.outcome == Outcome::kOccurrenceMismatch) {
      E e = drive_error(K::kIslandLabelOccurrenceMismatch, ordinal, row.drive);
      e.endpoint = endpoint;
      e.expected_body = *body;
      e.mapped_body = found.mapped;
      return base::Err(e);
    }
    raw[i] = found.label;
  }
  const uint8_t island = bodies::select_constraint_island(raw[0], raw[1]);
  if (island >= bodies::kIslandCount) {
    E e = drive_error(K::kInvalidSelectedIsland, ordinal, row.drive);
    e.raw_body_b = raw[0];
    e.raw_body_a = raw[1];
    e.selected = island;
    return base::Err(e);
  }
  return island;
}

}  // namespace

std::string DrivePhaseError::message() const {
  const auto who = [&] { return fmt::format("Drive slot {} (staged row {})", drive.id, ordinal); };
  switch (kind) {
    case K::kPool:
      return fmt::format("Drive phase: {}", pool.message());
    case K::kIslandMapBodyPoolMismatch:
      return "Drive island map belongs to another body pool";
    case K::kIslandMapFrameMismatch:
      return "Drive island map belongs to another frame";
    case K::kMissingIslandLabel:
      return fmt::format("{} {} body slot {} has no island label", who(), endpoint_name(endpoint),
                         body);
    case K::kIslandLabelOccurrenceMismatch:
      return fmt::format("{} {} body slot {} is labelled for occurrence {}, not {}", who(),
                         endpoint_name(endpoint), expected_body.id, mapped_body.occurrence,
                         expected_body.occurrence);
    case K::kInvalidSelectedIsland:
      return fmt::format("{} selects island {} (parent {}, child {})", who(), selected, raw_body_b,
                         raw_body_a);
    case K::kDenseOrdinalOverflow:
      return fmt::format("Drive dense ordinal {} exceeds u32", ordinal);
    case K::kIslandCountOverflow:
      return fmt::format("Drive island {} count {} overflows", island, count);
    case K::kStagingAllocationFailed:
      return fmt::format("could not allocate {} Drive row inputs", count);
    case K::kRecordAllocationFailed:
      return fmt::format("could not allocate {} Drive rows", count);
    case K::kIslandAllocationFailed:
      return fmt::format("could not allocate {} entries of Drive island {}", count, island);
    case K::kBindingTokenOverflow:
      return fmt::format("Drive slot {} {} slot {} cannot form a binding token", drive.id,
                         token_name(token_kind), slot);
  }
  return "Drive phase error";
}

base::Result<PreparedDrivePhase, DrivePhaseError> run_drive_island_phase(
    const SimulationDrivePool& pool, const bodies::DynamicUpdatePlan& context,
    const bodies::IslandLabels& labels) {
  const bodies::RigidBodyPool& body_pool = *context.pool;
  if (pool.body_pool != body_pool.authority) {
    return fail(pool_error(DrivePoolErrorKind::kBodyPoolMismatch));
  }
  if (labels.pool != body_pool.authority) return fail(error(K::kIslandMapBodyPoolMismatch));
  if (labels.frame != context.frame) return fail(error(K::kIslandMapFrameMismatch));
  if (auto valid = validate_drive_pool(pool); !valid) {
    E e = error(K::kPool);
    e.pool = valid.error();
    return fail(e);
  }

  const uint32_t active_count = pool.counts[kDriveActiveList];
  std::vector<DriveStagedRow> staged;
  try {
    staged.reserve(active_count);
  } catch (const std::bad_alloc&) {
    return fail(pool_error(DrivePoolErrorKind::kAllocationFailed, 0, active_count));
  }

  DriveLink link = pool.anchors[kDriveActiveList].head;
  while (link.names_slot()) {
    if (link.slot_index() >= pool.slots.size()) {
      return fail(pool_error(DrivePoolErrorKind::kCorruptStructure));
    }
    const DriveSlot& slot = pool.slots[link.slot_index()];
    link = slot.next;
    if (slot.parent.occurrence == 0 || slot.child.occurrence == 0) {
      return fail(pool_error(DrivePoolErrorKind::kCorruptStructure));
    }
    const SimulationDriveIdentity drive{slot.occurrence, pool.authority, slot.id};
    std::array<RigidBodySnapshot, 2> snapshots{};  // parent, child
    const std::array<std::pair<DriveEndpoint, SimulationRigidBodyObservation>, 2> ends{
        {{DriveEndpoint::kParent, slot.parent}, {DriveEndpoint::kChild, slot.child}}};
    for (std::size_t i = 0; i < 2; ++i) {
      auto s = bodies::read_body_solver_snapshot(body_pool, ends[i].second);
      if (!s) {
        E e = pool_error(DrivePoolErrorKind::kBodyAccess);
        e.pool.drive = slot.id;
        e.pool.endpoint = ends[i].first;
        e.pool.source = s.error();
        return fail(e);
      }
      snapshots[i] = *s;
    }
    if (!is_active(snapshots[0]) && !is_active(snapshots[1])) continue;

    if (!slot.frames || !slot.dynamics) {
      return fail(pool_error(DrivePoolErrorKind::kCorruptStructure));
    }
    DriveFramesValue frames;
    {
      auto guard = slot.frames->lock();
      if (!guard) return fail(pool_error(DrivePoolErrorKind::kFramesPoisoned, slot.id));
      frames = **guard;
    }
    DriveDynamicsValue dynamics;
    {
      auto guard = slot.dynamics->lock();
      if (!guard) return fail(pool_error(DrivePoolErrorKind::kDynamicsPoisoned, slot.id));
      dynamics = **guard;
    }
    if (slot.occurrence == 0 || slot.plan_present == 0) {
      return fail(pool_error(DrivePoolErrorKind::kCorruptStructure));
    }
    staged.push_back(
        {frames, dynamics, snapshots[1], snapshots[0], drive, context.time_step, slot.plan_word});
  }
  if (!(link == bodies::SlotLink::anchor(kDriveActiveList))) {
    return fail(pool_error(DrivePoolErrorKind::kCorruptStructure));
  }

  // Bodies the native player driver solves itself this frame take no drive.
  std::erase_if(staged, [&](const DriveStagedRow& row) {
    return bodies::is_published_mode_body(body_pool, row.body_a.handle) ||
           bodies::is_published_mode_body(body_pool, row.body_b.handle);
  });

  if (staged.size() > std::numeric_limits<uint32_t>::max()) {
    E e = error(K::kDenseOrdinalOverflow);
    e.ordinal = staged.size();
    return fail(e);
  }
  for (const DriveStagedRow& row : staged) {
    const std::array<std::pair<DriveTokenKind, uint32_t>, 3> slots{
        {{DriveTokenKind::kBodyA, row.body_a.handle.id},
         {DriveTokenKind::kBodyB, row.body_b.handle.id},
         {DriveTokenKind::kDrive, row.drive.id}}};
    for (const auto& [kind, slot] : slots) {
      if (slot >= kNoToken) {
        E e = error(K::kBindingTokenOverflow);
        e.drive = row.drive;
        e.token_kind = kind;
        e.slot = kNoToken;
        return fail(e);
      }
    }
  }

  std::array<uint64_t, bodies::kIslandCount> counts{};
  for (uint64_t ordinal = 0; ordinal < staged.size(); ++ordinal) {
    auto island = select_island(labels, staged[ordinal], ordinal);
    if (!island) return fail(island.error());
    if (counts[*island] == std::numeric_limits<uint64_t>::max()) {
      E e = error(K::kIslandCountOverflow);
      e.island = *island;
      e.count = counts[*island];
      return fail(e);
    }
    ++counts[*island];
    staged[ordinal].island = *island;
  }

  std::vector<DriveRowInput> inputs;
  try {
    inputs.reserve(staged.size());
  } catch (const std::bad_alloc&) {
    E e = error(K::kStagingAllocationFailed);
    e.count = staged.size();
    return fail(e);
  }
  for (const DriveStagedRow& row : staged) {
    inputs.push_back(build_drive_row_input(row.frames, row.dynamics, row.body_a, row.body_b,
                                           row.time_step, row.plan_word, row.body_a.handle.id + 1,
                                           row.body_b.handle.id + 1, row.drive.id + 1));
  }

  PreparedDrivePhase phase;
  try {
    phase.rows.reserve(staged.size());
  } catch (const std::bad_alloc&) {
    E e = error(K::kRecordAllocationFailed);
    e.count = staged.size();
    return fail(e);
  }
  for (uint8_t island = 0; island < bodies::kIslandCount; ++island) {
    try {
      phase.islands[island].reserve(counts[island]);
    } catch (const std::exception&) {
      E e = error(K::kIslandAllocationFailed);
      e.island = island;
      e.count = counts[island];
      return fail(e);
    }
  }

  for (std::size_t i = 0; i < staged.size(); ++i) {
    const DriveStagedRow& s = staged[i];
    DriveRow row = compute_drive_row(inputs[i]);
    row.drive = s.drive;
    row.body_a = s.body_a.handle;
    row.body_b = s.body_b.handle;
    const bool skipped = !drive_row_is_finite(row);
    if (skipped || row.guarded_lanes != 0) {
      phase.guards.push_back({s.drive, row.guarded_lanes, skipped});
    }
    if (skipped) continue;
    if (phase.rows.size() >= kNoToken) {
      base::panic("dense ordinal was checked before every allocation and numeric call");
    }
    const auto ordinal = static_cast<uint32_t>(phase.rows.size());
    phase.rows.push_back(row);
    phase.islands[s.island].push_back({s.drive, s.body_a.handle, s.body_b.handle, ordinal});
  }

  phase.frame = context.frame;
  phase.phase = context.phase;
  phase.drive_pool = pool.authority;
  phase.body_pool = body_pool.authority;
  return phase;
}

std::string DrivePlansError::message() const {
  switch (kind) {
    case OuterKind::kIslandCountOutOfRange:
      return fmt::format("Drive plan island count {} exceeds 10", scheduled_islands);
    case OuterKind::kIsland: {
      std::string detail;
      switch (source.kind) {
        case PK::kDrive:
          detail = source.binding.kind == DriveBindingError::Kind::kEndpointMismatch
                       ? fmt::format("{} endpoint differs", endpoint_name(source.binding.endpoint))
                       : source.binding.source.message();
          break;
        case PK::kIslandOutOfRange:
          detail = fmt::format("island {} out of range", source.island);
          break;
        case PK::kFrameMismatch:
          detail = "prepared for another frame";
          break;
        case PK::kDrivePoolSourceMismatch:
          detail = "prepared from another Drive pool";
          break;
        case PK::kBodyPoolSourceMismatch:
          detail = "prepared from another body pool";
          break;
        case PK::kPhaseMismatch:
          detail = "prepared for another phase";
          break;
        case PK::kTableEntryMismatch:
          detail = fmt::format("entry {} does not match row {}", source.island_ordinal,
                               source.dense_ordinal);
          break;
        case PK::kBindingMismatch:
          detail = fmt::format("{} token {} differs from {}", token_name(source.token_kind),
                               source.actual, source.expected);
          break;
        case PK::kBody:
          detail = source.body.message();
          break;
      }
      return fmt::format("Drive plan island {}: {}", island, detail);
    }
    case OuterKind::kEntryCountOverflow:
      return fmt::format("Drive plan island {} entry count {} + {} overflows", island, accumulated,
                         incoming);
    case OuterKind::kBodySequence:
      return fmt::format("Drive plan: {}", sequence.message());
  }
  return "Drive plan error";
}

base::Result<DriveRfPlan, DrivePlansError> prepare_drive_plans(
    PreparedDrivePhase& phase, uint32_t scheduled_islands, const SimulationDrivePool& pool,
    const bodies::DynamicUpdatePlan& frame) {
  const auto island_failure = [](uint64_t island, DrivePlanError source) {
    DrivePlansError e;
    e.kind = OuterKind::kIsland;
    e.island = island;
    e.source = source;
    return base::Err(e);
  };
  const auto check = [](PK kind) {
    DrivePlanError c;
    c.kind = kind;
    return c;
  };
  if (scheduled_islands > bodies::kIslandCount) {
    DrivePlansError e;
    e.kind = OuterKind::kIslandCountOutOfRange;
    e.scheduled_islands = scheduled_islands;
    return base::Err(e);
  }
  const bodies::RigidBodyPool& body_pool = *frame.pool;
  std::array<DrivePlanRange, bodies::kIslandCount> ranges{};
  uint64_t total = 0;
  if (scheduled_islands > 0) {
    if (phase.frame != frame.frame) return island_failure(0, check(PK::kFrameMismatch));
    if (phase.drive_pool != pool.authority) {
      return island_failure(0, check(PK::kDrivePoolSourceMismatch));
    }
    if (phase.body_pool != body_pool.authority) {
      return island_failure(0, check(PK::kBodyPoolSourceMismatch));
    }
    if (phase.phase != frame.phase) return island_failure(0, check(PK::kPhaseMismatch));
  }
  for (uint32_t island = 0; island < scheduled_islands; ++island) {
    const std::vector<DriveIslandEntry>& list = phase.islands[island];
    for (uint64_t n = 0; n < list.size(); ++n) {
      const DriveIslandEntry& entry = list[n];
      const uint64_t ordinal = entry.dense_ordinal;
      if (ordinal >= phase.rows.size() || !(phase.rows[ordinal].drive == entry.drive) ||
          !(phase.rows[ordinal].body_a == entry.body_a) ||
          !(phase.rows[ordinal].body_b == entry.body_b)) {
        DrivePlanError c = check(PK::kTableEntryMismatch);
        c.island_ordinal = n;
        c.dense_ordinal = ordinal;
        return island_failure(island, c);
      }
      const auto binding_failure = [&](DriveBindingError b) {
        DrivePlanError c = check(PK::kDrive);
        c.island_ordinal = n;
        c.dense_ordinal = ordinal;
        c.binding = b;
        return island_failure(island, c);
      };
      if (pool.body_pool != body_pool.authority) {
        DrivePoolError source;
        source.kind = DrivePoolErrorKind::kBodyPoolMismatch;
        return binding_failure({DriveBindingError::Kind::kPool, n, entry.drive, source, {}});
      }
      if (auto valid = validate_drive_pool(pool); !valid) {
        return binding_failure({DriveBindingError::Kind::kPool, n, entry.drive, valid.error(), {}});
      }
      auto slot = check_drive_handle(pool, entry.drive);
      if (!slot) {
        return binding_failure(
            {DriveBindingError::Kind::kBinding, n, entry.drive, slot.error(), {}});
      }
      const DriveSlot& s = **slot;
      if (s.child.occurrence == 0 || s.parent.occurrence == 0) {
        DrivePoolError source;
        source.kind = DrivePoolErrorKind::kCorruptStructure;
        return binding_failure({DriveBindingError::Kind::kBinding, n, entry.drive, source, {}});
      }
      if (!(s.child == entry.body_a)) {
        return binding_failure({DriveBindingError::Kind::kEndpointMismatch,
                                n,
                                entry.drive,
                                {},
                                DriveEndpoint::kChild});
      }
      if (!(s.parent == entry.body_b)) {
        return binding_failure({DriveBindingError::Kind::kEndpointMismatch,
                                n,
                                entry.drive,
                                {},
                                DriveEndpoint::kParent});
      }
      const DriveRow& row = phase.rows[ordinal];
      const std::array<std::pair<DriveTokenKind, uint64_t>, 3> slots{
          {{DriveTokenKind::kBodyA, entry.body_a.id},
           {DriveTokenKind::kBodyB, entry.body_b.id},
           {DriveTokenKind::kDrive, entry.drive.id}}};
      const std::array<uint32_t, 3> tokens{row.token_a, row.token_b, row.token_drive};
      for (std::size_t k = 0; k < 3; ++k) {
        if (slots[k].second >= kNoToken) {
          base::panic(k == 0   ? "prepared body-A token was checked before island publication"
                      : k == 1 ? "prepared body-B token was checked before island publication"
                               : "prepared Drive token was checked before island publication");
        }
        const auto expected = static_cast<uint32_t>(slots[k].second + 1);
        if (tokens[k] != expected) {
          DrivePlanError c = check(PK::kBindingMismatch);
          c.island_ordinal = n;
          c.dense_ordinal = ordinal;
          c.drive = entry.drive;
          c.token_kind = slots[k].first;
          c.expected = expected;
          c.actual = tokens[k];
          return island_failure(island, c);
        }
      }
    }
    if (list.size() > std::numeric_limits<uint64_t>::max() - total) {
      DrivePlansError e;
      e.kind = OuterKind::kEntryCountOverflow;
      e.island = island;
      e.accumulated = total;
      e.incoming = list.size();
      return base::Err(e);
    }
    ranges[island] = {total, total + list.size()};
    total += list.size();
  }
  for (uint32_t island = scheduled_islands; island < bodies::kIslandCount; ++island) {
    ranges[island] = {total, total};
  }

  uint32_t island = 0;
  uint64_t index = 0;
  auto next = [&]() -> std::optional<bodies::BodySequenceItem> {
    while (island < scheduled_islands && index >= phase.islands[island].size()) {
      ++island;
      index = 0;
    }
    if (island >= scheduled_islands) return std::nullopt;
    const DriveIslandEntry& entry = phase.islands[island][index++];
    return bodies::BodySequenceItem{entry.dense_ordinal, entry.body_a, entry.body_b};
  };
  auto entries = bodies::bind_body_sequence(body_pool, total, phase.rows.size(), next);
  if (!entries) {
    DrivePlansError e;
    e.kind = OuterKind::kBodySequence;
    e.sequence = entries.error();
    return base::Err(e);
  }
  DriveRfPlan plan;
  plan.entries = std::move(entries).value();
  plan.phase = phase.phase;
  plan.rows = &phase.rows;
  plan.ranges = ranges;
  plan.scheduled_islands = scheduled_islands;
  return plan;
}

void check_drive_serial_plan(const DriveRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame) {
  if (island >= plan.scheduled_islands || island >= bodies::kIslandCount) {
    base::panic("Drive serial-plan island must have been scheduled");
  }
  if (plan.phase != frame.phase) {
    base::panic("prepared RF plan must remain paired with its exact phase");
  }
  const DrivePlanRange range = plan.ranges[island];
  if (!(range.start <= range.end && range.end <= plan.entries.size())) {
    base::panic("prepared RF plan range must remain within its exact entry sequence");
  }
}

void run_drive_serial_plan(DriveRfPlan& plan, uint32_t island,
                           const bodies::DynamicUpdatePlan& frame,
                           std::span<bodies::SolverVelocityRecord> records) {
  check_drive_serial_plan(plan, island, frame);
  const DrivePlanRange range = plan.ranges[island];
  std::vector<DriveRow>& rows = *plan.rows;
  for (uint64_t i = range.start; i < range.end; ++i) {
    const bodies::SolverPlanEntry& entry = plan.entries[i];
    if (entry.slot_a >= records.size() || entry.slot_b >= records.size() ||
        entry.row >= rows.size()) {
      base::panic("prepared RF plan entry lies within its records and rows");
    }
    DriveRow row = rows[entry.row];
    bodies::SolverVelocityRecord a = records[entry.slot_a];
    bodies::SolverVelocityRecord b = records[entry.slot_b];
    solve_drive_row(row, a, b);
    if (!bodies::primary_velocities_finite(a) || !bodies::primary_velocities_finite(b)) {
      ++plan.rejected_updates;
      continue;
    }
    rows[entry.row].accumulated = row.accumulated;
    records[entry.slot_a].primary_linear = a.primary_linear;
    records[entry.slot_a].primary_angular = a.primary_angular;
    records[entry.slot_b].primary_linear = b.primary_linear;
    records[entry.slot_b].primary_angular = b.primary_angular;
  }
}

bodies::IslandSerialPlan drive_serial_plan_hook(DriveSerialPlanBinding& binding) {
  return bodies::serial_plan_hook<&check_drive_serial_plan, &run_drive_serial_plan>(binding);
}

}  // namespace tarvo2::core::physics::solver::drives
