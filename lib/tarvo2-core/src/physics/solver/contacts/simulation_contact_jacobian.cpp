#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_jacobian.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using math::Vec3;
using math::Vector4;
using IK = IslandMapErrorKind;
using Handle = SimulationRigidBodyObservation;

constexpr ContactBinding kBindings[] = {ContactBinding::kTableBodyA, ContactBinding::kTableBodyB,
                                        ContactBinding::kSolverSide0, ContactBinding::kSolverSide1};

using PhaseResult = base::Result<void, ContactPhaseError>;

ContactPhaseError begin_error(ContactBeginError e, bodies::RigidBodyPoolError source = {}) {
  ContactPhaseError out;
  out.frame.stage = ContactFrameError::Stage::kBegin;
  out.frame.begin = e;
  out.frame.static_body = source;
  return out;
}

ContactPhaseError seal_error(ContactSealError e) {
  ContactPhaseError out;
  out.frame.stage = ContactFrameError::Stage::kSeal;
  out.frame.seal = e;
  return out;
}

ContactPhaseError build_error(const IslandMapError& e) {
  ContactPhaseError out;
  out.frame.stage = ContactFrameError::Stage::kBuild;
  out.frame.build = e;
  return out;
}

IslandMapError map_error(IK kind, uint64_t dense = 0) {
  IslandMapError e;
  e.kind = kind;
  e.dense = dense;
  return e;
}

// --- row arithmetic: fused chains from zero, cross products with the
// positive product rounded and the negative one fused onto it ---

[[gnu::always_inline]] inline Vec3 v3(const Vector4& v) {
  return {v.x, v.y, v.z};
}

[[gnu::always_inline]] inline float chain(const Vec3& a, const Vec3& b) {
  return std::fma(a.z, b.z, std::fma(a.y, b.y, std::fma(a.x, b.x, 0.0f)));
}

// The symmetric inverse inertia from its two stored parts (xx, xy, xz) and
// (zz, yy, yz), times a.
[[gnu::always_inline]] inline Vec3 inertia_times(const Vector4& first, const Vector4& second,
                                                 const Vec3& a) {
  const Vec3 row_1{first.x, first.y, first.z};
  const Vec3 row_2{first.y, second.y, second.z};
  const Vec3 row_3{first.z, second.z, second.x};
  return {chain(row_1, a), chain(row_2, a), chain(row_3, a)};
}

struct Side {
  float inverse_mass;
  Vector4 inertia_0;
  Vector4 inertia_1;
  Vec3 linear;
  Vec3 angular;
};

[[gnu::always_inline]] inline bool is_active(const Vector4& inertia_1) {
  return (lane_bits(inertia_1.w) & bodies::kStateActive) != 0;
}

