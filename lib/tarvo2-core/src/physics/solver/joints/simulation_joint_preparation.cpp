#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_preparation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/constraint_phase_support.hpp"

namespace tarvo2::core::physics::solver::joints {

using bodies::RigidBodySnapshot;
using E = JointPhaseError;
using K = JointPhaseError::Kind;

namespace {

// One admitted joint between the walk and the row pass.
struct JointBinding {
  JointLimits limits;
  JointFrames frames;
  uint8_t island;
  uint64_t active_ordinal;
  RigidBodySnapshot body_a;
  RigidBodySnapshot body_b;
  SimulationJointIdentity joint;
  uint32_t token_a = 0;
  uint32_t token_b = 0;
  uint32_t token_joint = 0;
};

base::ErrValue<E> fail(E e) {
  return base::Err(std::move(e));
}

E error(K kind) {
  E e;
  e.kind = kind;
  return e;
}

E capacity_error(K kind, uint64_t capacity) {
  E e = error(kind);
  e.capacity = capacity;
  return e;
}

E joint_error(K kind, uint64_t active_ordinal, const SimulationJointIdentity& joint) {
  E e = error(kind);
  e.active_ordinal = active_ordinal;
  e.joint = joint;
  return e;
}

bool is_active(const RigidBodySnapshot& s) {
  return (s.state & bodies::kStateActive) != 0;
}

}  // namespace

std::string JointPhaseError::message() const {
  const auto who = [&] {
    return fmt::format("Joint slot {} (active ordinal {})", joint.id, active_ordinal);
  };
  const char* side = endpoint == 0 ? "B" : "A";
  switch (kind) {
    case K::kIslandMapBodyPoolMismatch:
      return "Joint island map belongs to another body pool";
    case K::kIslandMapFrameMismatch:
      return "Joint island map belongs to another frame";
    case K::kValidationAllocationFailed:
      return fmt::format("could not allocate Joint validation scratch for {} slots", capacity);
    case K::kPool:
      return fmt::format("Joint pool: {}", pool.message());
    case K::kStagingAllocationFailed:
      return fmt::format("could not allocate {} Joint bindings", capacity);
    case K::kBody:
      return fmt::format("{} body {}: {}", who(), side, source.message());
    case K::kMissingIslandLabel:
      return fmt::format("{} body {} slot {} has no island label", who(), side, body);
    case K::kIslandLabelOccurrenceMismatch:
      return fmt::format("{} body {} slot {} is labelled for occurrence {}, not {}", who(), side,
                         expected_body.id, mapped_body.occurrence, expected_body.occurrence);
    case K::kInvalidSelectedIsland:
      return fmt::format("{} selects island {} (body A {}, body B {})", who(), selected, raw_body_a,
                         raw_body_b);
    case K::kIslandCountOverflow:
      return fmt::format("Joint island {} count {} overflows", island, count);
    case K::kBindingTokenOverflow:
      return fmt::format("{} {} slot {} cannot form a binding token", who(),
                         token_kind == 0   ? "body A"
                         : token_kind == 1 ? "body B"
                                           : "Joint",
                         slot);
    case K::kDenseOrdinalOverflow:
      return fmt::format("{} dense ordinal {} exceeds u32", who(), ordinal);
    case K::kRecordAllocationFailed:
      return fmt::format("could not allocate {} Joint rows", capacity);
    case K::kIslandAllocationFailed:
      return fmt::format("could not allocate {} entries of Joint island {}", capacity, island);
  }
  return "Joint phase error";
}

base::Result<PreparedJointPhase, JointPhaseError> run_joint_island_phase(
    const SimulationJointPool& pool, const bodies::DynamicUpdatePlan& context,
    const bodies::IslandLabels& labels) {
  const bodies::RigidBodyPool& body_pool = *context.pool;
  if (labels.pool != body_pool.authority) return fail(error(K::kIslandMapBodyPoolMismatch));
  if (labels.frame != context.frame) return fail(error(K::kIslandMapFrameMismatch));

  const uint64_t slot_count = pool.slots.size();
  std::vector<uint8_t> scratch;
  try {
    scratch.assign(slot_count, 0);
  } catch (const std::bad_alloc&) {
    return fail(capacity_error(K::kValidationAllocationFailed, slot_count));
  }
  if (auto valid = validate_joint_pool(pool, scratch); !valid) {
    E e = error(K::kPool);
    e.pool = valid.error();
    return fail(e);
  }

  const uint32_t active_count = pool.counts[kJointActiveList];
  std::vector<JointBinding> bindings;
  try {
    bindings.reserve(active_count);
  } catch (const std::bad_alloc&) {
    return fail(capacity_error(K::kStagingAllocationFailed, active_count));
  }
  std::array<uint64_t, bodies::kIslandCount> counts{};

  JointLink link = pool.anchors[kJointActiveList].head;
  for (uint64_t ordinal = 0; ordinal < active_count; ++ordinal) {
    if (!link.names_slot() || link.slot_index() >= pool.slots.size()) {
      base::panic("validated Active ring contains only Joint nodes");
    }
    const JointSlot& slot = pool.slots[link.slot_index()];
    link = slot.next;
    if (slot.occurrence == 0) base::panic("validated Active Joint has an occurrence");
    if (slot.body_b.occurrence == 0) base::panic("validated Active Joint has body B");
    if (slot.body_a.occurrence == 0) base::panic("validated Active Joint has body A");
    const SimulationJointIdentity joint{slot.occurrence, pool.authority, slot.id};

    if (bodies::is_published_mode_body(body_pool, slot.body_b) ||
        bodies::is_published_mode_body(body_pool, slot.body_a))
      continue;

    // Body B, then body A; endpoint 0 names body B.
    std::array<RigidBodySnapshot, 2> snapshots{};
    const std::array<SimulationRigidBodyObservation, 2> ends{slot.body_b, slot.body_a};
    for (uint8_t endpoint = 0; endpoint < 2; ++endpoint) {
      auto s = bodies::read_body_solver_snapshot(body_pool, ends[endpoint]);
      if (!s) {
        E e = joint_error(K::kBody, ordinal, joint);
        e.endpoint = endpoint;
        e.source = s.error();
        return fail(e);
      }
      snapshots[endpoint] = *s;
    }
    if (!is_active(snapshots[0]) && !is_active(snapshots[1])) continue;

    std::array<uint8_t, 2> raw{};
    for (uint8_t endpoint = 0; endpoint < 2; ++endpoint) {
      const bodies::IslandLabelLookup found = bodies::lookup_island_label(labels, ends[endpoint]);
      using Outcome = bodies::IslandLabelLookup::Outcome;
      if (found.outcome == Outcome::kMissing) {
        E e = joint_error(K::kMissingIslandLabel, ordinal, joint);
        e.endpoint = endpoint;
        e.body = ends[endpoint].id;
        return fail(e);
      }
      if (found.outcome == Outcome::kOccurrenceMismatch) {
        E e = joint_error(K::kIslandLabelOccurrenceMismatch, ordinal, joint);
        e.endpoint = endpoint;
        e.expected_body = ends[endpoint];
        e.mapped_body = found.mapped;
        return fail(e);
      }
      raw[endpoint] = found.label;
    }
    const uint8_t island = bodies::select_constraint_island(raw[0], raw[1]);
    if (island >= bodies::kIslandCount) {
      E e = joint_error(K::kInvalidSelectedIsland, ordinal, joint);
      e.raw_body_b = raw[0];
      e.raw_body_a = raw[1];
      e.selected = island;
      return fail(e);
    }
    if (counts[island] == std::numeric_limits<uint64_t>::max()) {
      E e = error(K::kIslandCountOverflow);
      e.island = island;
      e.count = counts[island];
      return fail(e);
    }
    ++counts[island];

    if (!slot.frames) base::panic("validated Active Joint has frames");
    JointLimits limits{};
    switch (slot.limits_kind) {
      case JointLimitsKind::kImmutable:
        if (!slot.limits) base::panic("validated Active Joint has limits");
        limits = *slot.limits;
        break;
      case JointLimitsKind::kMutable: {
        if (!slot.mutable_limits) base::panic("validated Active Joint has limits");
        auto guard = slot.mutable_limits->lock();
        if (!guard) {
          E e = error(K::kPool);
          e.pool = JointPoolError{JointPoolErrorKind::kLimitsLockPoisoned, 0, slot.id};
          return fail(e);
        }
        limits = (*guard)->limits;
        break;
      }
      case JointLimitsKind::kNone:
        base::panic("validated Active Joint has limits");
    }
    bindings.push_back({limits, *slot.frames, island, ordinal, snapshots[1], snapshots[0], joint});
  }

  // Tokens: slot + 1 must fit 32 bits.
  for (uint64_t position = 0; position < bindings.size(); ++position) {
    JointBinding& b = bindings[position];
    if (position > std::numeric_limits<uint32_t>::max()) {
      E e = joint_error(K::kDenseOrdinalOverflow, b.active_ordinal, b.joint);
      e.ordinal = position;
      return fail(e);
    }
    const std::array<uint32_t, 3> slots{b.body_a.handle.id, b.body_b.handle.id, b.joint.id};
    for (uint8_t kind = 0; kind < 3; ++kind) {
      if (slots[kind] == std::numeric_limits<uint32_t>::max()) {
        E e = joint_error(K::kBindingTokenOverflow, b.active_ordinal, b.joint);
        e.token_kind = kind;
        e.slot = slots[kind];
        return fail(e);
      }
    }
    b.token_a = slots[0] + 1;
    b.token_b = slots[1] + 1;
    b.token_joint = slots[2] + 1;
  }

  PreparedJointPhase phase;
  try {
    phase.rows.reserve(bindings.size());
  } catch (const std::bad_alloc&) {
    return fail(capacity_error(K::kRecordAllocationFailed, bindings.size()));
  }
  for (uint8_t island = 0; island < bodies::kIslandCount; ++island) {
    try {
      phase.islands[island].reserve(counts[island]);
    } catch (const std::exception&) {
      E e = capacity_error(K::kIslandAllocationFailed, counts[island]);
      e.island = island;
      return fail(e);
    }
  }

  for (const JointBinding& b : bindings) {
    if (b.island >= bodies::kIslandCount) base::panic("physical island enumeration is in 0..10");
    JointRowBuild built = build_joint_row(joint_body_record(b.body_a, b.token_a),
                                          joint_body_record(b.body_b, b.token_b), b.frames,
                                          b.limits, context.time_step, b.token_joint);
    set_joint_row_token(built.row, kArmA, b.token_a);
    set_joint_row_token(built.row, kArmB, b.token_b);
    set_joint_row_token(built.row, kLinearAxes, b.token_joint);
    const bool skipped = !joint_row_is_finite(built.row);
    if (skipped || built.guarded_lanes != 0 || built.cone_undefined) {
      phase.guards.push_back({b.joint, built.guarded_lanes, built.cone_undefined, skipped});
    }
    if (skipped) continue;
    const auto ordinal = static_cast<uint32_t>(phase.rows.size());
    phase.rows.push_back(
        {built.row, b.active_ordinal, b.joint, b.body_a.handle, b.body_b.handle, ordinal});
    phase.islands[b.island].push_back({b.joint, b.body_a.handle, b.body_b.handle, ordinal});
  }

  phase.pool = &pool;
  phase.frame = context.frame;
  phase.phase = context.phase;
  phase.joint_pool = pool.authority;
  phase.body_pool = body_pool.authority;
  return phase;
}

}  // namespace tarvo2::core::physics::solver::joints
