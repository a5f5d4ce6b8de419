#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::joints {
namespace {

using testing::FramePlan;
using testing::Handle;
using testing::must;
using testing::SolverWorld;
using PhaseKind = JointPhaseError::Kind;
using PlanKind = JointPlanError::Kind;
using CheckKind = JointIslandCheckError::Kind;

JointFrames hinge_frames(float half_length) {
  return {
      {0, 0, 0, 1}, {half_length, 0, 0, 0}, {0, 0, 0, 1}, {-half_length, 0, 0, 0}, {0, 0, 0, 1}};
}

// A ball joint: no linear box, no linear rate, free rotation.
JointLimits ball() {
  JointLimits l{};
  l.angular_rate_limit_0 = 3.4e38f;
  l.angular_rate_limit_12 = 3.4e38f;
  l.angular_limit_kind = 4;
  l.angular_mode = 2;
  return l;
}

struct JointWorld : SolverWorld {
  SimulationJointPool joints = must(new_simulation_joint_pool(8));

  SimulationJointIdentity join(const Handle& b, const Handle& a, float half_length = 0.5f) {
    return *must(insert_joint(joints, b, a,
                              std::make_shared<const JointFrames>(hinge_frames(half_length)),
                              std::make_shared<const JointLimits>(ball())));
  }
};

base::Result<PreparedJointPhase, JointPhaseError> phase_of(const JointWorld& w,
                                                           const FramePlan& f) {
  return run_joint_island_phase(w.joints, f.plan, f.labels);
}

PhaseKind phase_failure(const base::Result<PreparedJointPhase, JointPhaseError>& r) {
  return r ? PhaseKind{255} : r.error().kind;
}

std::size_t entries(const PreparedJointPhase& p) {
  std::size_t n = 0;
  for (const auto& list : p.islands) n += list.size();
  return n;
}

TEST(JointIslandPhase, EmptyPoolGivesEmptyPhase) {
  JointWorld w;
  w.add({0, 1, 0});
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(entries(p), 0u);
  EXPECT_EQ(p.frame, f.plan.frame);
  EXPECT_EQ(p.phase, f.plan.phase);
  EXPECT_EQ(p.joint_pool, w.joints.authority);
  EXPECT_EQ(p.body_pool, w.pool->authority);
}

TEST(JointIslandPhase, AdmitsJointsWithAnActiveBody) {
  JointWorld w;
  const Handle frozen_1 = w.add({0, 1, 0}, 1, 6, bodies::kInsertFrozen);
  const Handle frozen_2 = w.add({1, 1, 0}, 1, 6, bodies::kInsertFrozen);
  const Handle active = w.add({2, 1, 0});
  const SimulationJointIdentity skipped = w.join(frozen_1, frozen_2);
  const SimulationJointIdentity admitted = w.join(frozen_2, active);
  const SimulationJointIdentity to_ground = w.join(w.ground, active);
  FramePlan f = w.begin({});
  f.labels.entries[active.id].label = 4;
  PreparedJointPhase p = must(phase_of(w, f));
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].joint, admitted);
  EXPECT_EQ(p.rows[0].active_ordinal, 1u);  // the skipped joint still counts
  EXPECT_EQ(p.rows[0].body_a, active);
  EXPECT_EQ(p.rows[0].body_b, frozen_2);
  EXPECT_EQ(p.rows[1].joint, to_ground);
  EXPECT_EQ(p.rows[1].row_ordinal, 1u);
  // Body B's label (frozen: 0), or body A's when B is the static body.
  ASSERT_EQ(p.islands[0].size(), 1u);
  ASSERT_EQ(p.islands[4].size(), 1u);
  EXPECT_EQ(p.islands[4][0].joint, to_ground);
  EXPECT_EQ(joint_row_token(p.rows[1].jacobian, kArmA), active.id + 1);
  EXPECT_EQ(joint_row_token(p.rows[1].jacobian, kArmB), w.ground.id + 1);
  EXPECT_EQ(joint_row_token(p.rows[1].jacobian, kLinearAxes), to_ground.id + 1);
  (void)skipped;

  // Frozen body B contributes no mass to the row.
  EXPECT_EQ(p.rows[0].jacobian.v[kInertiaB].w, 0.0f);
}

TEST(JointIslandPhase, PublishedModeBodyLeavesJointOut) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  w.join(b, a);
  w.pool->published_mode_bodies.push_back(b);
  FramePlan f = w.begin({});
  EXPECT_TRUE(must(phase_of(w, f)).rows.empty());
}