// A body that is not Active takes no part: no mass, no inertia, no motion.
[[gnu::always_inline]] inline Side side_of(const Vector4& inertia_0, const Vector4& inertia_1,
                                           const Vector4& linear, const Vector4& angular) {
  if (!is_active(inertia_1)) return {0.0f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  return {inertia_0.w, inertia_0, inertia_1, v3(linear), v3(angular)};
}

struct Direction {
  Vec3 arm_cross_a;
  Vec3 arm_cross_b;
  Vec3 response_a;
  Vec3 response_b;
  float effective_mass;
};

[[gnu::always_inline]] inline Direction direction_terms(const Side& a, const Side& b,
                                                        const Vec3& ra, const Vec3& rb,
                                                        const Vec3& d) {
  Direction t;
  t.arm_cross_a = math::vec3_cross(ra, d);
  t.arm_cross_b = math::vec3_cross(rb, d);
  t.response_a = inertia_times(a.inertia_0, a.inertia_1, t.arm_cross_a);
  t.response_b = inertia_times(b.inertia_0, b.inertia_1, t.arm_cross_b);
  const float x = std::fma(t.response_b.x, t.arm_cross_b.x, t.response_a.x * t.arm_cross_a.x);
  const float y = std::fma(t.response_b.y, t.arm_cross_b.y, t.response_a.y * t.arm_cross_a.y);
  const float z = std::fma(t.response_b.z, t.arm_cross_b.z, t.response_a.z * t.arm_cross_a.z);
  t.effective_mass = 1.0f / (((x + a.inverse_mass) + z) + (b.inverse_mass + y));
  return t;
}

[[gnu::always_inline]] inline float mass_sum(float inverse_mass, const Vec3& a) {
  return std::fma(inverse_mass, a.z, std::fma(inverse_mass, a.y, inverse_mass * a.x));
}

[[gnu::always_inline]] inline Vector4 with_w(const Vec3& v, float w) {
  return {v.x, v.y, v.z, w};
}

[[gnu::always_inline]] inline bool finite3(const Vector4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// --- phase checks ---

PhaseResult check_seal(const ContactFrame& frame, const bodies::DynamicUpdatePlan& plan,
                       SimulationManagerContactAuthority manager, const Handle& static_body,
                       bodies::SimulationRigidBodyPoolAuthority pool) {
  if (frame.manager != manager) return base::Err(seal_error(ContactSealError::kManager));
  if (frame.body_pool != pool || plan.pool->authority != pool) {
    return base::Err(seal_error(ContactSealError::kBodyPool));
  }
  if (frame.frame != plan.frame) return base::Err(seal_error(ContactSealError::kFrame));
  if (frame.static_body != static_body) return base::Err(seal_error(ContactSealError::kStaticBody));
  return base::Ok{};
}

// The per-record checks of the first pass: ordinal, the four handles and
// their binding tokens.
base::Result<void, IslandMapError> check_record(const bodies::RigidBodyPool& pool,
                                                const ContactRecord& record, uint64_t index,
                                                const Handle& static_body) {
  if (index > std::numeric_limits<uint32_t>::max()) {
    return base::Err(map_error(IK::kDenseOrdinalOverflow, index));
  }
  if (record.dense_ordinal != index) {
    IslandMapError e = map_error(IK::kDenseOrdinalMismatch, index);
    e.actual = record.dense_ordinal;
    return base::Err(e);
  }
  const ContactBodies expected = describe_contact_bodies(record, static_body);
  const ContactBodies stored = stored_contact_bodies(record);
  for (size_t i = 0; i < 4; ++i) {
    IslandMapError e = map_error(IK::kRoleMismatch, index);
    e.binding = kBindings[i];
    if (stored[i] != expected[i]) return base::Err(e);
    if (auto checked = bodies::check_rigid_body_handle(pool, stored[i]); !checked) {
      e.kind = IK::kBody;
      e.source = checked.error();
      return base::Err(e);
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    IslandMapError e = map_error(IK::kBindingTokenOverflow, index);
    e.binding = kBindings[i];
    const uint32_t slot = stored[i].id;
    if (slot == std::numeric_limits<uint32_t>::max()) {
      e.slot = slot;
      return base::Err(e);
    }
    const uint32_t actual = lane_bits(contact_block_token(record.contribution.block, kBindings[i]));
    if (actual != slot + 1) {
      e.kind = IK::kBindingTokenMismatch;
      e.expected_token = slot + 1;
      e.actual_token = actual;
      return base::Err(e);
    }
  }
  return base::Ok{};
}

base::Result<uint8_t, IslandMapError> label_of(const bodies::IslandLabels& labels,
                                               const Handle& body, uint64_t ordinal,
                                               ContactEndpoint endpoint) {
  IslandMapError e = map_error(IK::kMissingIslandLabel, ordinal);
  e.endpoint = endpoint;
  e.expected_body = body;
  if (body.id >= labels.entries.size() || labels.entries[body.id].occurrence == 0) {
    return base::Err(e);
  }
  const bodies::IslandLabelEntry& entry = labels.entries[body.id];
  const Handle mapped{entry.authority, entry.id, entry.occurrence};
  if (mapped != body) {
    e.kind = IK::kIslandLabelOccurrenceMismatch;
    e.mapped_body = mapped;
    return base::Err(e);
  }
  return entry.label;
}

base::Result<uint8_t, IslandMapError> select_island(const bodies::IslandLabels& labels,
                                                    const ContactRecord& record) {
  const ContactContribution& c = record.contribution;
  const uint8_t a =
      TARVO2_TRY(label_of(labels, c.table_a, record.dense_ordinal, ContactEndpoint::kBodyA));
  const uint8_t b =
      TARVO2_TRY(label_of(labels, c.table_b, record.dense_ordinal, ContactEndpoint::kBodyB));
  const uint8_t selected = a == bodies::kStaticBodyLabel ? b : a;
  if (selected >= bodies::kIslandCount) {
    IslandMapError e = map_error(IK::kInvalidSelectedIsland, record.dense_ordinal);
    e.raw_body_a = a;
    e.raw_body_b = b;
    e.selected = selected;
    return base::Err(e);
  }
  return selected;
}

const char* endpoint_name(ContactEndpoint e) {
  return e == ContactEndpoint::kBodyA ? "body A" : "body B";
}

std::string handle_text(const Handle& h) {
  return fmt::format("{{occurrence: {}, authority: {}, id: {}}}", h.occurrence, h.authority, h.id);
}

}  // namespace

ContactBodies describe_contact_bodies(const ContactRecord& record, const Handle& static_body) {
  const ContactContribution& c = record.contribution;
  Handle a = c.table_a;
  Handle b = c.table_b;
  if (c.pair.kind == kContactPairStaticB) b = static_body;
  if (c.pair.kind == kContactPairStaticA) a = static_body;
  return {a, b, a, b};
}

ContactBodies stored_contact_bodies(const ContactRecord& record) {
  const ContactContribution& c = record.contribution;
  return {c.table_a, c.table_b, c.solver_a, c.solver_b};
}

bool contact_bodies_differ(const ContactBodies& expected, const ContactBodies& stored) {
  return expected != stored;
}

float contact_block_token(const ContactSolverBlock& block, ContactBinding binding) {
  switch (binding) {
    case ContactBinding::kTableBodyA:
      return block.point_a.w;
    case ContactBinding::kTableBodyB:
      return block.point_b.w;
    case ContactBinding::kSolverSide0:
      return block.centre_a.w;
    case ContactBinding::kSolverSide1:
      return block.centre_b.w;
  }
  return block.point_a.w;
}

float contact_row_token(const ContactRow& row, ContactBinding binding) {
  switch (binding) {
    case ContactBinding::kTableBodyA:
      return row.normal.w;
    case ContactBinding::kTableBodyB:
      return row.tangent_1.w;
    case ContactBinding::kSolverSide0:
      return row.arm_a.w;
    case ContactBinding::kSolverSide1:
      return row.arm_b.w;
  }
  return row.normal.w;
}

namespace {

[[gnu::always_inline]] inline ContactRow build_row(const ContactSolverBlock& block, float dt) {
  const Side a =
      side_of(block.inverse_inertia_a0, block.inverse_inertia_a1, block.linear_a, block.angular_a);
  const Side b =
      side_of(block.inverse_inertia_b0, block.inverse_inertia_b1, block.linear_b, block.angular_b);
  const Vec3 pa = v3(block.point_a);
  const Vec3 pb = v3(block.point_b);
  const Vec3 ra = math::vec3_sub(pa, v3(block.centre_a));
  const Vec3 rb = math::vec3_sub(pb, v3(block.centre_b));
  const Vec3 va = math::vec3_add(a.linear, math::vec3_cross(a.angular, ra));
  const Vec3 vb = math::vec3_add(b.linear, math::vec3_cross(b.angular, rb));

  const Vec3 n = v3(block.normal);
  const Vec3 t1 = v3(block.tangent_1);
  const Vec3 t2 = v3(block.tangent_2);
  const Direction dn = direction_terms(a, b, ra, rb, n);
  const Direction d1 = direction_terms(a, b, ra, rb, t1);
  const Direction d2 = direction_terms(a, b, ra, rb, t2);

  // The predicted separation at the end of the step.
  const Vec3 u = v3(block.relative_velocity);
  const Vec3 gap = math::vec3_sub(pb, pa);
  const Vec3 dv = math::vec3_sub(vb, va);
  const float dt2 = dt * dt;
  const Vec3 predicted{std::fma(dt, u.x, std::fma(dt2, dv.x, gap.x)),
                       std::fma(dt, u.y, std::fma(dt2, dv.y, gap.y)),
                       std::fma(dt, u.z, std::fma(dt2, dv.z, gap.z))};
  const float separation = dn.effective_mass * chain(n, gap);
  const float restitution_scale = -block.normal.w * dt;
  const Vec3 bounce{restitution_scale * u.x, restitution_scale * u.y, restitution_scale * u.z};
  const float restitution = dn.effective_mass * chain(n, bounce);
  const float b0 = dn.effective_mass * chain(n, predicted);
  float normal_bias = b0;
  if (b0 > 0.0f) {
    if (separation >= 0.0f) {
      normal_bias = b0 - restitution;
    } else if (restitution < 0.0f) {
      normal_bias = b0 - (separation + restitution);
    }
  }

  const uint32_t flag =
      (lane_bits(block.inverse_inertia_a1.w) | lane_bits(block.inverse_inertia_b1.w)) &
      bodies::kStateFlag;
  const float kn = dn.effective_mass;
  const float k1 = d1.effective_mass;
  const float k2 = d2.effective_mass;
  ContactRow row{};
  row.arm_a = with_w(ra, block.centre_a.w);
  row.arm_b = with_w(rb, block.centre_b.w);
  row.scaled_x = {n.x * kn, t1.x * k1, t2.x * k2, lane_from_bits(flag)};
  row.scaled_y = {n.y * kn, t1.y * k1, t2.y * k2, block.tangent_1.w};
  row.scaled_z = {n.z * kn, t1.z * k1, t2.z * k2, block.tangent_2.w};
  row.impulse = {0, 0, 0, 0};
  row.bias = {normal_bias, k1 * chain(t1, predicted), k2 * chain(t2, predicted), separation};
  row.normal = with_w(n, block.point_a.w);
  row.normal_response_a = with_w(dn.response_a, a.inverse_mass);
  row.normal_response_b = with_w(dn.response_b, b.inverse_mass);
  row.tangent_1 = with_w(t1, block.point_b.w);
  row.tangent_1_response_a = with_w(d1.response_a, mass_sum(a.inverse_mass, d1.arm_cross_a));
  row.tangent_1_response_b = with_w(d1.response_b, mass_sum(b.inverse_mass, d1.arm_cross_b));
  row.tangent_2 = with_w(t2, block.relative_velocity.w);
  row.tangent_2_response_a = with_w(d2.response_a, mass_sum(a.inverse_mass, d2.arm_cross_a));
  row.tangent_2_response_b = with_w(d2.response_b, mass_sum(b.inverse_mass, d2.arm_cross_b));
  return row;
}

// The rows of a frame's contacts, in contact order. Compiled for processors
// with and without multiply-add instructions; both give the same bits.
TARVO2_MATH_FMA_CLONES
void build_rows(const std::vector<ContactRecord>& records, float dt, ContactRow* out) {
  for (size_t i = 0; i < records.size(); ++i) out[i] = build_row(records[i].contribution.block, dt);
}

}  // namespace

ContactRow build_contact_row(const ContactSolverBlock& block, float dt) {
  return build_row(block, dt);
}

bool contact_row_is_degenerate(const ContactRow& r) {
  const Vector4* vectors[] = {&r.arm_a,
                              &r.arm_b,
                              &r.scaled_x,
                              &r.scaled_y,
                              &r.scaled_z,
                              &r.bias,
                              &r.normal,
                              &r.normal_response_a,
                              &r.normal_response_b,
                              &r.tangent_1,
                              &r.tangent_1_response_a,
                              &r.tangent_1_response_b,
                              &r.tangent_2,
                              &r.tangent_2_response_a,
                              &r.tangent_2_response_b};
  for (const Vector4* v : vectors) {
    if (!finite3(*v)) return true;
  }
  const float numbers[] = {r.scaled_y.w,
                           r.scaled_z.w,
                           r.bias.w,
                           r.normal_response_a.w,
                           r.normal_response_b.w,
                           r.tangent_1_response_a.w,
                           r.tangent_1_response_b.w,
                           r.tangent_2_response_a.w,
                           r.tangent_2_response_b.w};
  for (float f : numbers) {
    if (!std::isfinite(f)) return true;
  }
  return false;
}

base::Result<PreparedContactPhase, ContactPhaseError> run_contact_island_phase(
    ContactFrame& frame, const ContactContributionLists& lists,
    const bodies::DynamicUpdatePlan& plan, const bodies::IslandLabels& labels) {
  if (plan.pool == nullptr) base::panic("prepared DynamicUpdate plan names its pool");
  const bodies::RigidBodyPool& pool = *plan.pool;

  // Begin.
  if (pool.authority != frame.body_pool) {
    return base::Err(begin_error(ContactBeginError::kBodyPoolMismatch));
  }
  if (plan.frame == frame.frame) {
    return base::Err(begin_error(ContactBeginError::kFrameAlreadyStarted));
  }
  if (auto checked = bodies::check_rigid_body_handle(pool, frame.static_body); !checked) {
    return base::Err(begin_error(ContactBeginError::kStaticBody, checked.error()));
  }
  frame.contacts.clear();
  frame.frame = plan.frame;
  const SimulationManagerContactAuthority manager = frame.manager;
  const Handle static_body = frame.static_body;
  const bodies::SimulationRigidBodyPoolAuthority pool_authority = frame.body_pool;
  const ContactPhaseIdentities identities{manager, pool_authority, plan.frame, plan.phase,
                                          static_body};

  // Fill.
  const auto append = [&](std::span<const ContactContribution> list, bool against_static) {
    auto appended = against_static ? append_static_contributions(frame, identities, list, plan)
                                   : append_pair_contributions(frame, identities, list, plan);
    PhaseResult result = base::Ok{};
    if (!appended) {
      ContactPhaseError e;
      e.kind = ContactPhaseError::Kind::kAppend;
      e.append = appended.error();
      result = base::Err(e);
    }
    return result;
  };
  TARVO2_TRY(append(lists.static_1, true));
  TARVO2_TRY(append(lists.pair_1, false));
  TARVO2_TRY(append(lists.static_2, true));
  TARVO2_TRY(append(lists.pair_2, false));

  // Seal.
  TARVO2_TRY(check_seal(frame, plan, manager, static_body, pool_authority));
  if (auto checked = bodies::check_rigid_body_handle(pool, static_body); !checked) {
    IslandMapError e = map_error(IK::kSourceStaticBody);
    e.source = checked.error();
    return base::Err(build_error(e));
  }

  // Build: check the label table, count, reserve, place, then build rows.
  if (labels.pool != pool.authority) {
    return base::Err(build_error(map_error(IK::kIslandMapBodyPoolMismatch)));
  }
  if (labels.frame != plan.frame) {
    return base::Err(build_error(map_error(IK::kIslandMapFrameMismatch)));
  }
  std::array<uint64_t, bodies::kIslandCount> counts{};
  const std::vector<ContactRecord>& records = frame.contacts;
  for (uint64_t i = 0; i < records.size(); ++i) {
    if (auto checked = check_record(pool, records[i], i, static_body); !checked) {
      return base::Err(build_error(checked.error()));
    }
    auto island = select_island(labels, records[i]);
    if (!island) return base::Err(build_error(island.error()));
    uint64_t& count = counts[*island];
    if (count == std::numeric_limits<uint64_t>::max()) {
      IslandMapError e = map_error(IK::kIslandCountOverflow);
      e.island = *island;
      e.count = count;
      return base::Err(build_error(e));
    }
    ++count;
  }

  PreparedContactPhase out;
  try {
    out.rows.reserve(records.size());
  } catch (const std::bad_alloc&) {
    IslandMapError e = map_error(IK::kRecordAllocationFailed);
    e.count = records.size();
    return base::Err(build_error(e));
  }
  for (uint8_t island = 0; island < bodies::kIslandCount; ++island) {
    try {
      out.islands[island].reserve(counts[island]);
    } catch (const std::exception&) {
      IslandMapError e = map_error(IK::kIslandAllocationFailed);
      e.island = island;
      e.count = counts[island];
      return base::Err(build_error(e));
    }
  }

  // Rows whose effective mass or bias is not a finite number stay out of the
  // islands: their infinities would become NaN in both bodies.
  std::vector<bool> skipped(records.size(), false);
  std::vector<ContactRow> built(records.size());
  build_rows(records, plan.time_step, built.data());
  for (const ContactRecord& record : records) {
    const SimulationContactIdentity identity{manager, plan.frame, record.dense_ordinal};
    const ContactRow& row = built[record.dense_ordinal];
    if (contact_row_is_degenerate(row)) {
      skipped[record.dense_ordinal] = true;
      out.skipped_rows.push_back(record.dense_ordinal);
    }
    out.rows.push_back({row, identity, stored_contact_bodies(record)});
  }
  for (const ContactRecord& record : records) {
    if (skipped[record.dense_ordinal]) continue;
    auto island = select_island(labels, record);
    if (!island) return base::Err(build_error(island.error()));
    const ContactContribution& c = record.contribution;
    out.islands[*island].push_back(
        {{manager, plan.frame, record.dense_ordinal}, c.table_a, c.table_b});
  }

  out.token = std::make_shared<const ContactPhaseToken>();
  out.frame = &frame;
  out.manager = manager;
  out.frame_identity = plan.frame;
  out.phase = plan.phase;
  out.static_body = static_body;
  out.body_pool = pool_authority;
  return out;
}

std::string IslandMapError::message() const {
  switch (kind) {
    case IK::kSourceManagerMismatch:
      return "contact source belongs to another manager";
    case IK::kSourceBodyPoolMismatch:
      return "contact source is bound to another body pool";
    case IK::kSourceFrameMismatch:
      return "contact source belongs to another frame";
    case IK::kSourcePhaseMismatch:
      return "contact source belongs to another phase";
    case IK::kSourceStaticBodyMismatch:
      return "contact source has another static body";
    case IK::kSourceStaticBody:
      return fmt::format("contact source static body: {}", source.message());
    case IK::kIslandMapBodyPoolMismatch:
      return "island labels belong to another body pool";
    case IK::kIslandMapFrameMismatch:
      return "island labels belong to another frame";
    case IK::kDenseOrdinalMismatch:
      return fmt::format("contact at {} carries dense ordinal {}", dense, actual);
    case IK::kDenseOrdinalOverflow:
      return fmt::format("contact at {} has no 32-bit dense ordinal", dense);
    case IK::kRoleMismatch:
      return fmt::format("contact {} has mismatched {} handles", dense,
                         contact_binding_name(binding));
    case IK::kBody:
      return fmt::format("contact {} {} body: {}", dense, contact_binding_name(binding),
                         source.message());
    case IK::kBindingTokenOverflow:
      return fmt::format("contact {} {} slot {} has no binding token", dense,
                         contact_binding_name(binding), slot);
    case IK::kBindingTokenMismatch:
      return fmt::format("contact {} {} binding token is {}, expected {}", dense,
                         contact_binding_name(binding), actual_token, expected_token);
    case IK::kMissingIslandLabel:
      return fmt::format("contact {} {} {} has no island label", dense, endpoint_name(endpoint),
                         handle_text(expected_body));
    case IK::kIslandLabelOccurrenceMismatch:
      return fmt::format("contact {} {} {} is labelled as {}", dense, endpoint_name(endpoint),
                         handle_text(expected_body), handle_text(mapped_body));
    case IK::kInvalidSelectedIsland:
      return fmt::format("contact {} selects island {} from labels {} and {}", dense, selected,
                         raw_body_a, raw_body_b);
    case IK::kIslandCountOverflow:
      return fmt::format("island {} cannot count past {} contacts", island, count);
    case IK::kRecordAllocationFailed:
      return fmt::format("could not allocate {} contact rows", count);
    case IK::kIslandAllocationFailed:
      return fmt::format("could not allocate {} entries of island {}", count, island);
  }
  return "island map error";
}

std::string ContactFrameError::message() const {
  switch (stage) {
    case Stage::kBegin:
      switch (begin) {
        case ContactBeginError::kBodyPoolMismatch:
          return "contact frame is bound to another body pool";
        case ContactBeginError::kFrameAlreadyStarted:
          return "contact frame already began this frame";
        case ContactBeginError::kStaticBody:
          return fmt::format("contact frame static body: {}", static_body.message());
      }
      break;
    case Stage::kSeal: {
      const char* what[] = {"manager", "body pool", "frame", "phase", "static body"};
      return fmt::format("contact frame {} changed while contacts were appended",
                         what[static_cast<size_t>(seal)]);
    }
    case Stage::kBuild:
      return build.message();
  }
  return "contact frame error";
}

std::string ContactPhaseError::message() const {
  return kind == Kind::kFrame ? frame.message() : append.message();
}

}  // namespace tarvo2::core::physics::solver::contacts
