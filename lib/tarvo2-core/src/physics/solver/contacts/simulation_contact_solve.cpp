#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_solve.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using math::Vector4;
using PK = ContactPlanErrorKind;
using Handle = SimulationRigidBodyObservation;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr ContactBinding kBindings[] = {ContactBinding::kTableBodyA, ContactBinding::kTableBodyB,
                                        ContactBinding::kSolverSide0, ContactBinding::kSolverSide1};

ContactPlansError island_error(uint64_t island, const ContactPlanError& source) {
  ContactPlansError e;
  e.kind = ContactPlansError::Kind::kIsland;
  e.island = island;
  e.source = source;
  return e;
}

ContactPlansError sequence_error(const BodySequenceError& source) {
  ContactPlansError e;
  e.kind = ContactPlansError::Kind::kBodySequence;
  e.sequence = source;
  return e;
}

ContactPlanError plan_error(PK kind) {
  ContactPlanError e;
  e.kind = kind;
  return e;
}

// The phase against the manager, the pool and the frame plan.
base::Result<void, ContactPlanError> check_source(const PreparedContactPhase& phase,
                                                  const bodies::DynamicUpdatePlan& plan) {
  const ContactFrame& frame = *phase.frame;
  const bodies::RigidBodyPool& pool = *plan.pool;
  if (phase.manager != frame.manager) return base::Err(plan_error(PK::kSourceManagerMismatch));
  if (phase.body_pool != frame.body_pool || phase.body_pool != pool.authority) {
    return base::Err(plan_error(PK::kSourceBodyPoolMismatch));
  }
  if (phase.frame_identity != frame.frame || phase.frame_identity != plan.frame) {
    return base::Err(plan_error(PK::kSourceFrameMismatch));
  }
  if (phase.phase != plan.phase) return base::Err(plan_error(PK::kSourcePhaseMismatch));
  if (phase.static_body != frame.static_body) {
    return base::Err(plan_error(PK::kSourceStaticBodyMismatch));
  }
  if (auto checked = bodies::check_rigid_body_handle(pool, phase.static_body); !checked) {
    ContactPlanError e = plan_error(PK::kSourceStaticBody);
    e.source = checked.error();
    return base::Err(e);
  }
  return base::Ok{};
}

// One island entry against its row, its contact record and the pool.
base::Result<void, ContactPlanError> check_entry(const PreparedContactPhase& phase,
                                                 const bodies::RigidBodyPool& pool,
                                                 const ContactIslandEntry& entry,
                                                 uint64_t island_ordinal) {
  ContactPlanError e = plan_error(PK::kTableEntryMismatch);
  e.island_ordinal = island_ordinal;
  e.contact = entry.contact;
  const uint32_t ordinal = entry.contact.dense_ordinal;
  if (ordinal >= phase.rows.size() || ordinal >= phase.frame->contacts.size()) {
    return base::Err(e);
  }
  const PreparedContactRow& row = phase.rows[ordinal];
  if (row.contact != entry.contact || row.bodies[0] != entry.body_a ||
      row.bodies[1] != entry.body_b) {
    return base::Err(e);
  }
  const ContactRecord& record = phase.frame->contacts[ordinal];
  const SimulationContactIdentity recorded{phase.manager, phase.frame_identity,
                                           record.dense_ordinal};
  if (recorded != row.contact || stored_contact_bodies(record) != row.bodies ||
      contact_bodies_differ(describe_contact_bodies(record, phase.static_body), row.bodies)) {
    e.kind = PK::kSourceRecordMismatch;
    return base::Err(e);
  }
  for (size_t i = 0; i < 4; ++i) {
    e.binding = kBindings[i];
    const Handle& body = row.bodies[i];
    if (auto checked = bodies::check_rigid_body_handle(pool, body); !checked) {
      e.kind = PK::kBody;
      e.source = checked.error();
      return base::Err(e);
    }
    if (body.id == std::numeric_limits<uint32_t>::max()) {
      e.kind = PK::kBindingTokenOverflow;
      e.slot = body.id;
      return base::Err(e);
    }
    const uint32_t actual = lane_bits(contact_row_token(row.row, kBindings[i]));
    if (actual != body.id + 1) {
      e.kind = PK::kBindingTokenMismatch;
      e.expected = body.id + 1;
      e.actual = actual;
      return base::Err(e);
    }
  }
  return base::Ok{};
}

// --- the row update ---

// v + w x r, each product of the cross product fused onto v in turn.
[[gnu::always_inline]] inline Vector4 point_velocity(const Vector4& v, const Vector4& w,
                                                     const Vector4& r) {
  return {std::fma(-w.z, r.y, std::fma(w.y, r.z, v.x)),
          std::fma(-w.x, r.z, std::fma(w.z, r.x, v.y)),
          std::fma(-w.y, r.x, std::fma(w.x, r.y, v.z)), v.w};
}

