#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_rigid_body_forces.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <vector>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

namespace tarvo2::core::physics::solver::bodies {

using math::NativeVector;
using math::RotatedInertia;
using math::Vec3;
using K = RigidBodyPoolErrorKind;

namespace {

constinit base::EnvPresenceSwitch g_trace_pushing_move("TARVO2_TRACE_PUSHING_MOVE");

constexpr float kOneFrame = 0.0166666675f;  // 1/60 as the float 0x3C888889

Vec3 xyz(const NativeVector& v) {
  return {v.x, v.y, v.z};
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 scale(const Vec3& v, float f) {
  return {v.x * f, v.y * f, v.z * f};
}

// acc + m * f, one fused step per component.
Vec3 add_force(const Vec3& acc, float m, const Vec3& f) {
  return {std::fma(m, f.x, acc.x), std::fma(m, f.y, acc.y), std::fma(m, f.z, acc.z)};
}

// acc + sign * (M * t), each component a fused chain over the tensor's row.
Vec3 add_torque(const Vec3& acc, const RotatedInertia& m, const Vec3& t, float sign = 1.0f) {
  const auto row = [&](float a, float b, float c, float start) {
    return std::fma(sign * c, t.z, std::fma(sign * b, t.y, std::fma(sign * a, t.x, start)));
  };
  return {row(m.xx, m.xy, m.xz, acc.x), row(m.xy, m.yy, m.yz, acc.y), row(m.xz, m.yz, m.zz, acc.z)};
}

// p.x * X + p.y * Y + p.z * Z over the body's axes.
Vec3 to_world(const std::array<Vec3, 3>& r, const Vec3& p) {
  return {std::fma(p.z, r[2].x, std::fma(p.y, r[1].x, p.x * r[0].x)),
          std::fma(p.z, r[2].y, std::fma(p.y, r[1].y, p.x * r[0].y)),
          std::fma(p.z, r[2].z, std::fma(p.y, r[1].z, p.x * r[0].z))};
}

Vec3 multiply(const std::array<Vec3, 3>& rows, const Vec3& v) {
  const auto row = [&](const Vec3& r) { return std::fma(r.z, v.z, std::fma(r.y, v.y, r.x * v.x)); };
  return {row(rows[0]), row(rows[1]), row(rows[2])};
}

base::ErrValue<RigidBodyPoolError> error(K kind, uint32_t slot = 0) {
  return base::Err(RigidBodyPoolError{kind, 0, slot, 0});
}

// The new accumulators of one kernel, written only when both are finite.
struct Accumulators {
  Vec3 acceleration;
  Vec3 accumulated;
};

PoolResult<RigidBodySlot*> checked_slot(RigidBodyPool& pool, const Body& h) {
  TARVO2_TRY(resolve_rigid_body_handle(pool, h));
  return &pool.slots[h.id];
}

PoolResult<void> commit(RigidBodyPool& pool, const Body& h, const Accumulators& next, bool wake) {
  if (!finite(next.acceleration) || !finite(next.accumulated)) {
    return error(K::kNonFiniteImpulse, h.id);
  }
  if (wake) TARVO2_TRY(prepare_rigid_body_for_force(pool, h));
  RigidBodySlot& slot = pool.slots[h.id];
  slot.acceleration = next.acceleration;
  slot.accumulated = next.accumulated;
  slot.quiet_frames = 0;
  return base::Ok{};
}

Vec3 clamp_angular(const Vec3& accumulated, float maximum) {
  if (!(maximum > 0.0f)) return accumulated;
  auto clamped = math::native_vector_clamp_length(
      {0, 0.0f, accumulated.x, accumulated.y, accumulated.z}, maximum);
  if (!clamped) base::panic("positive maximum and infallible host clamp numeric");
  return xyz(*clamped);
}

// accumulated + M * ((I * (delta * k)) * k): a change of angular velocity per
// frame expressed as the torque that makes it.
Vec3 add_angular_change(const RigidBodySlot& slot, const Vec3& delta) {
  const std::array<Vec3, 3> inertia = rigid_body_world_inertia(slot.inverse_inertia_world);
  const Vec3 torque = scale(multiply(inertia, scale(delta, kFramesPerSecond)), kFramesPerSecond);
  return add_torque(slot.accumulated, slot.inverse_inertia_world, torque);
}

// The spin of the body about the target's axis, per frame: the current
// angular velocity (per second) times 1/60 projected on the target's
// direction (none for a target of length 1e-6 or less), and the target
// minus that spin.
struct SpinAboutTarget {
  Vec3 current;
  Vec3 remaining;
};

SpinAboutTarget spin_about(const RigidBodySlot& slot, const Vec3& target) {
  const Vec3 w = scale(slot.angular_velocity, kOneFrame);
  const float length_sq = math::console_length_sq(target.x, target.y, target.z);
  Vec3 n{};
  if (length_sq - 1e-12f > 0.0f) n = scale(target, math::refined_rsqrt(length_sq));
  const float s = math::native_dot3_vec3(n, w);
  return {scale(n, s),
          {std::fma(-n.x, s, target.x), std::fma(-n.y, s, target.y), std::fma(-n.z, s, target.z)}};
}

PoolResult<void> set_drag(RigidBodyPool& pool, const Body& h,
                          const std::shared_ptr<MutableInertia>& record, float value) {
  const RigidBodySlot& slot = pool.slots[h.id];
  if (slot.inertia.mutable_record != record) return error(K::kInertiaOwnerMismatch, h.id);
  auto guard = record->lock();
  if (!guard) return error(K::kInertiaLockPoisoned);
  MutableInertiaValue& v = **guard;
  if (v.owner != pool.authority) return error(K::kInertiaOwnerPoolMismatch);
  v.inertia.angular_drag = value;
  return base::Ok{};
}

}  // namespace

std::array<Vec3, 3> rigid_body_world_inertia(const RotatedInertia& m) {
  const float c00 = std::fma(m.yy, m.zz, -(m.yz * m.yz));
  const float c01 = std::fma(m.xz, m.yz, -(m.xy * m.zz));
  const float c02 = std::fma(m.xy, m.yz, -(m.yy * m.xz));
  const float c11 = std::fma(m.xx, m.zz, -(m.xz * m.xz));
  const float c12 = std::fma(m.xy, m.xz, -(m.xx * m.yz));
  const float c22 = std::fma(m.xx, m.yy, -(m.xy * m.xy));
  const float det = math::native_dot3_vec3({m.xx, m.xy, m.xz}, {c00, c01, c02});
  const float r = math::refined_reciprocal(det);
  return {Vec3{c00 * r, c01 * r, c02 * r}, Vec3{c01 * r, c11 * r, c12 * r},
          Vec3{c02 * r, c12 * r, c22 * r}};
}

PoolResult<uint32_t> prepare_rigid_body_for_force(RigidBodyPool& pool, const Body& h) {
  RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  if ((slot->state & kStateMask) == kStateFrozen) TARVO2_TRY(wake_rigid_body(pool, h));
  slot->quiet_frames = 0;
  return slot->id;
}

PoolResult<void> apply_grab_force(RigidBodyPool& pool, const Body& h, const NativeVector& force,
                                  const NativeVector& local_point, float maximum) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 f = xyz(force);
  const float m = slot->inverse_inertia_world.scalar;
  Accumulators next{add_force(slot->acceleration, m, f), {}};
  const Vec3 r = to_world(slot->rotation, xyz(local_point));
  next.accumulated = clamp_angular(
      add_torque(slot->accumulated, slot->inverse_inertia_world, math::vec3_cross(r, f)), maximum);
  TARVO2_TRY(commit(pool, h, next, true));
  if (g_trace_pushing_move.on()) {
    const Vec3& a = next.acceleration;
    base::log_fmt("grab force: body slot {} inverse mass {} force accumulator [{}, {}, {}]", h.id,
                  m, a.x, a.y, a.z);
  }
  return base::Ok{};
}

PoolResult<void> apply_rigid_body_torque(RigidBodyPool& pool, const Body& h,
                                         const NativeVector& torque, float maximum) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Accumulators next{
      slot->acceleration,
      clamp_angular(add_torque(slot->accumulated, slot->inverse_inertia_world, xyz(torque)),
                    maximum)};
  return commit(pool, h, next, true);
}

