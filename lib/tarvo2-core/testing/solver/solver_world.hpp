#pragma once

// Small simulation worlds for the solver tests. Both hold a body pool with
// the world's static body and the island state and run the steps of a
// physics frame around the constraint phases (new frame, island labels, the
// frame plan, the solver records).
//
// SolverWorld serves the joint and drive tests: the caller runs the phases
// between begin() and integrate(), a semi-implicit Euler step that moves the
// bodies by the records' primary pair.
//
// ContactWorld drives whole frames with cube-shaped bodies: box contacts
// against the ground plane y = 0 and between stacked or neighbouring boxes,
// island links from touching pairs, the solve (with optional joint and drive
// hooks), feedback and a semi-implicit Euler step that takes velocities from
// the primary records and adds the secondary ones to the placement.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_feedback_phase.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_jacobian.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_solve.hpp"

namespace tarvo2::core::physics::solver::testing {

using namespace bodies;  // NOLINT: the worlds are written against the pool's names
using namespace contacts;  // NOLINT


using Handle = bodies::SimulationRigidBodyObservation;
using math::Vec3;

template <typename R>
auto must(R&& result) {
  if (!result) throw std::runtime_error(result.error().message());
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) {
    return std::move(result).value();
  }
}

inline math::Matrix4 placement(const Vec3& p, const math::Quaternion& q = {0, 0, 0, 1}) {
  return math::quat_to_matrix3(q, p);
}

// Inverse mass and inverse principal moments.
inline std::shared_ptr<const SimulationInertia> inertia(float inverse_mass, float moment) {
  return std::make_shared<const SimulationInertia>(
      SimulationInertia{{moment, moment, moment}, inverse_mass, 0, 0, 0, 0, 0});
}

struct FramePlan {
  DynamicUpdatePlan plan;
  IslandLabels labels;
};

struct SolverWorld {
  std::unique_ptr<RigidBodyPool> pool;
  Handle ground;
  SimulationIslandState islands;
  float dt = 1.0f / 60.0f;
  Vec3 gravity{0, -9.8f, 0};

  explicit SolverWorld(uint64_t capacity = 16) {
    pool = std::make_unique<RigidBodyPool>(must(new_rigid_body_pool(capacity)));
    ground = *must(insert_rigid_body(*pool, placement({0, 0, 0}), nullptr, kInsertStatic));
    islands = new_simulation_island_state(*pool, ground);
  }

  Handle add(const Vec3& p, float inverse_mass = 1.0f, float moment = 6.0f, uint32_t kind = 4) {
    return *must(insert_rigid_body(*pool, placement(p), inertia(inverse_mass, moment), kind));
  }

  // A new frame: gravity as the Active bodies' acceleration, islands from
  // `links`, the frame plan, and zeroed solver records. The records collect
  // the constraint corrections of the frame as displacements per step.
  FramePlan begin(std::span<const IslandLink> links) {
    begin_rigid_body_frame(*pool, dt);
    for (uint32_t i = 0; i < pool->slots.size(); ++i) {
      RigidBodySlot& s = pool->slots[i];
      if ((s.state & kStateActive) != 0) s.acceleration = gravity;
      pool->lanes[i] = {};
    }
    must(reset_island_state(islands, *pool));
    must(build_islands(islands, *pool, links));
    FramePlan frame{must(build_dynamic_update_plan(*pool)), {}};
    frame.labels = must(read_island_labels(islands, *pool));
    return frame;
  }

