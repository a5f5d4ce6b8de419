#include "lib/tarvo2-core/src/physics/solver/contacts/walking_step_geometry.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace tarvo2::core::physics::solver::contacts {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void expect_position(const math::Vec3& p, float x, float y, float z) {
  EXPECT_EQ(bits(p.x), bits(x));
  EXPECT_EQ(bits(p.y), bits(y));
  EXPECT_EQ(bits(p.z), bits(z));
}

TEST(ClosestStepApproach, VerticalVelocityChoosesTheSecondCandidate) {
  const StepTrajectory up{{0, 0, 0}, {0, 5, 0}, {0, -10, 0}};
  const StepPoint a{1, 1.0f, {1, 0, 0}};
  const StepPoint b{2, 2.0f, {0, 0, 3}};
  const StepApproach r = closest_step_approach(up, a, b);
  EXPECT_EQ(r.point.flags, 2u);
  expect_position(r.point.position, 0, 0, 3);
}

TEST(ClosestStepApproach, OppositeSidesMeetOnThePlane) {
  // Moving along +x: the plane is z = 0; distances 1 and 3 put the point a
  // quarter of the way from the first candidate.
  const StepTrajectory tr{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  const StepPoint a{0b011, 0.0f, {4, 0, 1}};
  const StepPoint b{0b110, 8.0f, {8, 4, -3}};
  const StepApproach r = closest_step_approach(tr, a, b);
  expect_position(r.point.position, 5, 1, 0);
  EXPECT_EQ(bits(r.point.value), bits(2.0f));
  EXPECT_EQ(r.point.flags, 0b010u);
}

TEST(ClosestStepApproach, NearerCandidateIsTakenWhole) {
  const StepTrajectory tr{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  const StepPoint a{1, 5.0f, {4, 0, 0.5f}};
  const StepPoint b{2, 6.0f, {8, 0, 2}};
  const StepApproach r = closest_step_approach(tr, a, b);
  EXPECT_EQ(r.point.flags, 1u);
  EXPECT_EQ(bits(r.point.value), bits(5.0f));
}

TEST(ClosestStepApproach, MovingAwayStopsAtTheStart) {
  const StepTrajectory tr{{0, 0, 0}, {-1, 0, 0}, {0, 0, 0}};
  const StepPoint a{0, 0, {3, 4, 0}};
  const StepApproach r = closest_step_approach(tr, a, a);
  EXPECT_EQ(bits(r.distance), bits(5.0f));
}

TEST(ClosestStepApproach, ApproachStopsAtTheHorizon) {
  // Walking towards a point 10 away at 1 unit/s. The accumulated 1/60 steps
  // fall just short of 2 after 120 steps, so the last sample is the 121st, at
  // t = 2.01666546.
  const StepTrajectory tr{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  const StepPoint a{0, 0, {10, 0, 0}};
  const StepApproach r = closest_step_approach(tr, a, a);
  EXPECT_NEAR(r.distance, 7.98333454f, 1e-6f);
}

TEST(ClosestStepApproach, ReachingThePointGivesZero) {
  const StepTrajectory tr{{0, 0, 0}, {60, 0, 0}, {0, 0, 0}};
  const StepPoint a{0, 0, {0, 0, 0}};
  EXPECT_EQ(bits(closest_step_approach(tr, a, a).distance), 0u);
}

TEST(CastStepSegment, ProjectsTheLandingOntoTheSegment) {
  // Falling from y = 5 at 2 units/s in x lands on y = 0 at t = 1, at x = 2.
  const StepTrajectory tr{{0, 5, 0}, {2, 0, 0}, {0, -10, 0}};
  const StepPoint height{0, 0, {0, 0, 0}};
  const StepPoint start{0b11, 10.0f, {0, 0, 1}};
  const StepPoint end{0b01, 20.0f, {4, 0, 1}};
  const auto hit = cast_step_segment(tr, height, start, end);
  ASSERT_TRUE(hit.has_value());
  expect_position(hit->position, 2, 0, 1);
  EXPECT_EQ(bits(hit->value), bits(15.0f));
  EXPECT_EQ(hit->flags, 0b01u);
}

TEST(CastStepSegment, BeyondTheEndClampsToTheEnd) {
  const StepTrajectory tr{{0, 5, 0}, {9, 0, 0}, {0, -10, 0}};
  const StepPoint start{1, 10.0f, {0, 0, 0}};
  const StepPoint end{1, 20.0f, {4, 0, 0}};
  const auto hit = cast_step_segment(tr, start, start, end);
  ASSERT_TRUE(hit.has_value());
  expect_position(hit->position, 4, 0, 0);
  EXPECT_EQ(bits(hit->value), bits(20.0f));
}

TEST(CastStepSegment, ShortSegmentKeepsItsDirectionUnscaled) {
  const StepTrajectory tr{{0, 5, 0}, {1, 0, 0}, {0, -10, 0}};
  const StepPoint start{1, 0.0f, {0, 0, 0}};
  const StepPoint end{1, 1.0f, {1e-5f, 0, 0}};
  const auto hit = cast_step_segment(tr, start, start, end);
  ASSERT_TRUE(hit.has_value());
  // The projection s is clamped to the length (about 1e-5); the value moves
  // by 1 * s and the position by the unscaled direction 1e-5 times s.
  EXPECT_NEAR(hit->value, 1e-5f, 1e-11f);
  EXPECT_EQ(bits(hit->position.x), bits(1e-5f * hit->value));
}

TEST(CastStepSegment, NaNCrossingTimeLandsOnTheSegmentEnd) {
  // Without vertical acceleration the crossing time is NaN (see the plane
  // crossing); the NaN projection takes the segment's length.
  const StepTrajectory tr{{0, 5, 0}, {1, -1, 0}, {0, 0, 0}};
  const StepPoint start{1, 10.0f, {0, 0, 0}};
  const StepPoint end{1, 20.0f, {4, 0, 0}};
  const auto hit = cast_step_segment(tr, start, start, end);
  ASSERT_TRUE(hit.has_value());
  expect_position(hit->position, 4, 0, 0);
  EXPECT_EQ(bits(hit->value), bits(20.0f));
}

TEST(CastStepSegment, NoCrossingIsNone) {
  const StepTrajectory tr{{0, 0, 0}, {1, 1, 0}, {0, -10, 0}};
  const StepPoint high{0, 0, {0, 10, 0}};
  EXPECT_FALSE(cast_step_segment(tr, high, high, high).has_value());
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
