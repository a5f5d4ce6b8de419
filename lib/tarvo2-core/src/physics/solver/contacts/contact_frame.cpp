#include "lib/tarvo2-core/src/physics/solver/contacts/contact_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using K = ContactAppendErrorKind;
using bodies::RigidBodyPool;

}  // namespace

const char* contact_binding_name(ContactBinding b) {
  switch (b) {
    case ContactBinding::kTableBodyA:
      return "TableBodyA";
    case ContactBinding::kTableBodyB:
      return "TableBodyB";
    case ContactBinding::kSolverSide0:
      return "SolverSide0";
    case ContactBinding::kSolverSide1:
      return "SolverSide1";
  }
  return "?";
}

namespace {

ContactAppendError append_error(K kind) {
  ContactAppendError e;
  e.kind = kind;
  return e;
}

base::ErrValue<ContactAppendError> fail(K kind) {
  return base::Err(append_error(kind));
}

base::ErrValue<ContactAppendError> fail_at(K kind, uint64_t i, ContactBinding b) {
  ContactAppendError e = append_error(kind);
  e.contribution_ordinal = i;
  e.binding = b;
  return base::Err(e);
}

ContactAppendResult check_destination(const ContactFrame& frame, const ContactPhaseIdentities& p,
                                      const bodies::DynamicUpdatePlan& plan) {
  const uint64_t pool = plan.pool != nullptr ? plan.pool->authority : 0;
  if (frame.manager != p.manager) return fail(K::kDestinationManagerMismatch);
  if (plan.pool == nullptr || frame.body_pool != p.body_pool || p.body_pool != pool) {
    return fail(K::kDestinationBodyPoolMismatch);
  }
  if (frame.frame != p.frame || p.frame != plan.frame) return fail(K::kDestinationFrameMismatch);
  if (plan.phase != p.phase) return fail(K::kDestinationPhaseMismatch);
  if (frame.static_body != p.static_body) return fail(K::kDestinationStaticBodyMismatch);
  return base::Ok{};
}

ContactAppendResult check_capacity(const ContactFrame& frame, size_t incoming) {
  const int64_t room =
      std::max<int64_t>(0, int64_t{frame.maximum} - static_cast<int64_t>(frame.contacts.size()));
  if (static_cast<uint64_t>(room) < incoming) {
    ContactAppendError e = append_error(K::kCapacityExceeded);
    e.current = frame.contacts.size();
    e.incoming = incoming;
    e.maximum = frame.maximum;
    return base::Err(e);
  }
  return base::Ok{};
}

// One table body: the two copies agree, the handle is live in the pool and
// the point's binding token is its slot + 1.
ContactAppendResult check_body(const RigidBodyPool& pool, uint64_t i, ContactBinding binding,
                               const SimulationRigidBodyObservation& table,
                               const SimulationRigidBodyObservation& solver, float token_lane,
                               const std::optional<SimulationRigidBodyObservation>& required) {
  if (table != solver || (required && table != *required)) {
    return fail_at(K::kRoleMismatch, i, binding);
  }
  if (auto checked = bodies::check_rigid_body_handle(pool, table); !checked) {
    ContactAppendError e = append_error(K::kBody);
    e.contribution_ordinal = i;
    e.binding = binding;
    e.source = checked.error();
    return base::Err(e);
  }
  if (table.id == std::numeric_limits<uint32_t>::max()) {
    ContactAppendError e = append_error(K::kBindingTokenOverflow);
    e.contribution_ordinal = i;
    e.binding = binding;
    e.slot = table.id;
    return base::Err(e);
  }
  const uint32_t actual = lane_bits(token_lane);
  if (actual != table.id + 1) {
    ContactAppendError e = append_error(K::kBindingTokenMismatch);
    e.contribution_ordinal = i;
    e.binding = binding;
    e.expected = table.id + 1;
    e.actual = actual;
    return base::Err(e);
  }
  return base::Ok{};
}

ContactAppendResult check_side_token(uint64_t i, ContactBinding binding, float point_lane,
                                     float centre_lane) {
  if (lane_bits(centre_lane) != lane_bits(point_lane)) {
    ContactAppendError e = append_error(K::kBindingTokenMismatch);
    e.contribution_ordinal = i;
    e.binding = binding;
    e.expected = lane_bits(point_lane);
    e.actual = lane_bits(centre_lane);
    return base::Err(e);
  }
  return base::Ok{};
}

ContactAppendResult append_contributions(ContactFrame& frame, const ContactPhaseIdentities& p,
                                         std::span<const ContactContribution> list,
                                         const bodies::DynamicUpdatePlan& plan,
                                         bool against_static) {
  TARVO2_TRY(check_destination(frame, p, plan));
  TARVO2_TRY(check_capacity(frame, list.size()));
  const RigidBodyPool& pool = *plan.pool;
  const std::optional<SimulationRigidBodyObservation> static_body =
      against_static ? std::optional(p.static_body) : std::nullopt;
  for (uint64_t i = 0; i < list.size(); ++i) {
    const ContactContribution& c = list[i];
    if (c.body_pool != p.body_pool) return fail_at(K::kContributionBodyPoolMismatch, i, {});
    if (c.frame != p.frame) return fail_at(K::kContributionFrameMismatch, i, {});
    if (c.phase != p.phase) return fail_at(K::kContributionPhaseMismatch, i, {});
    TARVO2_TRY(check_body(pool, i, ContactBinding::kTableBodyA, c.table_a, c.solver_a,
                          c.block.point_a.w, std::nullopt));
    TARVO2_TRY(check_body(pool, i, ContactBinding::kTableBodyB, c.table_b, c.solver_b,
                          c.block.point_b.w, static_body));
    TARVO2_TRY(
        check_side_token(i, ContactBinding::kSolverSide0, c.block.point_a.w, c.block.centre_a.w));
    TARVO2_TRY(
        check_side_token(i, ContactBinding::kSolverSide1, c.block.point_b.w, c.block.centre_b.w));
  }
  if (frame.contacts.size() + list.size() > std::numeric_limits<uint32_t>::max()) {
    base::panic("preflight bounds dense base by u32 maximum");
  }
  for (const ContactContribution& c : list) {
    const auto ordinal = static_cast<uint32_t>(frame.contacts.size());
    frame.contacts.push_back(ContactRecord{c, ordinal});
  }
  return base::Ok{};
}

}  // namespace