TEST(JointIslandPhase, Failures) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  w.join(b, a);
  {
    FramePlan f = w.begin({});
    f.labels.frame += 1;
    EXPECT_EQ(phase_failure(phase_of(w, f)), PhaseKind::kIslandMapFrameMismatch);
    f.labels.frame -= 1;
    f.labels.pool += 1;
    EXPECT_EQ(phase_failure(phase_of(w, f)), PhaseKind::kIslandMapBodyPoolMismatch);
  }
  {
    FramePlan f = w.begin({});
    f.labels.entries[a.id].occurrence = 0;
    auto r = phase_of(w, f);
    ASSERT_EQ(phase_failure(r), PhaseKind::kMissingIslandLabel);
    EXPECT_EQ(r.error().endpoint, 1);
    EXPECT_EQ(r.error().body, a.id);
  }
  {
    FramePlan f = w.begin({});
    f.labels.entries[b.id].occurrence += 1;
    auto r = phase_of(w, f);
    ASSERT_EQ(phase_failure(r), PhaseKind::kIslandLabelOccurrenceMismatch);
    EXPECT_EQ(r.error().endpoint, 0);
    EXPECT_EQ(r.error().mapped_body.occurrence, b.occurrence + 1);
  }
  {
    FramePlan f = w.begin({});
    f.labels.entries[a.id].label = 255;
    f.labels.entries[b.id].label = 255;
    auto r = phase_of(w, f);
    ASSERT_EQ(phase_failure(r), PhaseKind::kInvalidSelectedIsland);
    EXPECT_EQ(r.error().selected, 255);
  }
}

TEST(JointIslandPhase, RemovedBodyFailsAndChangesNothing) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  const Handle c = w.add({2, 1, 0});
  w.join(b, a);
  w.join(c, b);
  must(bodies::remove_rigid_body(*w.pool, c));
  FramePlan f = w.begin({});
  std::vector<bodies::SolverVelocityRecord> lanes = w.pool->lanes;
  auto r = phase_of(w, f);
  ASSERT_EQ(phase_failure(r), PhaseKind::kBody);
  EXPECT_EQ(r.error().active_ordinal, 1u);
  EXPECT_EQ(r.error().endpoint, 0);
  EXPECT_EQ(r.error().source.kind, bodies::RigidBodyPoolErrorKind::kBodyIsFree);
  EXPECT_EQ(0, std::memcmp(lanes.data(), w.pool->lanes.data(),
                           lanes.size() * sizeof(bodies::SolverVelocityRecord)));
}

TEST(JointIslandPhase, PoisonedMutableLimitsFailThePhase) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  auto limits = make_mutable_joint_limits(ball());
  must(insert_joint_with_mutable_limits(
      w.joints, w.ground, a, std::make_shared<const JointFrames>(hinge_frames(0.5f)), limits));
  try {
    auto guard = limits->lock();
    throw std::runtime_error("owner failed while writing");
  } catch (const std::runtime_error&) {
  }
  FramePlan f = w.begin({});
  auto r = phase_of(w, f);
  ASSERT_EQ(phase_failure(r), PhaseKind::kPool);
  EXPECT_EQ(r.error().pool.kind, JointPoolErrorKind::kLimitsLockPoisoned);
}

TEST(JointIslandPhase, RowWithoutEffectiveMassIsReported) {
  JointWorld w;
  // Active, with mass but no inverse inertia: the angular rows have no
  // effective mass against the static body.
  const Handle a = w.add({0, 1, 0}, 1, 0);
  const SimulationJointIdentity j = w.join(w.ground, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  ASSERT_EQ(p.rows.size(), 1u);
  ASSERT_EQ(p.guards.size(), 1u);
  EXPECT_EQ(p.guards[0].joint, j);
  EXPECT_EQ(p.guards[0].guarded_lanes, 0b1110000);
  EXPECT_FALSE(p.guards[0].skipped);
}

TEST(JointPlans, IslandCountAndRanges) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  const Handle c = w.add({2, 1, 0});
  w.join(b, a);
  w.join(c, b);
  w.join(w.ground, c);
  FramePlan f = w.begin({});
  f.labels.entries[c.id].label = 2;
  PreparedJointPhase p = must(phase_of(w, f));

  auto eleven = prepare_joint_plans(p, 11, f.plan);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, PlanKind::kIslandCountOutOfRange);

  JointRfPlan none = must(prepare_joint_plans(p, 0, f.plan));
  EXPECT_TRUE(none.entries.empty());

  JointRfPlan plan = must(prepare_joint_plans(p, 10, f.plan));
  ASSERT_EQ(plan.entries.size(), 3u);
  // Island 0: row 0 (body B's label); island 2: rows 1 and 2 (body B is c,
  // or the static body and then body A is c).
  EXPECT_EQ(plan.ranges[0].start, 0u);
  EXPECT_EQ(plan.ranges[0].end, 1u);
  EXPECT_EQ(plan.ranges[1].start, 1u);
  EXPECT_EQ(plan.ranges[1].end, 1u);
  EXPECT_EQ(plan.ranges[2].end, 3u);
  EXPECT_EQ(plan.ranges[9].start, 3u);
  EXPECT_EQ(plan.entries[2].row, 2u);
  EXPECT_EQ(plan.entries[2].slot_a, c.id);
  EXPECT_EQ(plan.entries[2].slot_b, w.ground.id);

  // An empty island's pass changes nothing.
  const auto before = w.pool->lanes;
  run_joint_serial_plan(plan, 1, f.plan, w.pool->lanes);
  EXPECT_EQ(0, std::memcmp(before.data(), w.pool->lanes.data(),
                           before.size() * sizeof(bodies::SolverVelocityRecord)));
}

