#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_normalization.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::drives {
namespace {

using testing::must;
using Kind = DriveNormalizationOutcome::Kind;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

TEST(UnitClamps, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    float unit;
    float nonzero;
  };
  for (const Case c : {Case{-0.0f, 0.0f, 0.001f}, Case{0.0f, 0.0f, 0.001f}, Case{-3, 0, 0.001f},
                       Case{0.25f, 0.25f, 0.25f}, Case{1.5f, 1, 1}, Case{nan, 1, 1}}) {
    EXPECT_EQ(bits(clamp_unit(c.x)), bits(c.unit)) << c.x;
    EXPECT_EQ(bits(clamp_unit_nonzero(c.x)), bits(c.nonzero)) << c.x;
  }
  EXPECT_EQ(bits(clamp_unit_nonzero(0.0f)), 0x3A83126Fu);
}

TEST(QuaternionScale, RefinesRoughEstimates) {
  const math::Vector4 four{4, 4, 4, 4};
  const auto [a, b] =
      refine_quaternion_scale_pair(four, {1, 1, 1, 1}, {0.49f, 0.5f, 0.51f, 0.5f}, {1, 1, 1, 1});
  EXPECT_NEAR(a.x, 0.5f, 1e-5f);
  EXPECT_EQ(a.y, 0.5f);
  EXPECT_NEAR(a.z, 0.5f, 1e-5f);
  EXPECT_EQ(b.x, 1.0f);
}

struct World {
  testing::SolverWorld bodies;
  SimulationDrivePool drives = must(new_drive_pool(4, *bodies.pool));
  std::shared_ptr<DriveFrames> frames;

  explicit World(math::Quaternion child, math::Quaternion parent = {0, 0, 0, 1}) {
    const auto a = bodies.add({0, 1, 0});
    frames = make_drive_frames({{child, {1, 2, 3, 0}}, {parent, {0, 0, 0, 0}}});
    must(add_drive(drives, *bodies.pool, bodies.ground, a, frames, make_drive_dynamics({})));
  }
  DriveFramesValue value() { return **frames->lock(); }
};

TEST(DriveFrameNormalization, ScalesRotationsToUnitLength) {
  World w({0, 0, 0, 2}, {0, 2, 0, 0});
  EXPECT_EQ(normalize_drive_frames(w.drives), (DriveNormalizationOutcome{Kind::kCompleted, 0, 0}));
  const DriveFramesValue v = w.value();
  EXPECT_EQ(v.child.rotation.w, 1.0f);
  EXPECT_EQ(v.parent.rotation.y, 1.0f);
  EXPECT_EQ(v.child.position.x, 1.0f);  // positions untouched
  EXPECT_EQ(v.child.position.z, 3.0f);
}

TEST(DriveFrameNormalization, ZeroRotationIsLeftAndCounted) {
  World w({0, 0, 0, 0}, {0, 0, 0, 3});
  const DriveNormalizationOutcome out = normalize_drive_frames(w.drives);
  EXPECT_EQ(out.kind, Kind::kCompleted);
  EXPECT_EQ(out.degenerate_rotations, 1u);
  const DriveFramesValue v = w.value();
  EXPECT_EQ(bits(v.child.rotation.w), 0u);
  EXPECT_EQ(v.parent.rotation.w, 1.0f);
}

TEST(DriveFrameNormalization, BrokenListsOrPoisonedLockStopThePass) {
  {
    World w({0, 0, 0, 2});
    w.drives.counts[kDriveActiveList] += 1;
    EXPECT_EQ(normalize_drive_frames(w.drives).kind, Kind::kNotRun);
    EXPECT_EQ(w.value().child.rotation.w, 2.0f);
  }
  {
    World w({0, 0, 0, 2});
    try {
      auto guard = w.frames->lock();
      throw std::runtime_error("owner failed while writing");
    } catch (const std::runtime_error&) {
    }
    const DriveNormalizationOutcome out = normalize_drive_frames(w.drives);
    EXPECT_EQ(out.kind, Kind::kPoisoned);
    EXPECT_EQ(out.slot, 0u);
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::drives
