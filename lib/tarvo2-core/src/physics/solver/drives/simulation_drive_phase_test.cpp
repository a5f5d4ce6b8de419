#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_phase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::drives {
namespace {

using testing::FramePlan;
using testing::Handle;
using testing::must;
using testing::SolverWorld;
using K = DrivePhaseError::Kind;
using PlanKind = DrivePlanError::Kind;

const DriveSettings kSpring{400, 40, 1e6f, kDriveModeSpring, 400, 40, 1e6f, kDriveModeSpring};

struct DriveWorld : SolverWorld {
  SimulationDrivePool drives;
  std::shared_ptr<DriveFrames> last_frames;

  DriveWorld() : drives(must(new_drive_pool(8, *pool))) {}

  // Pulls the child's centre toward `target` in the parent's space.
  SimulationDriveIdentity drive(const Handle& parent, const Handle& child,
                                math::Vector4 target = {0, 0, 0, 0},
                                const DriveSettings& settings = kSpring) {
    DriveFramesValue frames{{{0, 0, 0, 1}, {0, 0, 0, 0}}, {{0, 0, 0, 1}, target}};
    last_frames = make_drive_frames(frames);
    return *must(add_drive(drives, *pool, parent, child, last_frames,
                           make_drive_dynamics(encode_drive_dynamics(settings))));
  }
};

base::Result<PreparedDrivePhase, DrivePhaseError> phase_of(const DriveWorld& w,
                                                           const FramePlan& f) {
  return run_drive_island_phase(w.drives, f.plan, f.labels);
}

K failure(const base::Result<PreparedDrivePhase, DrivePhaseError>& r) {
  return r ? K{255} : r.error().kind;
}

TEST(DriveIslandPhase, DrivesBetweenRestingBodiesWaitUntilOneWakes) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0}, 1, 6, bodies::kInsertFrozen);
  const Handle b = w.add({1, 1, 0}, 1, 6, bodies::kInsertFrozen);
  const SimulationDriveIdentity d = w.drive(b, a);
  FramePlan f = w.begin({});
  PreparedDrivePhase p = must(phase_of(w, f));
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.frame, f.plan.frame);
  EXPECT_EQ(p.drive_pool, w.drives.authority);
  DriveRfPlan empty = must(prepare_drive_plans(p, 10, w.drives, f.plan));
  for (const DrivePlanRange& r : empty.ranges) EXPECT_EQ(r.start, r.end);

  must(bodies::wake_rigid_body(*w.pool, a));
  f = w.begin({});
  p = must(phase_of(w, f));
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].drive, d);
  EXPECT_EQ(p.rows[0].body_a, a);
  EXPECT_EQ(p.rows[0].body_b, b);
  EXPECT_EQ(p.rows[0].token_a, a.id + 1);
  EXPECT_EQ(p.rows[0].token_drive, d.id + 1);
  // The Frozen parent acts as fixed.
  EXPECT_EQ(p.rows[0].inverse_inertia_b[0].w, 0.0f);
}

TEST(DriveIslandPhase, IslandComesFromParentThenChild) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  w.drive(b, a);
  FramePlan f = w.begin({});
  f.labels.entries[b.id].label = 255;
  f.labels.entries[a.id].label = 4;
  PreparedDrivePhase p = must(phase_of(w, f));
  EXPECT_EQ(p.islands[4].size(), 1u);
  f.labels.entries[a.id].label = 255;
  auto r = phase_of(w, f);
  ASSERT_EQ(failure(r), K::kInvalidSelectedIsland);
  EXPECT_EQ(r.error().selected, 255);
}

TEST(DriveIslandPhase, PublishedBodyLeavesDriveOut) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  w.drive(w.ground, a);
  w.pool->published_mode_bodies.push_back(a);
  FramePlan f = w.begin({});
  EXPECT_TRUE(must(phase_of(w, f)).rows.empty());
}

TEST(DriveIslandPhase, Failures) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  w.drive(w.ground, a);
  {
    FramePlan f = w.begin({});
    f.labels.frame += 1;
    EXPECT_EQ(failure(phase_of(w, f)), K::kIslandMapFrameMismatch);
    f.labels.frame -= 1;
    f.labels.pool += 1;
    EXPECT_EQ(failure(phase_of(w, f)), K::kIslandMapBodyPoolMismatch);
  }
  {
    FramePlan f = w.begin({});
    f.labels.entries[a.id].occurrence = 0;
    auto r = phase_of(w, f);
    ASSERT_EQ(failure(r), K::kMissingIslandLabel);
    EXPECT_EQ(r.error().endpoint, DriveEndpoint::kChild);
  }
  {
    testing::SolverWorld other;
    FramePlan f = other.begin({});
    auto r = phase_of(w, f);
    ASSERT_EQ(failure(r), K::kPool);
    EXPECT_EQ(r.error().pool.kind, DrivePoolErrorKind::kBodyPoolMismatch);
  }
  {
    try {
      auto guard = w.last_frames->lock();
      throw std::runtime_error("owner failed while writing");
    } catch (const std::runtime_error&) {
    }
    FramePlan f = w.begin({});
    auto r = phase_of(w, f);
    ASSERT_EQ(failure(r), K::kPool);
    EXPECT_EQ(r.error().pool.kind, DrivePoolErrorKind::kFramesPoisoned);
  }
}

