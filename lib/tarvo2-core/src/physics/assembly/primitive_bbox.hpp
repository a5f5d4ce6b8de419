#pragma once

// Axis-aligned bounding boxes of processed collision primitives, optionally
// placed by a transform, the union of several boxes, and the swept box that
// covers one 1/60 s step of a moving body. Only the x, y and z lanes of a box
// mean anything; the fourth lane is computed along and carries no meaning.
//
// Lane minimum and maximum take the second operand when either is NaN, so
// clamps of the form max(0, x) let a NaN through. Boxes are never validated.

#include <cstdint>
#include <optional>
#include <span>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::core::physics::assembly {

using CollisionPrimitive = formats::collision::Volume;

enum PrimitiveKind : uint32_t {
  kPrimitiveNone = 0,
  kPrimitiveSphere = 1,
  kPrimitiveCapsule = 2,
  kPrimitiveTriangle = 3,
  kPrimitiveBox = 4,
  kPrimitiveCylinder = 5,
  kPrimitiveAggregate = 6,
};

struct BoundingBox {
  math::Vector4 min;
  math::Vector4 max;
};

// Linear and angular velocity and acceleration of a body, as the rigid-body
// pool reports them.
struct BodyMotion {
  math::Vector4 linear_velocity;
  math::Vector4 angular_velocity;
  math::Vector4 linear_acceleration;
  math::Vector4 angular_acceleration;
};

// The primitive's placement rows (axes and centre, or a triangle's three
// vertices) as a matrix.
math::Matrix4 primitive_rows(const CollisionPrimitive& primitive);

// Row `index` (0 to 3) of m; any other index is a programming error.
math::Vector4 matrix4_row(const math::Matrix4& m, uint32_t index);

// fma(row2, p.z, fma(row1, p.y, fma(row0, p.x, row3))) lane by lane.
math::Vector4 transform_point(const math::Matrix4& t, const math::Vector4& p);
// fma(row2, d.z, fma(row1, d.y, d.x * row0)) lane by lane.
math::Vector4 transform_direction(const math::Matrix4& t, const math::Vector4& d);

struct DirectionAndPoint {
  math::Vector4 direction;
  math::Vector4 point;
};

DirectionAndPoint transform_direction_and_point(const math::Matrix4& t,
                                                const math::Vector4& direction,
                                                const math::Vector4& point);

struct TriangleVertices {
  math::Vector4 v0;
  math::Vector4 v1;
  math::Vector4 v2;
};

TriangleVertices transform_triangle_vertices(const math::Matrix4& t,
                                             const TriangleVertices& triangle);

BoundingBox sphere_primitive_bbox(const CollisionPrimitive& primitive,
                                  const std::optional<math::Matrix4>& transform);
BoundingBox capsule_primitive_bbox(const CollisionPrimitive& primitive,
                                   const std::optional<math::Matrix4>& transform);
BoundingBox box_primitive_bbox(const CollisionPrimitive& primitive,
                               const std::optional<math::Matrix4>& transform);

// The box of one primitive; none for kind 0, aggregates and unknown kinds.
// A tight cylinder box follows the axis direction lane by lane; a loose one
// uses the radius of the cylinder's bounding sphere on every axis.
std::optional<BoundingBox> collision_primitive_bbox(const CollisionPrimitive& primitive,
                                                    const std::optional<math::Matrix4>& transform,
                                                    bool tight_cylinder);

// The box covering one step of the body's motion (with the rotation's reach
// estimated from the spread of the box's side lengths), grown by 5 percent
// about its centre; none when the primitive has no box.
std::optional<BoundingBox> swept_primitive_bbox(const CollisionPrimitive& primitive,
                                                const math::Matrix4& transform,
                                                const BodyMotion& motion);

// The union of the present boxes, or all zeros when none is present.
BoundingBox union_optional_bboxes(std::span<const std::optional<BoundingBox>> boxes);

}  // namespace tarvo2::core::physics::assembly