[[gnu::always_inline]] inline Vector4 sub3(const Vector4& a, const Vector4& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

[[gnu::always_inline]] inline float lane_update(float start, float kx, float ky, float kz,
                                                const Vector4& s) {
  return std::fma(kz, s.z, std::fma(ky, s.y, std::fma(kx, s.x, start)));
}

// Normal and separation lanes: [0, largest float], NaN to the top.
[[gnu::always_inline]] inline float clamp_positive(float value) {
  if (!(value <= kLargest)) return kLargest;
  if (value < 0.0f) return 0.0f;
  return value;
}

// Tangent lanes: static bound for the test, sliding bound once exceeded.
[[gnu::always_inline]] inline float clamp_friction(float value, float normal, float mu_static,
                                                   float mu_sliding) {
  const float bound = mu_static * normal;
  if (!(value <= bound)) return mu_sliding * normal;
  if (value < -bound) return -(mu_sliding * normal);
  return value;
}

[[gnu::always_inline]] inline Vector4 fma4(float s, const Vector4& v, const Vector4& acc) {
  return {std::fma(s, v.x, acc.x), std::fma(s, v.y, acc.y), std::fma(s, v.z, acc.z),
          std::fma(s, v.w, acc.w)};
}

[[gnu::always_inline]] inline bool finite3(const Vector4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

[[gnu::always_inline]] inline bool finite_record(const SolverVelocityRecord& r) {
  return finite3(r.primary_linear) && finite3(r.secondary_linear) && finite3(r.primary_angular) &&
         finite3(r.secondary_angular);
}

void check_serial_plan(const ContactRfPlan& plan, uint32_t island,
                       const bodies::DynamicUpdatePlan& frame) {
  if (island >= plan.scheduled_islands) {
    base::panic("Contact serial-plan island must have been scheduled");
  }
  if (island >= bodies::kIslandCount) base::panic("physical island enumeration is in 0..10");
  if (plan.phase != frame.phase) {
    base::panic("prepared Contact RF plan must remain paired with its exact phase");
  }
  const IslandRange& range = plan.ranges[island];
  if (range.start > range.end || range.end > plan.entries.size()) {
    base::panic("prepared Contact RF plan range must remain within its exact entry sequence");
  }
}

std::string identity_text(const SimulationContactIdentity& c) {
  return fmt::format("{{manager: {}, frame: {}, dense_ordinal: {}}}", c.manager, c.frame,
                     c.dense_ordinal);
}

}  // namespace

std::optional<ContactSequenceItem> next_contact_sequence_item(const PreparedContactPhase& phase,
                                                              ContactSequenceCursor& cursor) {
  while (cursor.island < bodies::kIslandCount) {
    const std::vector<ContactIslandEntry>& list = phase.islands[cursor.island];
    if (cursor.index < list.size()) {
      const uint32_t ordinal = list[cursor.index].contact.dense_ordinal;
      ++cursor.index;
      if (ordinal >= phase.frame->contacts.size()) {
        base::panic("contact sequence ordinal lies within the contact list");
      }
      const ContactContribution& c = phase.frame->contacts[ordinal].contribution;
      return ContactSequenceItem{ordinal, c.solver_a, c.solver_b};
    }
    ++cursor.island;
    cursor.index = 0;
  }
  return std::nullopt;
}

base::Result<ContactRfPlan, ContactPlansError> prepare_contact_plans(
    PreparedContactPhase& phase, uint32_t scheduled_islands,
    const bodies::DynamicUpdatePlan& plan) {
  if (scheduled_islands > bodies::kIslandCount) {
    ContactPlansError e;
    e.scheduled_islands = scheduled_islands;
    return base::Err(e);
  }
  if (plan.pool == nullptr || phase.frame == nullptr) {
    base::panic("prepared contact phase and DynamicUpdate plan name their manager and pool");
  }
  const bodies::RigidBodyPool& pool = *plan.pool;
  ContactRfPlan out;
  out.phase = plan.phase;
  out.rows = &phase.rows;
  out.scheduled_islands = static_cast<uint8_t>(scheduled_islands);
  if (scheduled_islands == 0) return out;

  if (auto checked = check_source(phase, plan); !checked) {
    return base::Err(island_error(0, checked.error()));
  }
  uint64_t total = 0;
  for (uint32_t island = 0; island < scheduled_islands; ++island) {
    const std::vector<ContactIslandEntry>& list = phase.islands[island];
    for (uint64_t i = 0; i < list.size(); ++i) {
      if (auto checked = check_entry(phase, pool, list[i], i); !checked) {
        return base::Err(island_error(island, checked.error()));
      }
    }
    if (list.size() > std::numeric_limits<uint64_t>::max() - total) {
      ContactPlansError e;
      e.kind = ContactPlansError::Kind::kEntryCountOverflow;
      e.island = island;
      e.accumulated = total;
      e.incoming = list.size();
      return base::Err(e);
    }
    out.ranges[island] = {total, total + list.size()};
    total += list.size();
  }

  ContactSequenceCursor cursor;
  auto next = [&phase, &cursor]() -> std::optional<bodies::BodySequenceItem> {
    const std::optional<ContactSequenceItem> item = next_contact_sequence_item(phase, cursor);
    if (!item) return std::nullopt;
    return bodies::BodySequenceItem{item->dense_ordinal, item->side_0, item->side_1};
  };
  auto entries = bodies::bind_body_sequence(pool, total, phase.rows.size(), next);
  if (!entries) return base::Err(sequence_error(entries.error()));
  out.entries = std::move(*entries);
  return out;
}

namespace {

// Inlined into the serial plan, so that its multiply-add clone fuses in
// hardware (the results are the same either way).
[[gnu::always_inline]] inline bool solve_row(ContactRow& row, SolverVelocityRecord& a,
                                             SolverVelocityRecord& b) {
  const Vector4 primary = sub3(point_velocity(b.primary_linear, b.primary_angular, row.arm_b),
                               point_velocity(a.primary_linear, a.primary_angular, row.arm_a));
  const Vector4 secondary =
      sub3(point_velocity(b.secondary_linear, b.secondary_angular, row.arm_b),
           point_velocity(a.secondary_linear, a.secondary_angular, row.arm_a));
  const Vector4 sum{secondary.x + primary.x, secondary.y + primary.y, secondary.z + primary.z, 0};

  const Vector4& x = row.scaled_x;
  const Vector4& y = row.scaled_y;
  const Vector4& z = row.scaled_z;
  const Vector4 old = row.impulse;
  const float normal = lane_update(old.x + row.bias.x, x.x, y.x, z.x, sum);
  const float tangent_1 = lane_update(old.y + row.bias.y, x.y, y.y, z.y, sum);
  const float tangent_2 = lane_update(old.z + row.bias.z, x.z, y.z, z.z, sum);
  const float separation = lane_update(old.w + row.bias.w, x.x, y.x, z.x, secondary);

  const float mu_static = row.scaled_y.w;
  const float mu_sliding = row.scaled_z.w;
  const Vector4 clamped{
      clamp_positive(normal), clamp_friction(tangent_1, old.x, mu_static, mu_sliding),
      clamp_friction(tangent_2, old.x, mu_static, mu_sliding), clamp_positive(separation)};
  const Vector4 delta{clamped.x - old.x, clamped.y - old.y, clamped.z - old.z, clamped.w - old.w};

  const float mass_a = row.normal_response_a.w;
  const float mass_b = row.normal_response_b.w;
  const Vector4 zero{0, 0, 0, 0};
  const Vector4 impulse =
      fma4(delta.z, row.tangent_2, fma4(delta.y, row.tangent_1, fma4(delta.x, row.normal, zero)));
  const Vector4 push = fma4(delta.w, row.normal, zero);

  SolverVelocityRecord next_a;
  SolverVelocityRecord next_b;
  next_a.primary_linear = fma4(mass_a, impulse, a.primary_linear);
  next_b.primary_linear = fma4(-mass_b, impulse, b.primary_linear);
  next_a.primary_angular = fma4(delta.z, row.tangent_2_response_a,
                                fma4(delta.y, row.tangent_1_response_a,
                                     fma4(delta.x, row.normal_response_a, a.primary_angular)));
  next_b.primary_angular = fma4(-delta.z, row.tangent_2_response_b,
                                fma4(-delta.y, row.tangent_1_response_b,
                                     fma4(-delta.x, row.normal_response_b, b.primary_angular)));
  next_a.secondary_linear = fma4(mass_a, push, a.secondary_linear);
  next_b.secondary_linear = fma4(-mass_b, push, b.secondary_linear);
  next_a.secondary_angular = fma4(delta.w, row.normal_response_a, a.secondary_angular);
  next_b.secondary_angular = fma4(-delta.w, row.normal_response_b, b.secondary_angular);

  // Friction bounds above float range give infinite impulses; they must not
  // reach the bodies.
  if (!std::isfinite(clamped.y) || !std::isfinite(clamped.z) || !finite_record(next_a) ||
      !finite_record(next_b)) {
    return false;
  }
  row.impulse = clamped;
  a = next_a;
  b = next_b;
  return true;
}

}  // namespace

bool solve_contact_row(ContactRow& row, SolverVelocityRecord& a, SolverVelocityRecord& b) {
  return solve_row(row, a, b);
}

void check_contact_serial_plan(const ContactRfPlan& plan, uint32_t island,
                               const bodies::DynamicUpdatePlan& frame) {
  check_serial_plan(plan, island, frame);
}

TARVO2_MATH_FMA_CLONES
void run_contact_serial_plan(ContactRfPlan& plan, uint32_t island,
                             const bodies::DynamicUpdatePlan& frame,
                             std::span<SolverVelocityRecord> lanes) {
  check_serial_plan(plan, island, frame);
  const IslandRange range = plan.ranges[island];
  std::vector<PreparedContactRow>& rows = *plan.rows;
  for (uint64_t i = range.start; i < range.end; ++i) {
    const ContactPlanEntry& entry = plan.entries[i];
    if (entry.row >= rows.size() || entry.slot_a >= lanes.size() || entry.slot_b >= lanes.size()) {
      base::panic("prepared Contact RF plan entry lies within its rows and records");
    }
    // Both sides are updated from copies, so a row naming one record twice
    // still writes each side once, side 1 last.
    SolverVelocityRecord a = lanes[entry.slot_a];
    SolverVelocityRecord b = lanes[entry.slot_b];
    if (!solve_row(rows[entry.row].row, a, b)) {
      ++plan.rejected_updates;
      continue;
    }
    lanes[entry.slot_a] = a;
    lanes[entry.slot_b] = b;
  }
}

IslandSerialPlan contact_serial_plan_hook(ContactSerialPlanBinding& binding) {
  return bodies::serial_plan_hook<&check_contact_serial_plan, &run_contact_serial_plan>(binding);
}

void run_island_iterations(const IslandSerialPlan& contacts, const IslandSerialPlan& joints,
                           const IslandSerialPlan& drives, uint32_t scheduled_islands,
                           uint32_t iterations) {
  if (iterations == 0) return;
  const IslandSerialPlan* kinds[] = {&contacts, &joints, &drives};
  for (uint32_t island = 0; island < scheduled_islands; ++island) {
    for (const IslandSerialPlan* kind : kinds) {
      if (kind->run != nullptr && kind->check != nullptr) kind->check(kind->context, island);
    }
  }
  for (uint32_t island = 0; island < scheduled_islands; ++island) {
    for (uint32_t i = 0; i < iterations; ++i) {
      for (const IslandSerialPlan* kind : kinds) {
        if (kind->run != nullptr) kind->run(kind->context, island);
      }
    }
  }
}

std::string ContactPlanError::message() const {
  const std::string at =
      fmt::format("island entry {} (contact {})", island_ordinal, identity_text(contact));
  switch (kind) {
    case PK::kIslandOutOfRange:
      return fmt::format("island {} is out of range", island);
    case PK::kSourceManagerMismatch:
      return "contact plan source belongs to another manager";
    case PK::kSourceBodyPoolMismatch:
      return "contact plan source is bound to another body pool";
    case PK::kSourceFrameMismatch:
      return "contact plan source belongs to another frame";
    case PK::kSourcePhaseMismatch:
      return "contact plan source belongs to another phase";
    case PK::kSourceStaticBodyMismatch:
      return "contact plan source has another static body";
    case PK::kSourceStaticBody:
      return fmt::format("contact plan source static body: {}", source.message());
    case PK::kTableEntryMismatch:
      return fmt::format("{} does not match its row", at);
    case PK::kSourceRecordMismatch:
      return fmt::format("{} does not match its contact record", at);
    case PK::kBody:
      return fmt::format("{} {} body: {}", at, contact_binding_name(binding), source.message());
    case PK::kBindingTokenOverflow:
      return fmt::format("{} {} slot {} has no binding token", at, contact_binding_name(binding),
                         slot);
    case PK::kBindingTokenMismatch:
      return fmt::format("{} {} binding token is {}, expected {}", at,
                         contact_binding_name(binding), actual, expected);
    case PK::kBodySequence:
      return sequence.message();
  }
  return "contact plan error";
}

std::string ContactPlansError::message() const {
  switch (kind) {
    case Kind::kIslandCountOutOfRange:
      return fmt::format("scheduled island count {} is out of range", scheduled_islands);
    case Kind::kIsland:
      return fmt::format("contact plan of island {}: {}", island, source.message());
    case Kind::kEntryCountOverflow:
      return fmt::format("contact plan of island {} cannot add {} entries to {}", island, incoming,
                         accumulated);
    case Kind::kBodySequence:
      return sequence.message();
  }
  return "contact plans error";
}

}  // namespace tarvo2::core::physics::solver::contacts
