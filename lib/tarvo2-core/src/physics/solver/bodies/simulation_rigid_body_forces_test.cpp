#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_rigid_body_forces.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using math::NativeVector;
using math::Vec3;
using testing::must;
using testing::SolverWorld;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}
NativeVector nv(float x, float y, float z) {
  return {0, 0.0f, x, y, z};
}

bool same(const Vec3& a, const Vec3& b) {
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

const RigidBodySlot& slot_of(const SolverWorld& w, const Body& h) {
  return w.pool->slots[h.id];
}

TEST(TargetAngularVelocity, OneSidedAndExactForms) {
  SolverWorld w;
  const NativeVector target = nv(0, 0, 0.1f);  // per frame about z
  struct Case {
    Vec3 spin;         // per second
    bool adds_target;  // the one-sided form adds the whole target
    bool adds_nothing;
  };
  for (const Case c : {Case{{0, 0, 12}, false, true}, Case{{0, 0, -3}, true, false},
                       Case{{0, 0, 3}, false, false}}) {
    const Body one_sided = w.add({0, 1, 0}, 1, 2);
    const Body exact = w.add({0, 1, 0}, 1, 2);
    const Body reference = w.add({0, 1, 0}, 1, 2);
    for (const Body& b : {one_sided, exact, reference}) {
      must(set_rigid_body_angular_velocity(*w.pool, b, c.spin));
      w.pool->slots[b.id].quiet_frames = 7;
    }
    must(apply_target_angular_velocity(*w.pool, one_sided, target));
    must(apply_target_angular_velocity_exact(*w.pool, exact, target));
    EXPECT_EQ(slot_of(w, one_sided).quiet_frames, 0u);
    // The exact form adds target - spin about the target's axis.
    const float spin_per_frame = c.spin.z * 0.0166666675f;
    must(apply_angular_velocity_change(*w.pool, reference, nv(0, 0, 0.1f - spin_per_frame)));
    EXPECT_NEAR(slot_of(w, exact).accumulated.z, slot_of(w, reference).accumulated.z, 1e-2f);
    if (c.adds_nothing) {
      EXPECT_TRUE(same(slot_of(w, one_sided).accumulated, {0, 0, 0}));
    } else if (c.adds_target) {
      const Body full = w.add({0, 1, 0}, 1, 2);
      must(apply_angular_velocity_change(*w.pool, full, target));
      EXPECT_TRUE(same(slot_of(w, one_sided).accumulated, slot_of(w, full).accumulated));
    } else {
      EXPECT_TRUE(same(slot_of(w, one_sided).accumulated, slot_of(w, exact).accumulated));
    }
    for (const Body& b : {one_sided, exact, reference}) must(remove_rigid_body(*w.pool, b));
  }
}

TEST(TargetAngularVelocity, TinyTargetIsAddedWhole) {
  SolverWorld w;
  const NativeVector tiny = nv(1e-7f, 0, 0);
  const Body a = w.add({0, 1, 0}, 1, 2);
  const Body b = w.add({0, 1, 0}, 1, 2);
  must(set_rigid_body_angular_velocity(*w.pool, a, {5, 0, 0}));
  must(apply_target_angular_velocity(*w.pool, a, tiny));
  must(apply_angular_velocity_change(*w.pool, b, tiny));
  EXPECT_TRUE(same(slot_of(w, a).accumulated, slot_of(w, b).accumulated));
  // Through the inertia and back: about the change times 60 squared.
  EXPECT_NEAR(slot_of(w, b).accumulated.x, 1e-7f * 3600.0f, 1e-8f);
}

TEST(ForceKernels, GrabWakesAFrozenBodyAndLocalForceDoesNot) {
  SolverWorld w;
  const Body grabbed = w.add({0, 1, 0}, 0.5f, 2, kInsertFrozen);
  const Body pushed = w.add({0, 1, 0}, 0.5f, 2, kInsertFrozen);
  const Vec3 a0 = slot_of(w, grabbed).acceleration;  // the weight at insertion
  must(apply_grab_force(*w.pool, grabbed, nv(2, 0, 0), nv(0, 1, 0), 0));
  must(apply_force_at_local_point(*w.pool, pushed, nv(2, 0, 0), nv(0, 1, 0), 0));
  EXPECT_EQ(slot_of(w, grabbed).state & kStateMask, kStateActive);
  EXPECT_EQ(slot_of(w, pushed).state & kStateMask, kStateFrozen);
  EXPECT_EQ(slot_of(w, grabbed).quiet_frames, 0u);
  EXPECT_EQ(slot_of(w, pushed).quiet_frames, 0u);
  // Both: acceleration += 0.5 * F; torque r x F = (0, 1, 0) x (2, 0, 0) =
  // (0, 0, -2), accumulated = M * torque = (0, 0, -4).
  for (const Body& b : {grabbed, pushed}) {
    EXPECT_TRUE(same(slot_of(w, b).acceleration, {a0.x + 1, a0.y, a0.z}));
    EXPECT_TRUE(same(slot_of(w, b).accumulated, {0, 0, -4}));
  }
}

TEST(ForceKernels, WorldPointAndVerticalOffset) {
  SolverWorld w;
  const Body local = w.add({0, 1, 0}, 1, 1);
  const Body world = w.add({0, 1, 0}, 1, 1);
  must(apply_force_at_local_point(*w.pool, local, nv(0, 0, 3), nv(1, 0, 0), 0.5f));
  must(apply_force_at_world_point(*w.pool, world, nv(0, 0, 3), nv(1, 1.5f, 0), nv(0, 1, 0)));
  EXPECT_TRUE(same(slot_of(w, local).accumulated, slot_of(w, world).accumulated));
  EXPECT_TRUE(same(slot_of(w, local).accumulated, {1.5f, -3, 0}));
}

TEST(ForceKernels, AngularClampOnlyForPositiveMaximum) {
  SolverWorld w;
  const Body unclamped = w.add({0, 1, 0}, 1, 1);
  const Body clamped = w.add({0, 1, 0}, 1, 1);
  must(apply_grab_force(*w.pool, unclamped, nv(10, 0, 0), nv(0, 1, 0), 0));
  must(apply_grab_force(*w.pool, clamped, nv(10, 0, 0), nv(0, 1, 0), 2));
  EXPECT_EQ(slot_of(w, unclamped).accumulated.z, -10.0f);
  EXPECT_NEAR(slot_of(w, clamped).accumulated.z, -2.0f, 1e-6f);
  must(apply_rigid_body_torque(*w.pool, clamped, nv(0, 0, -10), 3));
  EXPECT_NEAR(slot_of(w, clamped).accumulated.z, -3.0f, 1e-6f);
}

// A tensor with no inverse (a body that nothing turns) or a non-finite
// argument would put infinities or NaN into the accumulators: the kernel
// fails and the body stays as it was.
TEST(ForceKernels, NonFiniteResultsAreRefused) {
  SolverWorld w;
  const Body locked = w.add({0, 1, 0}, 1, 0);
  const Body plain = w.add({0, 1, 0}, 1, 1, kInsertFrozen);
  const float inf = std::numeric_limits<float>::infinity();
  const RigidBodySlot before_locked = slot_of(w, locked);
  const RigidBodySlot before_plain = slot_of(w, plain);
  using Call = PoolResult<void> (*)(SolverWorld&, const Body&, const Body&);
  const Call calls[] = {
      [](SolverWorld& s, const Body& l, const Body&) {
        return apply_angular_velocity_change(*s.pool, l, nv(0, 0.1f, 0));
      },
      [](SolverWorld& s, const Body& l, const Body&) {
        return apply_target_angular_velocity_exact(*s.pool, l, nv(0, 0.1f, 0));
      },
      [](SolverWorld& s, const Body&, const Body& p) {
        return apply_grab_force(*s.pool, p, nv(std::numeric_limits<float>::infinity(), 0, 0),
                                nv(0, 1, 0), 0);
      },
      [](SolverWorld& s, const Body&, const Body& p) {
        return apply_rigid_body_torque(*s.pool, p, nv(0, std::nanf(""), 0), 0);
      },
  };
  for (const Call call : calls) {
    auto r = call(w, locked, plain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, RigidBodyPoolErrorKind::kNonFiniteImpulse);
  }
  EXPECT_TRUE(same(slot_of(w, locked).accumulated, before_locked.accumulated));
  EXPECT_TRUE(same(slot_of(w, plain).acceleration, before_plain.acceleration));
  EXPECT_EQ(slot_of(w, plain).state, before_plain.state);  // not woken
  auto motion = set_living_world_body_motion(*w.pool, plain, {inf, 0, 0}, {}, false);
  ASSERT_FALSE(motion);
  EXPECT_TRUE(same(slot_of(w, plain).linear_velocity, before_plain.linear_velocity));
}

TEST(LivingWorldMotion, LiftCarriesWeightAndWakes) {
  SolverWorld w;
  const Body body = w.add({0, 1, 0}, 0.5f, 1, kInsertFrozen);
  const Body immovable = w.add({0, 1, 0}, 0, 1);
  const float weight = slot_of(w, body).acceleration.y;
  const float immovable_weight = slot_of(w, immovable).acceleration.y;
  must(set_living_world_body_motion(*w.pool, body, {1, 2, 3}, {0, 0, 1}, true));
  EXPECT_EQ(slot_of(w, body).state & kStateMask, kStateActive);
  EXPECT_EQ(slot_of(w, body).quiet_frames, 0u);
  EXPECT_EQ(slot_of(w, body).acceleration.y, weight + 9.8f);
  EXPECT_TRUE(same(slot_of(w, body).linear_velocity, {1, 2, 3}));
  EXPECT_FALSE(current_rigid_body_frame(*w.pool));  // velocities set from outside
  // Inverse mass 0: no force moves it, and no NaN reaches it.
  must(set_living_world_body_motion(*w.pool, immovable, {0, 0, 0}, {0, 0, 0}, true));
  EXPECT_TRUE(finite(slot_of(w, immovable).acceleration));
  EXPECT_EQ(slot_of(w, immovable).acceleration.y, immovable_weight);
}

struct DragWorld {
  SolverWorld world{32};
  std::vector<Body> bodies;
  std::vector<std::shared_ptr<MutableInertia>> records;

  explicit DragWorld(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      bodies.push_back(world.add({0, 1, 0}));
      auto record =
          make_mutable_inertia({world.pool->authority, std::nullopt, *testing::inertia(1, 1)});
      must(retain_rigid_body_mutable_inertia(*world.pool, bodies.back(), record));
      records.push_back(record);
    }
  }
  SimulationInertia value(std::size_t i) { return (*records[i]->lock())->inertia; }
};