PoolResult<void> apply_local_torque(RigidBodyPool& pool, const Body& h,
                                    const NativeVector& torque) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 t = to_world(slot->rotation, xyz(torque));
  return commit(pool, h,
                {slot->acceleration, add_torque(slot->accumulated, slot->inverse_inertia_world, t)},
                false);
}

PoolResult<void> apply_force_at_local_point(RigidBodyPool& pool, const Body& h,
                                            const NativeVector& force,
                                            const NativeVector& local_point,
                                            float vertical_offset) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 f = xyz(force);
  const Vec3 r =
      to_world(slot->rotation, {local_point.x, local_point.y + vertical_offset, local_point.z});
  const Accumulators next{
      add_force(slot->acceleration, slot->inverse_inertia_world.scalar, f),
      add_torque(slot->accumulated, slot->inverse_inertia_world, math::vec3_cross(f, r), -1.0f)};
  return commit(pool, h, next, false);
}

PoolResult<void> apply_force_at_world_point(RigidBodyPool& pool, const Body& h,
                                            const NativeVector& force, const NativeVector& point,
                                            const NativeVector& reference) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 f = xyz(force);
  const Vec3 r = math::vec3_sub(xyz(point), xyz(reference));
  const Accumulators next{
      add_force(slot->acceleration, slot->inverse_inertia_world.scalar, f),
      add_torque(slot->accumulated, slot->inverse_inertia_world, math::vec3_cross(f, r), -1.0f)};
  return commit(pool, h, next, false);
}

