#include "lib/tarvo2-core/src/physics/solver/bodies/external_player_driver.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using Handle = SimulationRigidBodyObservation;

base::ErrValue<std::string> text(const RigidBodyPoolError& e) {
  return base::Err(e.message());
}

base::ErrValue<std::string> text(const char* message) {
  return base::Err(std::string(message));
}

bool contains(std::span<const Handle> list, const Handle& h) {
  return std::find(list.begin(), list.end(), h) != list.end();
}

// The handle tests alone (authority, range, occurrence, not free).
DriverResult<void> handle_tests(const RigidBodyPool& pool, const Handle& h) {
  if (auto snapshot = read_body_solver_snapshot(pool, h); !snapshot) return text(snapshot.error());
  return base::Ok{};
}

bool finite(const math::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const ModeBodyState& s) {
  for (const math::Vector4& r : s.transform.rows) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w)) {
      return false;
    }
  }
  return finite(s.linear_velocity) && finite(s.angular_velocity);
}

DriverResult<DynamicUpdate> staged_update(const RigidBodyPool& pool, const ModeBodyState& s) {
  // Finite rows can still be parallel; their NaN axes must not reach the body.
  const std::optional<math::Matrix4> placement = orthonormal_body_placement(s.transform);
  if (!placement) {
    return text(
        RigidBodyPoolError{RigidBodyPoolErrorKind::kDegenerateTransform, 0, s.handle.id, 0});
  }
  auto inertia = read_slot_inertia(pool, s.handle.id);
  if (!inertia) return text(inertia.error());
  const math::RotatedInertia world = *inertia ? world_inverse_inertia(*placement, **inertia)
                                              : pool.slots[s.handle.id].inverse_inertia_world;
  return DynamicUpdate{s.handle,          *placement,         body_orientation(*placement),
                       s.linear_velocity, s.angular_velocity, world};
}

void write_update(RigidBodySlot& slot, const DynamicUpdate& u) {
  for (size_t i = 0; i < 3; ++i) {
    const math::Vector4& row = u.transform.rows[i];
    slot.rotation[i] = {row.x, row.y, row.z};
  }
  const math::Vector4& p = u.transform.rows[3];
  slot.position = {p.x, p.y, p.z};
  slot.orientation = u.orientation;
  slot.linear_velocity = u.linear_velocity;
  slot.angular_velocity = u.angular_velocity;
  slot.inverse_inertia_world = u.inverse_inertia_world;
}

}  // namespace

DriverResult<void> set_published_mode_bodies(RigidBodyPool& pool, std::span<const Handle> bodies) {
  for (const Handle& h : bodies) {
    if (auto checked = check_rigid_body_handle(pool, h); !checked) return text(checked.error());
  }
  std::erase_if(pool.staged_updates,
                [&](const DynamicUpdate& u) { return !contains(bodies, u.handle); });
  pool.published_mode_bodies.assign(bodies.begin(), bodies.end());
  return base::Ok{};
}

DriverResult<RigidBodySnapshot> read_native_body_state(const RigidBodyPool& pool, const Handle& h) {
  auto snapshot = read_rigid_body_snapshot(pool, h);
  if (!snapshot) return text(snapshot.error());
  return std::move(snapshot).value();
}

DriverResult<void> publish_mode_bodies(RigidBodyPool& pool, std::span<const ModeBodyState> states) {
  std::vector<DynamicUpdate> entries;
  entries.reserve(states.size());
  for (const ModeBodyState& s : states) {
    TARVO2_TRY(handle_tests(pool, s.handle));
    if (!contains(pool.published_mode_bodies, s.handle)) {
      return text("Mode publication requires its own physical occurrence");
    }
    const bool duplicate = std::any_of(entries.begin(), entries.end(), [&](const DynamicUpdate& u) {
      return u.handle == s.handle;
    });
    if (duplicate) return text("Duplicate mode body publication");
    if (!finite(s)) return text("Nonfinite mode body publication");
    entries.push_back(TARVO2_TRY(staged_update(pool, s)));
  }
  if (entries.size() != pool.published_mode_bodies.size()) {
    return text("Incomplete mode body publication");
  }
  pool.staged_updates = std::move(entries);
  return base::Ok{};
}

DriverResult<void> apply_native_solver_return(RigidBodyPool& pool) {
  if (auto valid = validate_rigid_body_pool(pool); !valid) return text(valid.error());
  if (pool.staged_updates.size() != pool.published_mode_bodies.size()) {
    return text("Incomplete native solver return");
  }
  for (const DynamicUpdate& u : pool.staged_updates) {
    if (!contains(pool.published_mode_bodies, u.handle)) {
      return text("Foreign native solver return");
    }
    TARVO2_TRY(handle_tests(pool, u.handle));
  }
  for (const DynamicUpdate& u : pool.staged_updates) write_update(pool.slots[u.handle.id], u);

  const std::vector<Handle> returned = std::exchange(pool.published_mode_bodies, {});
  pool.staged_updates.clear();
  pool.frame.reset();
  for (const Handle& h : returned) {
    TARVO2_TRY(handle_tests(pool, h));
    if ((pool.slots[h.id].state & kStateMask) == kStateFrozen) {
      if (auto woken = wake_rigid_body(pool, h); !woken) return text(woken.error());
    }
    if (auto awake = keep_rigid_body_awake(pool, h); !awake) return text(awake.error());
  }
  return base::Ok{};
}

}  // namespace tarvo2::core::physics::solver::bodies
