#include "lib/tarvo2-core/src/physics/assembly/geometry_services.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace tarvo2::core::physics::assembly {
namespace {

using math::Vec3;
using math::Vector4;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void expect_vec3(const Vec3& v, float x, float y, float z) {
  EXPECT_EQ(bits(v.x), bits(x));
  EXPECT_EQ(bits(v.y), bits(y));
  EXPECT_EQ(bits(v.z), bits(z));
}

// Wound so that the face normal points up.
constexpr GroundTriangle kFlat{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
// A wall with the normal (0, 0, 1).
constexpr GroundTriangle kWall{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(GroundNormal, FaceNormalIsUnitOrZero) {
  expect_vec3(ground_face_normal(kFlat), 0, 1, 0);
  expect_vec3(ground_face_normal({{0, 0, 0}, {0, 0, 3}, {6, 0, 0}}), 0, 1, 0);
  expect_vec3(ground_face_normal({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}), 0, 0, 0);
}

TEST(GroundNormal, EmptyListIsUp) {
  expect_vec3(average_ground_normal({0, 0, 1}, {}), 0, 1, 0);
}

TEST(GroundNormal, WallFacingTheReferenceIsSkipped) {
  const std::vector<GroundTriangle> tris{kFlat, kWall, kFlat};
  const Vec3 wall = ground_face_normal(kWall);
  ASSERT_LT(wall.y, 0.7f);
  // The reference direction the wall faces.
  const Vec3 reference{wall.x, wall.y, wall.z};
  expect_vec3(average_ground_normal(reference, tris), 0, 1, 0);
}

TEST(GroundNormal, SteepSlopeFacingAwayIsTakenButNotAveraged) {
  // A 70-degree slope facing away from the reference: taken, but its dot with
  // the flat normal (about 0.34) is below 0.5.
  const GroundTriangle slope{{0, 0, 0}, {0, 0, 1}, {0.342020154f, 0.939692616f, 0}};
  const Vec3 n = ground_face_normal(slope);
  ASSERT_NEAR(n.y, 0.342f, 1e-3f);
  const Vec3 away{-n.x, -n.y, -n.z};
  const std::vector<GroundTriangle> tris{slope, kFlat};
  expect_vec3(average_ground_normal(away, tris), 0, 1, 0);
  // Facing the reference instead, the slope is skipped: the same result.
  expect_vec3(average_ground_normal(n, tris), 0, 1, 0);
}

TEST(GroundNormal, NearbyNormalsAreAveraged) {
  // Two slopes tilted 20 degrees either way about z (40 degrees apart)
  // average to up; a third tilted 70 degrees lies beyond 60 degrees of both.
  const GroundTriangle left{{0, 0, 0}, {0, 0, 1}, {0.939692616f, 0.342020154f, 0}};
  const GroundTriangle right{{0, 0, 0}, {0, 0, 1}, {0.939692616f, -0.342020154f, 0}};
  const GroundTriangle steep{{0, 0, 0}, {0, 0, 1}, {0.342020154f, -0.939692616f, 0}};
  const std::vector<GroundTriangle> tris{left, steep, right};
  const Vec3 r = average_ground_normal({0, -1, 0}, tris);
  EXPECT_EQ(bits(r.x), 0u);
  EXPECT_NEAR(r.y, 1.0f, 1e-7f);
  EXPECT_EQ(bits(r.z), 0u);
}

TEST(HermitePoint, EndsAndMiddle) {
  const HermiteSegment s{{1, 2, 3, 1}, {5, 6, 7, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  const Vector4 start = hermite_point(s, {0, 0, 0, 1});
  EXPECT_EQ(bits(start.x), bits(1.0f));
  EXPECT_EQ(bits(start.z), bits(3.0f));
  const Vector4 end = hermite_point(s, {1, 1, 1, 1});
  EXPECT_EQ(bits(end.x), bits(5.0f));
  EXPECT_EQ(bits(end.y), bits(6.0f));
  EXPECT_EQ(bits(end.w), bits(1.0f));
  // Halfway along lane z, whose tangents are zero: the average of the ends.
  const Vector4 mid = hermite_point(s, {0.125f, 0.25f, 0.5f, 1});
  EXPECT_EQ(bits(mid.z), bits(5.0f));
}

TEST(RatioSlot, OffersAreFilteredAndCompared) {
  RatioSlot slot{1, 1};
  EXPECT_FALSE(offer_smaller_ratio(slot, false, 0.0f, 1.0f));
  EXPECT_FALSE(offer_smaller_ratio(slot, false, 1.0f, 2.93873588e-39f));  // d must exceed 2^-128
  EXPECT_TRUE(offer_smaller_ratio(slot, false, 5.0f, 1.0f));              // no comparison
  EXPECT_FALSE(offer_smaller_ratio(slot, true, 6.0f, 1.0f));              // larger ratio
  EXPECT_TRUE(offer_smaller_ratio(slot, true, 10.0f, 2.0f));              // equal ratio
  EXPECT_EQ(slot.numerator, 10.0f);
  EXPECT_TRUE(offer_smaller_ratio(slot, true, 1.0f, 1.0f));
  EXPECT_EQ(slot.denominator, 1.0f);
}

TEST(PartTransform, LocalThenParent) {
  const math::Matrix4 parent{{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}}};
  EXPECT_EQ(bits(compose_part_transform({false, {}}, parent).rows[3].x), bits(10.0f));
  const math::Matrix4 identity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
  const math::Matrix4 same = compose_part_transform({true, identity}, parent);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bits(same.rows[i].x), bits(parent.rows[i].x));
    EXPECT_EQ(bits(same.rows[i].y), bits(parent.rows[i].y));
    EXPECT_EQ(bits(same.rows[i].w), bits(parent.rows[i].w));
  }
  // A local offset of (1, 0, 0) lands at the parent's x axis from its origin.
  const math::Matrix4 offset{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}}};
  const math::Matrix4 moved = compose_part_transform({true, offset}, parent);
  EXPECT_EQ(bits(moved.rows[3].x), bits(10.0f));
  EXPECT_EQ(bits(moved.rows[3].y), bits(21.0f));
}

}  // namespace
}  // namespace tarvo2::core::physics::assembly