PoolResult<void> apply_angular_velocity_change(RigidBodyPool& pool, const Body& h,
                                               const NativeVector& change) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  return commit(pool, h, {slot->acceleration, add_angular_change(*slot, xyz(change))}, false);
}

PoolResult<void> apply_target_angular_velocity_exact(RigidBodyPool& pool, const Body& h,
                                                     const NativeVector& target) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 t = xyz(target);
  const Vec3 delta = spin_about(*slot, t).remaining;
  return commit(pool, h, {slot->acceleration, add_angular_change(*slot, delta)}, false);
}

PoolResult<void> apply_target_angular_velocity(RigidBodyPool& pool, const Body& h,
                                               const NativeVector& target) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  const Vec3 t = xyz(target);
  const SpinAboutTarget spin = spin_about(*slot, t);
  const Vec3 remaining = spin.remaining;
  Vec3 delta = remaining;
  if (math::native_dot3_vec3(spin.current, t) < 0.0f) {
    delta = t;  // spinning against the target
  } else if (math::native_dot3_vec3(remaining, t) < 0.0f) {
    delta = {};  // already faster than the target
  }
  return commit(pool, h, {slot->acceleration, add_angular_change(*slot, delta)}, false);
}

PoolResult<void> set_mutable_inertia_angular_drag(RigidBodyPool& pool, const Body& h,
                                                  const std::shared_ptr<MutableInertia>& record,
                                                  float value) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  if (slot->inertia.kind != InertiaKind::kMutable) return error(K::kImmutableInertia, h.id);
  return set_drag(pool, h, record, value);
}

PoolResult<void> set_rigid_body_angular_drag(RigidBodyPool& pool, const Body& h, float value) {
  const RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  if (slot->inertia.kind != InertiaKind::kMutable) return error(K::kImmutableInertia, h.id);
  return set_drag(pool, h, slot->inertia.mutable_record, value);
}

