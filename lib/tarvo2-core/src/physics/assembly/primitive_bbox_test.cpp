#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::assembly {
namespace {

using math::Matrix4;
using math::Vector4;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

struct Xyz {
  float x, y, z;
};

void expect_box(const BoundingBox& box, Xyz lo, Xyz hi) {
  EXPECT_EQ(bits(box.min.x), bits(lo.x));
  EXPECT_EQ(bits(box.min.y), bits(lo.y));
  EXPECT_EQ(bits(box.min.z), bits(lo.z));
  EXPECT_EQ(bits(box.max.x), bits(hi.x));
  EXPECT_EQ(bits(box.max.y), bits(hi.y));
  EXPECT_EQ(bits(box.max.z), bits(hi.z));
}

// A primitive with identity axes at `centre`, sizes a, b, c and radius r.
CollisionPrimitive primitive(uint32_t kind, Xyz centre, float a, float b, float c, float r) {
  CollisionPrimitive p;
  p.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, centre.x, centre.y, centre.z, 1};
  p.vtable_offset = kind;
  p.shape_words = {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b),
                   std::bit_cast<uint32_t>(c)};
  p.radius = r;
  return p;
}

CollisionPrimitive triangle(Xyz v0, Xyz v1, Xyz v2, float r) {
  CollisionPrimitive p = primitive(kPrimitiveTriangle, {0, 0, 0}, 0, 0, 0, r);
  p.transform = {v0.x, v0.y, v0.z, 0, v1.x, v1.y, v1.z, 0, v2.x, v2.y, v2.z, 0, 0, 0, 0, 1};
  return p;
}

Matrix4 identity() {
  return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
}

// A quarter turn about y (x to -z, z to x) and a move by (10, 0, 0).
Matrix4 quarter_turn_about_y() {
  return {{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 0, 1}}}};
}

