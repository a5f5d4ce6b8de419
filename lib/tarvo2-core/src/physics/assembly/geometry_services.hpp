#pragma once

// Small geometric services of the simulation: the averaged ground normal
// under a board or foot, the point of a cubic Hermite path segment, the
// tracker of the smallest ratio of two positive quantities, and the world
// transform of an assembly part.

#include <span>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"

namespace tarvo2::core::physics::assembly {

struct GroundTriangle {
  math::Vec3 p0;
  math::Vec3 p1;
  math::Vec3 p2;
};

// The unit normal (e1 x e2 over 1/sqrt, unrefined), or zero for a degenerate
// triangle.
math::Vec3 ground_face_normal(const GroundTriangle& triangle);

// The average of the normals within 60 degrees of the steepest-up normal
// among the triangles that are flat enough (normal y above 0.7) or do not
// face the reference direction; (0, 1, 0) when none is taken.
math::Vec3 average_ground_normal(const math::Vec3& reference,
                                 std::span<const GroundTriangle> triangles);

struct HermiteSegment {
  math::Vector4 p0;  // start point
  math::Vector4 p1;  // end point
  math::Vector4 t0;  // start tangent
  math::Vector4 t1;  // end tangent
};

// The point for the power vector (t^3, t^2, t, 1), lane by lane.
math::Vector4 hermite_point(const HermiteSegment& segment, const math::Vector4& powers);

struct RatioSlot {
  float numerator;
  float denominator;
};

// Stores n/d when n > 0, d > 2^-128 and (with `compare`) the ratio is not
// larger than the stored one; true when it was stored.
bool offer_smaller_ratio(RatioSlot& slot, bool compare, float n, float d);

struct PartPlacement {
  bool has_local_transform;
  math::Matrix4 local;  // its fourth column is not used
};

// The part's world transform: its local transform, then the parent's.
math::Matrix4 compose_part_transform(const PartPlacement& placement, const math::Matrix4& parent);

}  // namespace tarvo2::core::physics::assembly
