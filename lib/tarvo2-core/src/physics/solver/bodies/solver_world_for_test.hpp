#pragma once

// A small simulation world for the joint and drive tests: a body pool with
// the world's static body, the island state, and the steps of a physics
// frame around the constraint phases (new frame, island labels, the frame
// plan, solver records loaded from the bodies' velocities) plus a
// semi-implicit Euler step that writes the solved records back.

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"

namespace tarvo2::core::physics::solver::bodies::testing {

using Handle = SimulationRigidBodyObservation;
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

}  // namespace tarvo2::core::physics::solver::bodies::testing
