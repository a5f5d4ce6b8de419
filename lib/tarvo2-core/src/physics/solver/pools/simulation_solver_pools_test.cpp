#include "lib/tarvo2-core/src/physics/solver/pools/simulation_solver_pools.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::solver::pools {
namespace {

constexpr uint64_t kTooBig = uint64_t{1} << 32;

TEST(SolverPools, WorldPoolsStartEmptyAndTheDrivePoolIsBoundToTheBodies) {
  auto r = new_solver_pools(kWorldBodyCapacity, kWorldJointCapacity, kWorldDriveCapacity);
  ASSERT_TRUE(r) << r.error().message();
  const SimulationSolverPools& p = r.value();
  EXPECT_EQ(p.bodies.slots.size(), 860u);
  EXPECT_EQ(p.joints.slots.size(), 360u);
  EXPECT_EQ(p.drives.slots.size(), 540u);
  EXPECT_EQ(p.drives.body_pool, p.bodies.authority);
  EXPECT_EQ(p.joints.counts[joints::kJointFreeList], 360u);
  EXPECT_EQ(p.joints.counts[joints::kJointActiveList], 0u);
  EXPECT_EQ(p.joints.next_occurrence, 1u);
  EXPECT_TRUE(joints::validate_joint_pool(p.joints));
  EXPECT_TRUE(drives::validate_drive_pool(p.drives));
  EXPECT_TRUE(bodies::validate_rigid_body_pool(p.bodies));
  EXPECT_EQ(p.selector, 255u);
  EXPECT_FALSE(p.pending.has_value());
}

TEST(SolverPools, TwoSetsHaveDistinctAuthorities) {
  auto a = new_solver_pools(2, 2, 2);
  auto b = new_solver_pools(2, 2, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.value().bodies.authority, b.value().bodies.authority);
  EXPECT_NE(a.value().joints.authority, b.value().joints.authority);
  EXPECT_NE(a.value().drives.authority, b.value().drives.authority);
}

TEST(SolverPools, ReportsTheFailingPoolsOwnError) {
  struct Case {
    uint64_t bodies, joints, drives;
    SolverPoolsErrorKind kind;
  };
  for (const Case& c : {Case{kTooBig, 1, 1, SolverPoolsErrorKind::kBodies},
                        Case{1, kTooBig, 1, SolverPoolsErrorKind::kJoints},
                        Case{1, 1, kTooBig, SolverPoolsErrorKind::kDrives}}) {
    auto r = new_solver_pools(c.bodies, c.joints, c.drives);
    ASSERT_FALSE(r);
    const SolverPoolsError& e = r.error();
    EXPECT_EQ(e.kind, c.kind);
    switch (c.kind) {
      case SolverPoolsErrorKind::kBodies:
        EXPECT_EQ(e.bodies.kind, bodies::RigidBodyPoolErrorKind::kCapacityExceedsU32);
        EXPECT_EQ(e.message(), e.bodies.message());
        break;
      case SolverPoolsErrorKind::kJoints:
        EXPECT_EQ(e.joints.kind, joints::JointPoolErrorKind::kCapacityExceedsU32);
        EXPECT_EQ(e.joints.capacity, kTooBig);
        EXPECT_EQ(e.message(), e.joints.message());
        break;
      case SolverPoolsErrorKind::kDrives:
        EXPECT_EQ(e.drives.kind, drives::DrivePoolErrorKind::kCapacityExceedsU32);
        EXPECT_EQ(e.message(), e.drives.message());
        break;
    }
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::pools
