#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo2::core::physics::collision {
namespace {

using math::Matrix4;

Matrix4 rotation_y(float angle, math::Vector4 position) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, -s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{s, 0, c, 0},
           position}};
}

TEST(AssemblyTransform, PartWorldTransformChoosesBodyOffsetOrDefault) {
  const Matrix4 fallback = rotation_y(0.0f, {9, 9, 9, 1});
  const Matrix4 body = rotation_y(0.5f, {1, 2, 3, 1});
  const Matrix4 offset = rotation_y(0.25f, {0.5f, 0, 0, 1});
  EXPECT_EQ(part_world_transform(fallback, std::nullopt, offset).rows[3].x, 9.0f);
  EXPECT_EQ(part_world_transform(fallback, body, std::nullopt).rows[3].y, 2.0f);
  const Matrix4 world = part_world_transform(fallback, body, offset);
  // The offset's origin lands at body.position + 0.5 x body's x axis.
  EXPECT_FLOAT_EQ(world.rows[3].x, 1.0f + 0.5f * std::cos(0.5f));
  EXPECT_FLOAT_EQ(world.rows[3].z, 3.0f - 0.5f * std::sin(0.5f));
  EXPECT_EQ(world.rows[0].w, 0.0f);
  EXPECT_EQ(world.rows[3].w, 1.0f);
  // Taking the part back through its offset recovers the body.
  const Matrix4 back = body_transform_from_part(world, offset);
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_NEAR(back.rows[r].x, body.rows[r].x, 1e-6f);
    EXPECT_NEAR(back.rows[r].y, body.rows[r].y, 1e-6f);
    EXPECT_NEAR(back.rows[r].z, body.rows[r].z, 1e-6f);
  }
  EXPECT_EQ(body_transform_from_part(world, std::nullopt).rows[3].x, world.rows[3].x);
}

TEST(AssemblyTransform, LocalBoundsUnderRotationAndInvertedBoxes) {
  const Matrix4 quarter = rotation_y(std::acos(-1.0f) / 2.0f, {10, 0, 0, 1});
  const Box3 box = transform_local_bounds({-1, -2, -3}, {1, 2, 3}, quarter);
  EXPECT_NEAR(box.min.x, 7.0f, 1e-5f);  // the z extent 3 now lies along x
  EXPECT_NEAR(box.max.x, 13.0f, 1e-5f);
  EXPECT_NEAR(box.min.z, -1.0f, 1e-5f);
  EXPECT_NEAR(box.max.y, 2.0f, 1e-5f);
  const Box3 inverted = transform_local_bounds({1, 1, 1}, {-1, -1, -1}, rotation_y(0, {0, 0, 0, 1}));
  EXPECT_EQ(inverted.min.x, 1.0f);
  EXPECT_EQ(inverted.max.x, -1.0f);
}

TEST(AssemblyTransform, DotValueFlushesAndPoseModeSelects) {
  const math::Vector4 tiny{1e-39f, 0, 0, 0};
  EXPECT_EQ(native_dot3_value(tiny, tiny), 0.0f);
  EXPECT_EQ(native_dot3_value({1, 2, 3, 9}, {4, 5, 6, 9}), 32.0f);
  EXPECT_EQ(select_pose_mode(4, true), 1u);
  EXPECT_EQ(select_pose_mode(4, false), 4u);
  EXPECT_EQ(select_pose_mode(3, true), 3u);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