  // v' = v + a dt + P / dt and w' = w + alpha dt + W / dt from the records'
  // primary pair, then positions and orientations move by them.
  void integrate() {
    const float inverse_dt = 1.0f / dt;
    for (uint32_t i = 0; i < pool->slots.size(); ++i) {
      const RigidBodySlot& s = pool->slots[i];
      if ((s.state & kStateActive) == 0) continue;
      const Handle h{s.authority, i, s.occurrence};
      const math::Vector4 c = pool->lanes[i].primary_linear;
      const math::Vector4 t = pool->lanes[i].primary_angular;
      const auto next = [&](float v, float a, float correction) {
        return std::fma(correction, inverse_dt, std::fma(a, dt, v));
      };
      const Vec3 v{next(s.linear_velocity.x, s.acceleration.x, c.x),
                   next(s.linear_velocity.y, s.acceleration.y, c.y),
                   next(s.linear_velocity.z, s.acceleration.z, c.z)};
      const Vec3 w{next(s.angular_velocity.x, s.accumulated.x, t.x),
                   next(s.angular_velocity.y, s.accumulated.y, t.y),
                   next(s.angular_velocity.z, s.accumulated.z, t.z)};
      const Vec3 p{std::fma(v.x, dt, s.position.x), std::fma(v.y, dt, s.position.y),
                   std::fma(v.z, dt, s.position.z)};
      const math::Quaternion q = s.orientation;
      const float hx = 0.5f * dt * w.x, hy = 0.5f * dt * w.y, hz = 0.5f * dt * w.z;
      // q + (0.5 dt w, 0) * q
      const math::Quaternion dq{hx * q.w + hy * q.z - hz * q.y, hy * q.w + hz * q.x - hx * q.z,
                                hz * q.w + hx * q.y - hy * q.x, -(hx * q.x + hy * q.y + hz * q.z)};
      const math::Quaternion nq{q.x + dq.x, q.y + dq.y, q.z + dq.z, q.w + dq.w};
      must(write_rigid_body_transform(*pool, h, placement(p, nq)));
      must(write_rigid_body_linear_velocity(*pool, h, v));
      must(write_rigid_body_angular_velocity(*pool, h, w));
      RigidBodySlot& slot = pool->slots[i];
      slot.acceleration = {};
      slot.accumulated = {};
    }
  }
};

// One link that puts both bodies into the same island.
inline IslandLink link_of(const Handle& a, const Handle& b) {
  return {{a.id, {a}}, {b.id, {b}}};
}


// --- whole frames with box contacts ---



// A cube of half size h and mass m: inverse moments 3 / (2 m h^2).
inline std::shared_ptr<const bodies::SimulationInertia> cube_inertia(float h, float m) {
  const float moment = 3.0f / (2.0f * m * h * h);
  return std::make_shared<const bodies::SimulationInertia>(
      bodies::SimulationInertia{{moment, moment, moment}, 1.0f / m, 0, 0, 0, 0, 0});
}

inline uint64_t mix(uint64_t hash, const void* data, size_t size) {
  std::string bytes(static_cast<const char*>(data), size);
  bytes.append(reinterpret_cast<const char*>(&hash), sizeof hash);
  return base::fnv1a_64(bytes);
}

struct FrameReport {
  uint64_t contacts = 0;
  uint64_t skipped_rows = 0;
  uint64_t rejected_updates = 0;
  uint32_t frozen = 0;
};

struct ContactWorld {
  std::unique_ptr<bodies::RigidBodyPool> pool;
  Handle ground;
  std::vector<Handle> boxes;
  std::vector<float> half_sizes;
  bodies::SimulationIslandState islands;
  ContactFrame manager;
  float dt = 1.0f / 60.0f;
  float friction = 0.5f;
  uint32_t iterations = 10;
  uint32_t freeze_threshold = 60;
  float quiet_speed = 1.0f;
  std::vector<bodies::IslandLabelEntry> last_labels;

  // Constraint kinds beside the contacts (joints, drives). `constraints` is
  // called once the frame's islands and plan exist and returns their island
  // hooks, which must stay valid until the frame's iterations end; `links`
  // holds the bodies those constraints tie together in one island.
  struct ConstraintHooks {
    IslandSerialPlan joints;
    IslandSerialPlan drives;
  };
  std::function<ConstraintHooks(const bodies::DynamicUpdatePlan&, const bodies::IslandLabels&)>
      constraints;
  std::vector<bodies::IslandLink> links;

