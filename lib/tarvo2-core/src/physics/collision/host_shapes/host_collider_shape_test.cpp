#include "lib/tarvo2-core/src/physics/collision/host_shapes/host_collider_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo2::core::physics::collision::host_shapes {
namespace {

HostShapeGeometry geometry(HostShapeKind kind) {
  HostShapeGeometry g{};
  g.kind = kind;
  g.centre = {1, 2, 3};
  g.axes = {Float3{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  g.edge_direction = {0, 2, 0};
  return g;
}

// q v q* for a unit quaternion (x, y, z, w).
Float3 rotate(const std::array<float, 4>& q, const Float3& v) {
  const Float3 u{q[0], q[1], q[2]};
  const float w = q[3];
  const Float3 t{2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]),
                 2 * (u[0] * v[1] - u[1] * v[0])};
  return {v[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]),
          v[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
          v[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

void expect_near3(const Float3& got, const Float3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "lane " << i;
}

TEST(HostColliderShape, LibraryShapesHaveTheGivenExtents) {
  auto sphere = geometry(HostShapeKind::kSphere);
  sphere.margin = 0.5f;
  auto capsule = geometry(HostShapeKind::kCapsule);
  capsule.half_height = 1;
  capsule.margin = 0.25f;
  auto box = geometry(HostShapeKind::kBox);
  box.half_extents = {1, 2, 3};
  box.margin = 0.1f;
  auto cylinder = geometry(HostShapeKind::kCylinder);
  cylinder.half_height = 1;
  cylinder.radius = 0.5f;
  cylinder.margin = 0.1f;
  struct Case {
    const char* name;
    HostShapeGeometry g;
    Float3 direction;
    float extent;  // support point . direction
  };
  const Case cases[] = {
      {"ball", sphere, {1, 0, 0}, 0.5f},
      {"capsule end", capsule, {0, 1, 0}, 1.25f},
      {"capsule side", capsule, {1, 0, 0}, 0.25f},
      {"rounded box corner", box, {1, 1, 1}, 6.3f},
      {"rounded cylinder cap", cylinder, {0, 1, 0}, 1.1f},
      {"rounded cylinder side", cylinder, {1, 0, 0}, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = host_primitive_shape(c.g, 4.5f);
    ASSERT_TRUE(r.ok()) << r.error();
    const Float3 p = r->shape->support(c.direction);
    EXPECT_NEAR(p[0] * c.direction[0] + p[1] * c.direction[1] + p[2] * c.direction[2], c.extent,
                1e-5f);
    expect_near3(r->translation, {1, 2, 3});
    EXPECT_EQ(r->collider_value, 4.5f);
    EXPECT_EQ(r->reserved, 0u);
  }
}

TEST(HostColliderShape, TriangleStaysAtItsWorldVertices) {
  auto g = geometry(HostShapeKind::kTriangle);
  g.vertices = {Float3{5, 0, 0}, {6, 0, 0}, {5, 0, 2}};
  g.margin = 3;  // not used
  auto r = host_primitive_shape(g, 0);
  ASSERT_TRUE(r.ok());
  expect_near3(r->shape->support({1, 0, 0}), {6, 0, 0});
  expect_near3(r->shape->support({0, 0, 1}), {5, 0, 2});
  expect_near3(r->translation, {0, 0, 0});
  EXPECT_EQ(r->rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(HostColliderShape, PosesTurnLocalUpOntoTheAxis) {
  struct Case {
    HostShapeKind kind;
    Float3 axis;
  };
  for (const Case& c :
       {Case{HostShapeKind::kCylinder, {0, 1, 0}}, Case{HostShapeKind::kCylinder, {0, -3, 0}},
        Case{HostShapeKind::kCapsule, {2, 0, 0}}, Case{HostShapeKind::kCapsule, {0, 1, 1}}}) {
    auto g = geometry(c.kind);
    g.edge_direction = c.axis;
    auto r = host_primitive_shape(g, 0);
    ASSERT_TRUE(r.ok());
    const float len =
        std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
    expect_near3(rotate(r->rotation, {0, 1, 0}),
                 {c.axis[0] / len, c.axis[1] / len, c.axis[2] / len});
  }
  auto up = geometry(HostShapeKind::kCylinder);
  EXPECT_EQ(host_primitive_shape(up, 0)->rotation, (std::array<float, 4>{0, 0, 0, 1}));
  up.edge_direction = {0, -1, 0};
  EXPECT_EQ(host_primitive_shape(up, 0)->rotation[3], 0.0f);  // a half turn

  // Box axes as rows: local x lies along world y.
  auto box = geometry(HostShapeKind::kBox);
  box.axes = {Float3{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  auto r = host_primitive_shape(box, 0);
  ASSERT_TRUE(r.ok());
  expect_near3(rotate(r->rotation, {1, 0, 0}), {0, 1, 0});
}

TEST(HostColliderShape, RefusesWhatItCannotConvert) {
  auto nan_axis = geometry(HostShapeKind::kCapsule);
  nan_axis.edge_direction = {NAN, 1, 0};
  auto zero_axis = geometry(HostShapeKind::kCylinder);
  zero_axis.edge_direction = {0, 0, 0};
  auto bad_box = geometry(HostShapeKind::kBox);
  bad_box.axes[1][2] = INFINITY;
  struct Case {
    HostShapeGeometry g;
    const char* text;
  };
  for (const Case& c : {Case{geometry(HostShapeKind::kNone), "Unsupported host primitive"},
                        Case{geometry(static_cast<HostShapeKind>(6)), "Unsupported host primitive"},
                        Case{nan_axis, "Invalid host capsule/cylinder axis"},
                        Case{zero_axis, "Invalid host capsule/cylinder axis"},
                        Case{bad_box, "Non-finite host collider transform"}}) {
    auto r = host_primitive_shape(c.g, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::collision::host_shapes