std::string ContactAppendError::message() const {
  switch (kind) {
    case K::kDestinationManagerMismatch:
      return "contact destination belongs to another manager";
    case K::kDestinationBodyPoolMismatch:
      return "contact destination is bound to another body pool";
    case K::kDestinationFrameMismatch:
      return "contact destination belongs to another frame";
    case K::kDestinationPhaseMismatch:
      return "contact destination belongs to another phase";
    case K::kDestinationStaticBodyMismatch:
      return "contact destination has another static body";
    case K::kContributionManagerMismatch:
      return fmt::format("contact contribution {} belongs to another manager",
                         contribution_ordinal);
    case K::kContributionBodyPoolMismatch:
      return fmt::format("contact contribution {} belongs to another body pool",
                         contribution_ordinal);
    case K::kContributionFrameMismatch:
      return fmt::format("contact contribution {} belongs to another frame", contribution_ordinal);
    case K::kContributionPhaseMismatch:
      return fmt::format("contact contribution {} belongs to another phase", contribution_ordinal);
    case K::kContributionStaticBodyMismatch:
      return fmt::format("contact contribution {} names another static body", contribution_ordinal);
    case K::kCapacityExceeded:
      return fmt::format("contact list of {} cannot take {} more within its maximum {}", current,
                         incoming, maximum);
    case K::kQueueOrdinalMismatch:
      return fmt::format("contact contribution {} has queue ordinal {}", contribution_ordinal,
                         actual);
    case K::kRoleMismatch:
      return fmt::format("contact contribution {} has mismatched {} handles", contribution_ordinal,
                         contact_binding_name(binding));
    case K::kBindingTokenMismatch:
      return fmt::format("contact contribution {} {} binding token is {}, expected {}",
                         contribution_ordinal, contact_binding_name(binding), actual, expected);
    case K::kBindingTokenOverflow:
      return fmt::format("contact contribution {} {} slot {} has no binding token",
                         contribution_ordinal, contact_binding_name(binding), slot);
    case K::kBody:
      return fmt::format("contact contribution {} {} body: {}", contribution_ordinal,
                         contact_binding_name(binding), source.message());
  }
  return "contact append error";
}

ContactAppendResult append_pair_contributions(ContactFrame& frame,
                                              const ContactPhaseIdentities& phase,
                                              std::span<const ContactContribution> contributions,
                                              const bodies::DynamicUpdatePlan& plan) {
  return append_contributions(frame, phase, contributions, plan, false);
}

ContactAppendResult append_static_contributions(ContactFrame& frame,
                                                const ContactPhaseIdentities& phase,
                                                std::span<const ContactContribution> contributions,
                                                const bodies::DynamicUpdatePlan& plan) {
  return append_contributions(frame, phase, contributions, plan, true);
}

}  // namespace tarvo2::core::physics::solver::contacts