TEST(PrimitiveBbox, KindsWithoutTransform) {
  struct Row {
    const char* name;
    CollisionPrimitive primitive;
    bool tight;
    Xyz lo, hi;
  };
  const float loose = 1.11803401f;  // sqrt(1.25), refined
  const std::vector<Row> rows{
      {"sphere",
       primitive(kPrimitiveSphere, {1, 2, 3}, 0, 0, 0, 0.5f),
       true,
       {0.5f, 1.5f, 2.5f},
       {1.5f, 2.5f, 3.5f}},
      {"capsule along z",
       primitive(kPrimitiveCapsule, {0, 0, 0}, 2, 0, 0, 0.5f),
       true,
       {-0.5f, -0.5f, -2.5f},
       {0.5f, 0.5f, 2.5f}},
      {"box rounded",
       primitive(kPrimitiveBox, {1, 0, 0}, 1, 2, 3, 0.25f),
       true,
       {-0.25f, -2.25f, -3.25f},
       {2.25f, 2.25f, 3.25f}},
      {"tight cylinder",
       primitive(kPrimitiveCylinder, {0, 0, 0}, 1, 0.5f, 0, 0),
       true,
       {-0.5f, -0.5f, -1},
       {0.5f, 0.5f, 1}},
      {"loose cylinder",
       primitive(kPrimitiveCylinder, {0, 0, 0}, 1, 0.5f, 0, 0),
       false,
       {-loose, -loose, -loose},
       {loose, loose, loose}},
      {"collinear triangle",
       triangle({0, 0, 0}, {1, 1, 0}, {3, 3, 0}, 0),
       true,
       {0, 0, 0},
       {3, 3, 0}},
      {"rounded triangle",
       triangle({0, 0, 0}, {1, 0, 0}, {0, -2, 1}, 0.5f),
       true,
       {-0.5f, -2.5f, -0.5f},
       {1.5f, 0.5f, 1.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto box = collision_primitive_bbox(row.primitive, std::nullopt, row.tight);
    ASSERT_TRUE(box);
    expect_box(*box, row.lo, row.hi);
  }
}

TEST(PrimitiveBbox, KindsWithoutBox) {
  for (uint32_t kind : {0u, 6u, 7u, 0xffffffffu}) {
    EXPECT_FALSE(collision_primitive_bbox(primitive(kind, {0, 0, 0}, 1, 1, 1, 1), identity(), true))
        << kind;
  }
}

TEST(PrimitiveBbox, TransformPlacesCentreAndRotatesAxes) {
  const Matrix4 t = quarter_turn_about_y();
  // A box 1 x 2 x 3 (half extents) at (1, 0, 0): its centre moves to
  // (10, 0, -1), and its x and z extents swap.
  const auto box =
      collision_primitive_bbox(primitive(kPrimitiveBox, {1, 0, 0}, 1, 2, 3, 0), t, true);
  ASSERT_TRUE(box);
  expect_box(*box, {7, -2, -2}, {13, 2, 0});
  // A capsule along z lies along x after the turn.
  const auto capsule =
      collision_primitive_bbox(primitive(kPrimitiveCapsule, {0, 0, 0}, 2, 0, 0, 0.5f), t, true);
  ASSERT_TRUE(capsule);
  expect_box(*capsule, {7.5f, -0.5f, -0.5f}, {12.5f, 0.5f, 0.5f});
  // Triangle vertices are placed as points.
  const auto tri = collision_primitive_bbox(triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0), t, true);
  ASSERT_TRUE(tri);
  expect_box(*tri, {10, 0, -1}, {11, 0, 0});
}

TEST(PrimitiveBbox, TiltedTightCylinderUsesRefinedComplement) {
  // Axis (0.6, 0, 0.8): the lanes' sqrt(1 - u*u) come out as 0.79999995,
  // 1 and 0.599999964 (from 1 - u*u rounded, then refined).
  CollisionPrimitive p = primitive(kPrimitiveCylinder, {0, 0, 0}, 1, 1, 0, 0);
  p.transform[8] = 0.6f;
  p.transform[10] = 0.8f;
  const auto box = collision_primitive_bbox(p, std::nullopt, true);
  ASSERT_TRUE(box);
  const float ex = std::fma(0.79999995f, 1.0f, 0.6f);
  const float ez = std::fma(0.599999964f, 1.0f, 0.8f);
  expect_box(*box, {-ex, -1, -ez}, {ex, 1, ez});
}

TEST(PrimitiveBbox, PointAndDirectionTransforms) {
  const Matrix4 t = quarter_turn_about_y();
  const auto placed = transform_direction_and_point(t, {1, 2, 3, 0}, {1, 2, 3, 1});
  EXPECT_EQ(bits(placed.direction.x), bits(3.0f));
  EXPECT_EQ(bits(placed.direction.y), bits(2.0f));
  EXPECT_EQ(bits(placed.direction.z), bits(-1.0f));
  EXPECT_EQ(bits(placed.point.x), bits(13.0f));
  EXPECT_EQ(bits(placed.point.z), bits(-1.0f));
  // The point is one fused chain: 3 * (1 + 2^-23) + 1 keeps bits a rounded
  // product would lose.
  Matrix4 s = identity();
  s.rows[0].x = 1.0f + 0x1p-23f;
  s.rows[3].x = -3.0f;
  EXPECT_EQ(bits(transform_point(s, {3, 0, 0, 1}).x), bits(3.0f * 0x1p-23f));
  EXPECT_EQ(bits(matrix4_row(t, 3).x), bits(10.0f));
  EXPECT_THROW(matrix4_row(t, 4), base::Panic);
}

BodyMotion at_rest() {
  return {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
}

TEST(SweptPrimitiveBbox, Cases) {
  const CollisionPrimitive cube = primitive(kPrimitiveBox, {0, 0, 0}, 1, 1, 1, 0);
  const CollisionPrimitive tall = primitive(kPrimitiveBox, {0, 0, 0}, 1, 1, 2, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* name;
    CollisionPrimitive primitive;
    BodyMotion motion;
    Xyz lo, hi;
  };
  BodyMotion moving = at_rest();
  moving.linear_velocity = {60, 0, 0, 0};  // one unit per step
  BodyMotion spinning = at_rest();
  spinning.angular_velocity = {0, 0, 30, 0};  // half a radian per step
  BodyMotion fast_spin = at_rest();
  fast_spin.angular_velocity = {0, 0, 600, 0};  // counted as one radian
  BodyMotion nan_spin = at_rest();
  nan_spin.angular_acceleration = {nan, 0, 0, 0};  // NaN angle counts as one radian
  BodyMotion braking = at_rest();
  braking.linear_velocity = {60, 0, 0, 0};
  braking.linear_acceleration = {-3600, 0, 0, 0};  // opposes: no share of it
  const std::vector<Row> rows{
      {"cube at rest",
       cube,
       at_rest(),
       {-1.04999995f, -1.04999995f, -1.04999995f},
       {1.04999995f, 1.04999995f, 1.04999995f}},
      {"moving cube",
       cube,
       moving,
       {-1.07499993f, -1.04999995f, -1.04999995f},
       {2.07499981f, 1.04999995f, 1.04999995f}},
      {"braking cube moves as if unbraked",
       cube,
       braking,
       {-1.07499993f, -1.04999995f, -1.04999995f},
       {2.07499981f, 1.04999995f, 1.04999995f}},
      {"spinning cube has no side spread",
       cube,
       spinning,
       {-1.04999995f, -1.04999995f, -1.04999995f},
       {1.04999995f, 1.04999995f, 1.04999995f}},
      {"spinning tall box",
       tall,
       spinning,
       {-2.0999999f, -2.0999999f, -3.14999986f},
       {2.0999999f, 2.0999999f, 3.14999986f}},
      {"fast spin",
       tall,
       fast_spin,
       {-3.14999986f, -3.14999986f, -4.19999981f},
       {3.14999986f, 3.14999986f, 4.19999981f}},
      {"NaN acceleration",
       tall,
       nan_spin,
       {-3.14999986f, -3.14999986f, -4.19999981f},
       {3.14999986f, 3.14999986f, 4.19999981f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto box = swept_primitive_bbox(row.primitive, identity(), row.motion);
    ASSERT_TRUE(box);
    expect_box(*box, row.lo, row.hi);
  }
  EXPECT_FALSE(swept_primitive_bbox(primitive(kPrimitiveAggregate, {0, 0, 0}, 1, 1, 1, 0),
                                    identity(), at_rest()));
}

TEST(UnionOptionalBboxes, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const BoundingBox a{{0, 0, 0, 0}, {1, 1, 1, 0}};
  const BoundingBox b{{-1, 0.5f, nan, 0}, {0.5f, 2, 1, 0}};
  const BoundingBox c{{nan, -2, 0, 0}, {nan, 0, 1, 0}};
  using Entry = std::optional<BoundingBox>;

  expect_box(union_optional_bboxes({}), {0, 0, 0}, {0, 0, 0});
  const std::vector<Entry> none{std::nullopt, std::nullopt};
  expect_box(union_optional_bboxes(none), {0, 0, 0}, {0, 0, 0});

  const std::vector<Entry> ab{std::nullopt, a, std::nullopt, b};
  const BoundingBox u = union_optional_bboxes(ab);
  expect_box(u, {-1, 0, nan}, {1, 2, 1});  // a NaN candidate wins
  // A NaN current value gives way to the candidate.
  const std::vector<Entry> ca{c, a};
  expect_box(union_optional_bboxes(ca), {0, -2, 0}, {1, 1, 1});
}

}  // namespace
}  // namespace tarvo2::core::physics::assembly
