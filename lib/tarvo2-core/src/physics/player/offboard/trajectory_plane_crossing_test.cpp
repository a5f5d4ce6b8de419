#include "lib/tarvo2-core/src/physics/player/offboard/trajectory_plane_crossing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace tarvo2::core::physics::player::offboard {
namespace {

constexpr math::Vec3 kUp{0, 1, 0};
constexpr math::Vec3 kGravity{0, -10, 0};

TEST(TrajectoryPlaneCrossing, RisingThroughThePlaneGivesTheCrossingOnTheWayDown) {
  // y(t) = 10t - 5t^2 crosses y = 3.75 at t = 0.5 and t = 1.5.
  const BallisticTrajectory tr{{0, 0, 0}, {1, 10, 0}, kGravity};
  const auto t = trajectory_plane_crossing(tr, {7, 3.75f, -2}, kUp);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(std::bit_cast<uint32_t>(*t), std::bit_cast<uint32_t>(1.5f));
}

TEST(TrajectoryPlaneCrossing, LaterRootEvenWhenBothLieInThePast) {
  // Below the plane at t = 0 and falling: crossings at t = -1.5 and -0.5.
  const BallisticTrajectory tr{{0, 0, 0}, {0, -10, 0}, kGravity};
  EXPECT_EQ(trajectory_plane_crossing(tr, {0, 3.75f, 0}, kUp), -0.5f);
}

TEST(TrajectoryPlaneCrossing, NeverReachingThePlaneIsNoCrossing) {
  const BallisticTrajectory tr{{0, 0, 0}, {0, 1, 0}, kGravity};
  EXPECT_FALSE(trajectory_plane_crossing(tr, {0, 10, 0}, kUp).has_value());
}

TEST(TrajectoryPlaneCrossing, DoubleRootCountsOnlyAhead) {
  // Apex exactly at the plane: y(t) = 10t - 5t^2 peaks at 5 when t = 1.
  const BallisticTrajectory ahead{{0, 0, 0}, {0, 10, 0}, kGravity};
  EXPECT_EQ(trajectory_plane_crossing(ahead, {0, 5, 0}, kUp), 1.0f);
  // y(t) = 10t + 5t^2 touches y = -5 only at t = -1.
  const BallisticTrajectory behind{{0, 0, 0}, {0, 10, 0}, {0, 10, 0}};
  EXPECT_FALSE(trajectory_plane_crossing(behind, {0, -5, 0}, kUp).has_value());
}

TEST(TrajectoryPlaneCrossing, NoAccelerationAlongTheNormalGivesANaNCrossing) {
  // The refined reciprocal of 2A = 0 multiplies infinity by zero: the
  // console's crossing time is NaN, reported as a crossing.
  const BallisticTrajectory flat{{0, 0, 0}, {0, -1, 0}, {0, 0, 0}};
  const auto t = trajectory_plane_crossing(flat, {0, -1, 0}, kUp);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(std::isnan(*t));
}

TEST(TrajectoryPlaneCrossing, PositionFollowsTheQuadratic) {
  const math::Vec3 p = trajectory_position({{1, 2, 3}, {1, 10, -1}, kGravity}, 2.0f);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 1.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::player::offboard
