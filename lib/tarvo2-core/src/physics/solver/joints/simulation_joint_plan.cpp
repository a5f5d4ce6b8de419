#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_plan.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/constraint_phase_support.hpp"

namespace tarvo2::core::physics::solver::joints {

using CK = JointIslandCheckError::Kind;
using PK = JointPlanError::Kind;

namespace {

base::ErrValue<JointPlanError> island_failure(uint64_t island, JointIslandCheckError source) {
  JointPlanError e;
  e.kind = PK::kIsland;
  e.island = island;
  e.source = source;
  return base::Err(e);
}

JointIslandCheckError check(CK kind) {
  JointIslandCheckError c;
  c.kind = kind;
  return c;
}

const char* check_text(CK kind) {
  switch (kind) {
    case CK::kIslandOutOfRange:
      return "island out of range";
    case CK::kFrameMismatch:
      return "prepared for another frame";
    case CK::kJointPoolSourceMismatch:
      return "prepared from another Joint pool";
    case CK::kBodyPoolSourceMismatch:
      return "prepared from another body pool";
    case CK::kPhaseMismatch:
      return "prepared for another phase";
    case CK::kTableEntryMismatch:
      return "entry does not match its row";
    case CK::kJoint:
      return "Joint binding failed";
    case CK::kBindingMismatch:
      return "binding token mismatch";
    case CK::kBody:
      return "body check failed";
  }
  return "check failed";
}

}  // namespace

std::string JointPlanError::message() const {
  switch (kind) {
    case PK::kIsland: {
      std::string detail = check_text(source.kind);
      if (source.kind == CK::kJoint) {
        detail += source.joint_check.kind == JointBindingCheck::Kind::kBinding
                      ? ": " + source.joint_check.source.message()
                      : fmt::format(": endpoint {} differs", source.joint_check.endpoint);
      } else if (source.kind == CK::kBindingMismatch) {
        detail += fmt::format(" (kind {}, expected {}, actual {})", source.token_kind,
                              source.expected, source.actual);
      } else if (source.kind == CK::kBody) {
        detail += ": " + source.body.message();
      }
      return fmt::format("Joint plan island {}: {}", island, detail);
    }
    case PK::kIslandCountOutOfRange:
      return fmt::format("Joint plan island count {} exceeds 10", island_count);
    case PK::kEntryCountOverflow:
      return "Joint plan entry count overflows";
    case PK::kBodySequence:
      return fmt::format("Joint plan: {}", sequence.message());
  }
  return "Joint plan error";
}

base::Result<JointRfPlan, JointPlanError> prepare_joint_plans(
    PreparedJointPhase& phase, uint32_t scheduled_islands, const bodies::DynamicUpdatePlan& frame) {
  if (scheduled_islands > bodies::kIslandCount) {
    JointPlanError e;
    e.kind = PK::kIslandCountOutOfRange;
    e.island_count = scheduled_islands;
    return base::Err(e);
  }
  const bodies::RigidBodyPool& body_pool = *frame.pool;
  const std::vector<PreparedJointRow>& rows = phase.rows;
  std::array<PlanRange, bodies::kIslandCount> ranges{};
  uint64_t total = 0;
  if (scheduled_islands > 0) {
    if (phase.frame != frame.frame) return island_failure(0, check(CK::kFrameMismatch));
    if (phase.pool == nullptr || phase.joint_pool != phase.pool->authority) {
      return island_failure(0, check(CK::kJointPoolSourceMismatch));
    }
    if (phase.body_pool != body_pool.authority) {
      return island_failure(0, check(CK::kBodyPoolSourceMismatch));
    }
    if (phase.phase != frame.phase) return island_failure(0, check(CK::kPhaseMismatch));
  }
  for (uint32_t island = 0; island < scheduled_islands; ++island) {
    const std::vector<JointIslandEntry>& list = phase.islands[island];
    for (uint64_t n = 0; n < list.size(); ++n) {
      const JointIslandEntry& entry = list[n];
      const uint64_t ordinal = entry.row_ordinal;
      if (ordinal >= rows.size() || rows[ordinal].row_ordinal != ordinal ||
          !(rows[ordinal].joint == entry.joint) || !(rows[ordinal].body_a == entry.body_a) ||
          !(rows[ordinal].body_b == entry.body_b)) {
        JointIslandCheckError c = check(CK::kTableEntryMismatch);
        c.island_ordinal = n;
        c.dense_ordinal = ordinal;
        return island_failure(island, c);
      }
      const auto joint_failure = [&](JointBindingCheck binding) {
        JointIslandCheckError c = check(CK::kJoint);
        c.island_ordinal = n;
        c.dense_ordinal = ordinal;
        c.joint_check = binding;
        return island_failure(island, c);
      };
      auto slot = check_joint_handle(*phase.pool, entry.joint);
      if (!slot) {
        return joint_failure({JointBindingCheck::Kind::kBinding, n, entry.joint, slot.error(), 0});
      }
      const JointSlot& s = **slot;
      const JointPoolError corrupt{JointPoolErrorKind::kCorruptStructure, 0, 0};
      if (s.body_b.occurrence == 0) {
        return joint_failure({JointBindingCheck::Kind::kBinding, n, entry.joint, corrupt, 0});
      }
      if (!(s.body_b == entry.body_b)) {
        return joint_failure({JointBindingCheck::Kind::kEndpointMismatch, n, entry.joint, {}, 0});
      }
      if (s.body_a.occurrence == 0) {
        return joint_failure({JointBindingCheck::Kind::kBinding, n, entry.joint, corrupt, 0});
      }
      if (!(s.body_a == entry.body_a)) {
        return joint_failure({JointBindingCheck::Kind::kEndpointMismatch, n, entry.joint, {}, 1});
      }
      const RetailJointJacobian& row = rows[ordinal].jacobian;
      const std::array<uint64_t, 3> slots{entry.body_a.id, entry.body_b.id, entry.joint.id};
      const std::array<std::size_t, 3> words{kArmA, kArmB, kLinearAxes};
      for (uint8_t kind = 0; kind < 3; ++kind) {
        if (slots[kind] >= std::numeric_limits<uint32_t>::max()) {
          base::panic(kind == 0   ? "prepared body-A token remains representable"
                      : kind == 1 ? "prepared body-B token remains representable"
                                  : "prepared Joint token remains representable");
        }
        const auto expected = static_cast<uint32_t>(slots[kind] + 1);
        const uint32_t actual = joint_row_token(row, words[kind]);
        if (expected != actual) {
          JointIslandCheckError c = check(CK::kBindingMismatch);
          c.island_ordinal = n;
          c.dense_ordinal = ordinal;
          c.joint = entry.joint;
          c.token_kind = kind;
          c.expected = expected;
          c.actual = actual;
          return island_failure(island, c);
        }
      }
    }
    if (list.size() > std::numeric_limits<uint64_t>::max() - total) {
      JointPlanError e;
      e.kind = PK::kEntryCountOverflow;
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
    const JointIslandEntry& entry = phase.islands[island][index++];
    return bodies::BodySequenceItem{entry.row_ordinal, entry.body_a, entry.body_b};
  };
  auto entries = bodies::bind_body_sequence(body_pool, total, rows.size(), next);
  if (!entries) {
    JointPlanError e;
    e.kind = PK::kBodySequence;
    e.sequence = entries.error();
    return base::Err(e);
  }

  JointRfPlan plan;
  plan.entries = std::move(entries).value();
  plan.phase = phase.phase;
  plan.rows = &phase.rows;
  plan.ranges = ranges;
  plan.scheduled_islands = scheduled_islands;
  return plan;
}

void check_joint_serial_plan(const JointRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame) {
  if (island >= plan.scheduled_islands) {
    base::panic("Joint serial-plan island must have been scheduled");
  }
  if (plan.phase != frame.phase)
    base::panic("prepared RF plan must remain paired with its exact phase");
  const PlanRange range = plan.ranges[island];
  if (!(range.start <= range.end && range.end <= plan.entries.size())) {
    base::panic("prepared RF plan range must remain within its exact entry sequence");
  }
}

void run_joint_serial_plan(JointRfPlan& plan, uint32_t island,
                           const bodies::DynamicUpdatePlan& frame,
                           std::span<bodies::SolverVelocityRecord> records) {
  check_joint_serial_plan(plan, island, frame);
  const PlanRange range = plan.ranges[island];
  std::vector<PreparedJointRow>& rows = *plan.rows;
  for (uint64_t i = range.start; i < range.end; ++i) {
    const bodies::SolverPlanEntry& entry = plan.entries[i];
    if (entry.slot_a >= records.size() || entry.slot_b >= records.size() ||
        entry.row >= rows.size()) {
      base::panic("prepared RF plan entry lies within its records and rows");
    }
    RetailJointJacobian row = rows[entry.row].jacobian;
    bodies::SolverVelocityRecord a = records[entry.slot_a];
    bodies::SolverVelocityRecord b = records[entry.slot_b];
    solve_joint_row(row, a, b);
    if (!bodies::primary_velocities_finite(a) || !bodies::primary_velocities_finite(b)) {
      ++plan.rejected_updates;
      continue;
    }
    rows[entry.row].jacobian = row;
    records[entry.slot_a].primary_linear = a.primary_linear;
    records[entry.slot_a].primary_angular = a.primary_angular;
    records[entry.slot_b].primary_linear = b.primary_linear;
    records[entry.slot_b].primary_angular = b.primary_angular;
  }
}

bodies::IslandSerialPlan joint_serial_plan_hook(JointSerialPlanBinding& binding) {
  return bodies::serial_plan_hook<&check_joint_serial_plan, &run_joint_serial_plan>(binding);
}

}  // namespace tarvo2::core::physics::solver::joints