PoolResult<std::shared_ptr<MutableInertia>> rigid_body_mutable_inertia(const RigidBodyPool& pool,
                                                                       const Body& h) {
  TARVO2_TRY(resolve_rigid_body_handle(pool, h));
  const RigidBodySlot& slot = pool.slots[h.id];
  if (slot.inertia.kind != InertiaKind::kMutable) return error(K::kImmutableInertia, h.id);
  return slot.inertia.mutable_record;
}

PoolResult<void> set_rigid_bodies_linear_drag(RigidBodyPool& pool, std::span<const Body> handles,
                                              float value) {
  std::vector<std::shared_ptr<MutableInertia>> records;
  records.reserve(handles.size());
  for (const Body& h : handles) {
    records.push_back(TARVO2_TRY(rigid_body_mutable_inertia(pool, h)));
  }
  for (const std::shared_ptr<MutableInertia>& record : records) {
    auto guard = record->lock();
    if (!guard) return error(K::kInertiaLockPoisoned);
    MutableInertiaValue& v = **guard;
    if (v.owner != pool.authority) return error(K::kInertiaOwnerPoolMismatch);
    v.inertia.linear_drag = value;
  }
  return base::Ok{};
}

base::Result<void, SkeletonDragError> set_skeleton_drags(
    RigidBodyPool& pool, const std::array<Body, kSkeletonBodies>& handles,
    const std::array<std::shared_ptr<MutableInertia>, kSkeletonBodies>& records, bool angular,
    float value) {
  const float per_second = value * kFramesPerSecond;
  for (uint32_t group = 0; group < kSkeletonBodies; group += 4) {
    std::array<SimulationInertia, 4> copies{};
    for (uint32_t i = 0; i < 4; ++i) {
      auto guard = records[group + i]->lock();
      if (!guard) {
        return base::Err(
            SkeletonDragError{RigidBodyPoolError{K::kInertiaLockPoisoned, 0, 0, 0}, group + i});
      }
      copies[i] = (*guard)->inertia;
    }
    for (uint32_t i = 0; i < 4; ++i) {
      (angular ? copies[i].angular_drag : copies[i].linear_drag) = per_second;
      auto stored = set_rigid_body_mutable_inertia(pool, handles[group + i], records[group + i],
                                                   copies[i], std::nullopt);
      if (!stored) return base::Err(SkeletonDragError{stored.error(), group + i});
    }
  }
  return base::Ok{};
}

PoolResult<void> set_living_world_body_motion(RigidBodyPool& pool, const Body& h,
                                              const Vec3& linear_velocity,
                                              const Vec3& angular_velocity, bool lift) {
  RigidBodySlot* slot = TARVO2_TRY(checked_slot(pool, h));
  if (!finite(linear_velocity) || !finite(angular_velocity)) {
    return error(K::kNonFiniteImpulse, h.id);
  }
  if (lift) {
    if ((slot->state & kStateMask) == kStateFrozen) TARVO2_TRY(wake_rigid_body(pool, h));
    slot->quiet_frames = 0;
    // An upward force of the body's weight, applied through the inverse mass
    // like every force. A body of inverse mass 0 is moved by no force, so it
    // gets none (9.8 / 0 * 0 would be NaN).
    const float m = slot->inverse_inertia_world.scalar;
    const float weight = 9.8f / m;
    if (std::isfinite(weight)) {
      Vec3& a = slot->acceleration;
      a = {a.x + 0.0f * m, a.y + weight * m, a.z + 0.0f * m};
    }
  }
  TARVO2_TRY(set_rigid_body_linear_velocity(pool, h, linear_velocity));
  TARVO2_TRY(set_rigid_body_angular_velocity(pool, h, angular_velocity));
  if ((slot->state & kStateMask) == kStateFrozen) TARVO2_TRY(wake_rigid_body(pool, h));
  return keep_rigid_body_awake(pool, h);
}

}  // namespace tarvo2::core::physics::solver::bodies