TEST(JointPlans, ChangesAfterThePhaseAreRefused) {
  JointWorld w;
  w.joints = must(new_simulation_joint_pool(1));
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  const SimulationJointIdentity j = w.join(b, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));

  must(remove_joint(w.joints, j));
  auto freed = prepare_joint_plans(p, 10, f.plan);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error().source.kind, CheckKind::kJoint);
  EXPECT_EQ(freed.error().source.joint_check.source.kind, JointPoolErrorKind::kJointIsFree);

  w.join(b, a);  // the slot is reused with a new occurrence
  auto stale = prepare_joint_plans(p, 10, f.plan);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().source.joint_check.source.kind, JointPoolErrorKind::kStaleHandle);

  FramePlan next = w.begin({});
  auto old_frame = prepare_joint_plans(p, 10, next.plan);
  ASSERT_FALSE(old_frame);
  EXPECT_EQ(old_frame.error().source.kind, CheckKind::kFrameMismatch);
}

TEST(JointPlans, RemovedBodyFailsTheBodySequence) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  w.join(b, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  must(bodies::remove_rigid_body(*w.pool, a));
  auto r = prepare_joint_plans(p, 10, f.plan);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind, PlanKind::kBodySequence);
  EXPECT_EQ(r.error().sequence.kind, bodies::BodySequenceError::Kind::kBody);
  EXPECT_EQ(r.error().sequence.endpoint, 0);
}

TEST(JointPlans, TamperedTokenIsABindingMismatch) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  w.join(w.ground, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  set_joint_row_token(p.rows[0].jacobian, kArmB, 77);
  auto r = prepare_joint_plans(p, 10, f.plan);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().source.kind, CheckKind::kBindingMismatch);
  EXPECT_EQ(r.error().source.token_kind, 1);
  EXPECT_EQ(r.error().source.actual, 77u);
}

TEST(JointSerialPlan, BreachedPreconditionsStopTheProgram) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  w.join(w.ground, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  JointRfPlan plan = must(prepare_joint_plans(p, 3, f.plan));
  EXPECT_THROW(run_joint_serial_plan(plan, 3, f.plan, w.pool->lanes), base::Panic);
  bodies::DynamicUpdatePlan other = f.plan;
  other.phase += 1;
  EXPECT_THROW(run_joint_serial_plan(plan, 0, other, w.pool->lanes), base::Panic);
}

TEST(JointSerialPlan, NonFiniteUpdateIsRefused) {
  JointWorld w;
  const Handle a = w.add({0, 1, 0});
  w.join(w.ground, a);
  FramePlan f = w.begin({});
  PreparedJointPhase p = must(phase_of(w, f));
  p.rows[0].jacobian.v[kKx].x = std::numeric_limits<float>::infinity();
  JointRfPlan plan = must(prepare_joint_plans(p, 10, f.plan));
  w.pool->lanes[a.id].primary_linear = {1, 1, 1, 0};
  const auto before = w.pool->lanes;
  run_joint_serial_plan(plan, 0, f.plan, w.pool->lanes);
  EXPECT_EQ(plan.rejected_updates, 1u);
  EXPECT_EQ(0, std::memcmp(before.data(), w.pool->lanes.data(),
                           before.size() * sizeof(bodies::SolverVelocityRecord)));
}

TEST(JointSerialPlan, PendulumHangsFromItsPivot) {
  JointWorld w;
  // A bob hanging 1 below a pivot at (0, 2, 0) on the static body.
  const Handle bob = w.add({0, 1, 0});
  JointFrames f{{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 0, 1}};
  must(insert_joint(w.joints, w.ground, bob, std::make_shared<const JointFrames>(f),
                    std::make_shared<const JointLimits>(ball())));
  must(bodies::set_rigid_body_linear_velocity(*w.pool, bob, {3, 0, 0}));
  float lowest = 2.0f;
  for (int frame = 0; frame < 120; ++frame) {
    FramePlan fp = w.begin({});
    PreparedJointPhase p = must(phase_of(w, fp));
    JointRfPlan plan = must(prepare_joint_plans(p, 10, fp.plan));
    for (int i = 0; i < 10; ++i) run_joint_serial_plan(plan, 0, fp.plan, w.pool->lanes);
    w.integrate();
    lowest = std::min(lowest, must(bodies::rigid_body_position(*w.pool, bob)).y);
  }
  EXPECT_NEAR(lowest, 1.0f, 0.02f);
  const math::Vec3 p = must(bodies::rigid_body_position(*w.pool, bob));
  const float dx = p.x, dy = p.y - 2.0f, dz = p.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f, 0.02f);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::joints