TEST(DriveIslandPhase, RemovedBodyIsABodyAccessFailure) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  const Handle b = w.add({1, 1, 0});
  w.drive(b, a);
  must(bodies::remove_rigid_body(*w.pool, b));
  FramePlan f = w.begin({});
  auto r = phase_of(w, f);
  ASSERT_EQ(failure(r), K::kPool);
  EXPECT_EQ(r.error().pool.kind, DrivePoolErrorKind::kBodyAccess);
  EXPECT_EQ(r.error().pool.endpoint, DriveEndpoint::kParent);
}

TEST(DriveIslandPhase, LanesWithoutEffectiveMassAreReported) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0}, 1, 0);  // no inverse inertia
  const SimulationDriveIdentity d = w.drive(w.ground, a);
  FramePlan f = w.begin({});
  PreparedDrivePhase p = must(phase_of(w, f));
  ASSERT_EQ(p.rows.size(), 1u);
  ASSERT_EQ(p.guards.size(), 1u);
  EXPECT_EQ(p.guards[0].drive, d);
  EXPECT_EQ(p.guards[0].guarded_lanes, 0b111000);
  EXPECT_FALSE(p.guards[0].skipped);
}

TEST(DrivePlans, ChangesAfterThePhaseAreRefused) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  const SimulationDriveIdentity d = w.drive(w.ground, a);
  FramePlan f = w.begin({});
  PreparedDrivePhase p = must(phase_of(w, f));

  auto eleven = prepare_drive_plans(p, 11, w.drives, f.plan);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, DrivePlansError::Kind::kIslandCountOutOfRange);

  p.rows[0].token_b = 99;
  auto token = prepare_drive_plans(p, 10, w.drives, f.plan);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().source.kind, PlanKind::kBindingMismatch);
  EXPECT_EQ(token.error().source.token_kind, DriveTokenKind::kBodyB);
  p.rows[0].token_b = w.ground.id + 1;

  must(remove_drive(w.drives, d));
  auto removed = prepare_drive_plans(p, 10, w.drives, f.plan);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().source.kind, PlanKind::kDrive);
  EXPECT_EQ(removed.error().source.binding.source.kind, DrivePoolErrorKind::kDriveIsFree);

  FramePlan next = w.begin({});
  auto old_frame = prepare_drive_plans(p, 10, w.drives, next.plan);
  ASSERT_FALSE(old_frame);
  EXPECT_EQ(old_frame.error().source.kind, PlanKind::kFrameMismatch);
}

TEST(DriveSerialPlan, BreachedPreconditionsStopTheProgram) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  w.drive(w.ground, a);
  FramePlan f = w.begin({});
  PreparedDrivePhase p = must(phase_of(w, f));
  DriveRfPlan plan = must(prepare_drive_plans(p, 2, w.drives, f.plan));
  EXPECT_THROW(run_drive_serial_plan(plan, 2, f.plan, w.pool->lanes), base::Panic);
  bodies::DynamicUpdatePlan other = f.plan;
  other.phase += 1;
  EXPECT_THROW(run_drive_serial_plan(plan, 0, other, w.pool->lanes), base::Panic);
}

TEST(DriveSerialPlan, NonFiniteUpdateIsRefused) {
  DriveWorld w;
  const Handle a = w.add({0, 1, 0});
  w.drive(w.ground, a);
  FramePlan f = w.begin({});
  PreparedDrivePhase p = must(phase_of(w, f));
  p.rows[0].direction[0].x = std::numeric_limits<float>::infinity();
  DriveRfPlan plan = must(prepare_drive_plans(p, 10, w.drives, f.plan));
  w.pool->lanes[a.id].primary_linear = {1, 0, 0, 0};
  const auto before = w.pool->lanes;
  run_drive_serial_plan(plan, 0, f.plan, w.pool->lanes);
  EXPECT_EQ(plan.rejected_updates, 1u);
  EXPECT_EQ(0, std::memcmp(before.data(), w.pool->lanes.data(),
                           before.size() * sizeof(bodies::SolverVelocityRecord)));
}

TEST(DriveSerialPlan, DrivePullsBodyToItsTarget) {
  DriveWorld w;
  w.gravity = {0, 0, 0};
  const Handle a = w.add({0, 1, 0});
  w.drive(w.ground, a, {1, 2, 0, 0});
  for (int frame = 0; frame < 240; ++frame) {
    FramePlan f = w.begin({});
    PreparedDrivePhase p = must(phase_of(w, f));
    DriveRfPlan plan = must(prepare_drive_plans(p, 10, w.drives, f.plan));
    for (int i = 0; i < 10; ++i) run_drive_serial_plan(plan, 0, f.plan, w.pool->lanes);
    w.integrate();
  }
  const math::Vec3 p = must(bodies::rigid_body_position(*w.pool, a));
  EXPECT_NEAR(p.x, 1.0f, 0.01f);
  EXPECT_NEAR(p.y, 2.0f, 0.01f);
  EXPECT_NEAR(p.z, 0.0f, 0.01f);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::drives