TEST(Drags, LinearDragIsAllOrNothing) {
  DragWorld d(2);
  const Body shared = d.world.add({0, 1, 0});
  const std::vector<Body> handles{d.bodies[0], shared, d.bodies[1]};
  auto r = set_rigid_bodies_linear_drag(*d.world.pool, handles, 0.5f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RigidBodyPoolErrorKind::kImmutableInertia);
  EXPECT_EQ(d.value(0).linear_drag, 0.0f);
  must(set_rigid_bodies_linear_drag(*d.world.pool, d.bodies, 0.5f));
  EXPECT_EQ(d.value(1).linear_drag, 0.5f);
}

TEST(Drags, AngularDragNeedsTheBodysOwnRecord) {
  DragWorld d(2);
  must(set_rigid_body_angular_drag(*d.world.pool, d.bodies[0], 0.25f));
  EXPECT_EQ(d.value(0).angular_drag, 0.25f);
  auto r = set_mutable_inertia_angular_drag(*d.world.pool, d.bodies[0], d.records[1], 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RigidBodyPoolErrorKind::kInertiaOwnerMismatch);
}

TEST(Drags, SkeletonDragsArePerSecond) {
  DragWorld d(kSkeletonBodies);
  std::array<Body, kSkeletonBodies> handles{};
  std::array<std::shared_ptr<MutableInertia>, kSkeletonBodies> records{};
  for (std::size_t i = 0; i < kSkeletonBodies; ++i) {
    handles[i] = d.bodies[i];
    records[i] = d.records[i];
  }
  ASSERT_TRUE(set_skeleton_drags(*d.world.pool, handles, records, true, 0.5f));
  EXPECT_EQ(bits(d.value(23).angular_drag), bits(0.5f * 59.9999962f));
  EXPECT_NE(d.value(23).angular_drag, 30.0f);
  // A foreign record at position 9: the first two groups stay written.
  records[9] = d.records[10];
  auto r = set_skeleton_drags(*d.world.pool, handles, records, false, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position, 9u);
  EXPECT_EQ(d.value(7).linear_drag, 59.9999962f);
  EXPECT_EQ(d.value(11).linear_drag, 0.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