  explicit ContactWorld(uint64_t capacity = 64) {
    pool = std::make_unique<bodies::RigidBodyPool>(must(bodies::new_rigid_body_pool(capacity)));
    ground = *must(
        bodies::insert_rigid_body(*pool, placement({0, 0, 0}), nullptr, bodies::kInsertStatic));
    islands = bodies::new_simulation_island_state(*pool, ground);
    static uint64_t next_manager = 1000;
    manager.manager = next_manager++;
    manager.static_body = ground;
    manager.body_pool = pool->authority;
    manager.maximum = 4096;
  }

  // A body that takes part in no contact.
  Handle add_body(const Vec3& centre, float inverse_mass, float moment) {
    return *must(bodies::insert_rigid_body(
        *pool, placement(centre),
        std::make_shared<const bodies::SimulationInertia>(bodies::SimulationInertia{
            {moment, moment, moment}, inverse_mass, 0, 0, 0, 0, 0}),
        bodies::kStateActive));
  }

  Handle add_box(const Vec3& centre, float half_size, float mass = 1.0f) {
    const Handle h = *must(bodies::insert_rigid_body(
        *pool, placement(centre), cube_inertia(half_size, mass), bodies::kStateActive));
    boxes.push_back(h);
    half_sizes.push_back(half_size);
    return h;
  }

  float half_size_of(const Handle& h) const {
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i] == h) return half_sizes[i];
    }
    throw std::runtime_error("not a box of this world");
  }

  bool active(const Handle& h) const {
    return (pool->slots[h.id].state & bodies::kStateMask) == bodies::kStateActive;
  }

  ContactSide side(const Handle& h) const {
    const bodies::RigidBodyMotion m = must(bodies::read_body_motion(*pool, h));
    const uint32_t state = pool->slots[h.id].state;
    const auto& t = m.inverse_inertia_world;
    ContactSide s;
    s.centre = m.position;
    s.token = h.id + 1;
    s.linear_velocity = m.linear_velocity;
    s.angular_velocity = m.angular_velocity;
    s.inverse_inertia_0 = {t.xx, t.xy, t.xz, t.scalar};
    s.inverse_inertia_1 = {t.zz, t.yy, t.yz, lane_from_bits(state)};
    s.linear_term = {m.acceleration.x, m.acceleration.y, m.acceleration.z, 0};
    s.angular_term = {m.accumulated.x, m.accumulated.y, m.accumulated.z, 0};
    return s;
  }

  ContactContribution contribution(const bodies::DynamicUpdatePlan& plan, const Handle& a,
                                   const Handle& b, const Vec3& point_a, const Vec3& point_b,
                                   const Vec3& normal) const {
    ContactGeometry g;
    g.a = side(a);
    g.b = side(b);
    g.point_a = point_a;
    g.point_b = point_b;
    g.normal = normal;
    g.token_a = a.id + 1;
    g.token_b = b.id + 1;
    ContactContribution c;
    c.pair.kind = b == ground ? kContactPairStaticB : kContactPairBodies;
    c.table_a = c.solver_a = a;
    c.table_b = c.solver_b = b;
    c.frame = plan.frame;
    c.phase = plan.phase;
    c.block = build_contact_solver_block(g, {friction, friction, 0.0f});
    c.body_pool = pool->authority;
    return c;
  }

  std::array<Vec3, 8> corners(const Handle& h) const {
    const bodies::RigidBodySlot& s = pool->slots[h.id];
    const float e = half_size_of(h);
    std::array<Vec3, 8> out{};
    for (int i = 0; i < 8; ++i) {
      const float cx = (i & 1) ? e : -e;
      const float cy = (i & 2) ? e : -e;
      const float cz = (i & 4) ? e : -e;
      const auto& r = s.rotation;
      out[i] = {s.position.x + cx * r[0].x + cy * r[1].x + cz * r[2].x,
                s.position.y + cx * r[0].y + cy * r[1].y + cz * r[2].y,
                s.position.z + cx * r[0].z + cy * r[1].z + cz * r[2].z};
    }
    return out;
  }

  struct PendingContact {
    Handle a, b;
    Vec3 point_a, point_b, normal;
  };

  // Corners below the plane y = 0 plus a margin; corners of one box inside
  // the top face or the x-facing sides of another (boxes stay nearly axis
  // aligned in these scenes).
  std::vector<PendingContact> find_contacts() const {
    constexpr float kMargin = 0.25f;
    std::vector<PendingContact> out;
    for (const Handle& a : boxes) {
      if (!active(a)) continue;
      for (const Vec3& c : corners(a)) {
        if (c.y < kMargin) out.push_back({a, ground, c, {c.x, 0.0f, c.z}, {0, 1, 0}});
      }
    }
    for (const Handle& a : boxes) {
      for (const Handle& b : boxes) {
        if (a == b || (!active(a) && !active(b))) continue;
        const bodies::RigidBodySlot& sb = pool->slots[b.id];
        const Vec3& pb = sb.position;
        const auto& axes = sb.rotation;
        const float eb = half_size_of(b);
        const float reach = eb + kMargin;
        const auto local = [&](const Vec3& w) {
          const Vec3 d{w.x - pb.x, w.y - pb.y, w.z - pb.z};
          return Vec3{d.x * axes[0].x + d.y * axes[0].y + d.z * axes[0].z,
                      d.x * axes[1].x + d.y * axes[1].y + d.z * axes[1].z,
                      d.x * axes[2].x + d.y * axes[2].y + d.z * axes[2].z};
        };
        const auto world = [&](const Vec3& l) {
          return Vec3{pb.x + l.x * axes[0].x + l.y * axes[1].x + l.z * axes[2].x,
                      pb.y + l.x * axes[0].y + l.y * axes[1].y + l.z * axes[2].y,
                      pb.z + l.x * axes[0].z + l.y * axes[1].z + l.z * axes[2].z};
        };
        const Vec3 centre_a = local(pool->slots[a.id].position);
        for (const Vec3& c : corners(a)) {
          const Vec3 l = local(c);
          // a's corner on b's top face.
          if (std::fabs(l.x) <= reach && std::fabs(l.z) <= reach && l.y > 0 && l.y < eb + kMargin &&
              centre_a.y > eb) {
            out.push_back({a, b, c, world({l.x, eb, l.z}), axes[1]});
          }
          // a's corner against b's +x face.
          if (std::fabs(l.y) <= reach && std::fabs(l.z) <= reach && l.x > 0 && l.x < eb + kMargin &&
              centre_a.x > eb) {
            out.push_back({a, b, c, world({eb, l.y, l.z}), axes[0]});
          }
        }
      }
    }
    return out;
  }

  // One physics frame. Every box is its own island group; touching boxes
  // are linked.
  FrameReport step() {
    FrameReport report;
    bodies::begin_rigid_body_frame(*pool, dt);
    must(bodies::reset_island_state(islands, *pool));
    const std::vector<PendingContact> pending = find_contacts();
    std::vector<bodies::IslandLink> frame_links = links;
    for (const Handle& h : boxes) {
      if (!active(h)) continue;
      bodies::IslandGroup g{h.id, {h}};
      frame_links.push_back({g, g});
    }
    for (const PendingContact& p : pending) {
      if (p.b == ground || !active(p.a) || !active(p.b)) continue;
      frame_links.push_back({{p.a.id, {p.a}}, {p.b.id, {p.b}}});
    }
    must(bodies::build_islands(islands, *pool, frame_links));
    const bodies::IslandLabels labels = must(bodies::read_island_labels(islands, *pool));
    last_labels = labels.entries;
    const bodies::DynamicUpdatePlan plan = must(bodies::build_dynamic_update_plan(*pool));

    std::vector<ContactContribution> statics;
    std::vector<ContactContribution> pairs;
    for (const PendingContact& p : pending) {
      ContactContribution c = contribution(plan, p.a, p.b, p.point_a, p.point_b, p.normal);
      (p.b == ground ? statics : pairs).push_back(c);
    }
    report.contacts = pending.size();
    PreparedContactPhase phase =
        must(run_contact_island_phase(manager, {statics, pairs, {}, {}}, plan, labels));
    report.skipped_rows = phase.skipped_rows.size();
    const ConstraintHooks hooks = constraints ? constraints(plan, labels) : ConstraintHooks{};
    if (!plan.entries.empty()) {
      ContactRfPlan rf = must(prepare_contact_plans(phase, bodies::kIslandCount, plan));
      ContactSerialPlanBinding binding{&rf, &plan, pool->lanes};
      run_island_iterations(contact_serial_plan_hook(binding), hooks.joints, hooks.drives,
                            bodies::kIslandCount, iterations);
      report.rejected_updates = rf.rejected_updates;
    }
    must(clear_static_solver_velocities(*pool));
    integrate(plan);
    report.frozen = must(freeze_quiet_bodies(*pool, freeze_threshold));
    return report;
  }

  // v' = v + a dt + P / dt, x' = x + v' dt + S, for linear and angular
  // motion; the records are then cleared for the next frame.
  void integrate(const bodies::DynamicUpdatePlan& plan) {
    for (const bodies::DynamicUpdatePlanEntry& entry : plan.entries) {
      bodies::RigidBodySlot& slot = pool->slots[entry.slot];
      const Handle h{pool->authority, entry.slot, slot.occurrence};
      bodies::SolverVelocityRecord& r = pool->lanes[entry.slot];
      const float inv_dt = 1.0f / dt;
      const Vec3 v{slot.linear_velocity.x + slot.acceleration.x * dt + r.primary_linear.x * inv_dt,
                   slot.linear_velocity.y + slot.acceleration.y * dt + r.primary_linear.y * inv_dt,
                   slot.linear_velocity.z + slot.acceleration.z * dt + r.primary_linear.z * inv_dt};
      const Vec3 w{slot.angular_velocity.x + r.primary_angular.x * inv_dt,
                   slot.angular_velocity.y + r.primary_angular.y * inv_dt,
                   slot.angular_velocity.z + r.primary_angular.z * inv_dt};
      const Vec3 p{slot.position.x + v.x * dt + r.secondary_linear.x,
                   slot.position.y + v.y * dt + r.secondary_linear.y,
                   slot.position.z + v.z * dt + r.secondary_linear.z};
      const Vec3 turn{w.x * dt + r.secondary_angular.x, w.y * dt + r.secondary_angular.y,
                      w.z * dt + r.secondary_angular.z};
      const math::Quaternion& q = slot.orientation;
      // q + (turn, 0) * q / 2, renormalised.
      math::Quaternion n{q.x + 0.5f * (turn.x * q.w + turn.y * q.z - turn.z * q.y),
                         q.y + 0.5f * (turn.y * q.w + turn.z * q.x - turn.x * q.z),
                         q.z + 0.5f * (turn.z * q.w + turn.x * q.y - turn.y * q.x),
                         q.w - 0.5f * (turn.x * q.x + turn.y * q.y + turn.z * q.z)};
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w);
      n = {n.x / length, n.y / length, n.z / length, n.w / length};
      must(bodies::write_rigid_body_transform(*pool, h, math::quat_to_matrix3(n, p)));
      must(bodies::write_rigid_body_linear_velocity(*pool, h, v));
      must(bodies::write_rigid_body_angular_velocity(*pool, h, w));
      r = bodies::SolverVelocityRecord{};
      const float speed = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
      slot.quiet_frames = speed < quiet_speed ? slot.quiet_frames + 1 : 0;
    }
  }

  uint8_t label_of(const Handle& h) const { return last_labels.at(h.id).label; }

  // Every body's placement, motion and state, bit for bit.
  uint64_t hash() const {
    uint64_t hash = 0;
    for (const Handle& h : boxes) {
      const bodies::RigidBodyState s = must(bodies::read_rigid_body_state(*pool, h));
      hash = mix(hash, &s.state, sizeof s.state);
      hash = mix(hash, &s.position, sizeof s.position);
      hash = mix(hash, &s.linear_velocity, sizeof s.linear_velocity);
      hash = mix(hash, &s.angular_velocity, sizeof s.angular_velocity);
      hash = mix(hash, s.rotation.data(), sizeof s.rotation);
    }
    return hash;
  }
};

}  // namespace tarvo2::core::physics::solver::testing
