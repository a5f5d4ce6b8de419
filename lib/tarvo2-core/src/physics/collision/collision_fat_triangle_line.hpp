#pragma once

// A fat line (a sphere of radius r swept along a segment) against one
// triangle: the first time of contact, the sphere's centre then, the contact
// normal and the barycentric weights of the feature touched. Console-float
// rules throughout: dot products and squared lengths flushed, w carried only
// when both operands have it.
//
// A plane phase with cheap rejections finds a face contact; otherwise a
// feature phase walks from the closest feature (vertex or edge) to the one
// the sphere meets first.

#include <cstdint>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::collision {

struct FatLineQuery {
  math::NativeVector start;
  math::NativeVector motion;  // end minus start
  math::NativeVector a;
  math::NativeVector b;
  math::NativeVector c;
};

struct FatLineHit {
  std::uint32_t kind = 0;  // 1 once a contact is written
  float weight_u = 0.0f;   // the contact lies at A + u (B - A) + v (C - A)
  float weight_v = 0.0f;
  float penetration = 0.0f;  // written by a start inside the sphere's reach only
  std::uint32_t spare = 0;
  std::uint32_t time_present = 0;
  float time = 0.0f;  // fraction of the motion at first contact
  math::NativeVector point{};
  math::NativeVector normal{};  // on entry: the triangle's unit normal
};

// Features of a triangle as the closest-point search names them.
enum class TriangleFeature : std::uint8_t {
  kVertexA = 0,
  kVertexB = 1,
  kVertexC = 2,
  kEdgeAB = 3,
  kEdgeAC = 4,
  kEdgeBC = 5,
  kFace = 6,
};

struct ClosestTrianglePoint {
  math::NativeVector point;
  float s = 0.0f;  // weights of B - A and C - A
  float t = 0.0f;
  TriangleFeature feature = TriangleFeature::kFace;
};

// The point of triangle (a, b, c) closest to p, by the regions of the
// triangle's parameter plane.
ClosestTrianglePoint closest_point_on_triangle(const math::NativeVector& p,
                                               const math::NativeVector& a,
                                               const math::NativeVector& b,
                                               const math::NativeVector& c);

enum class PointSphereSweep : std::uint8_t { kInside, kMovingAway, kHit, kMiss };
struct PointSphereResult {
  PointSphereSweep kind = PointSphereSweep::kMiss;
  float numerator = 0.0f;  // the time is numerator / denominator
  float denominator = 1.0f;
};

// A point moving from p along v against the sphere (centre k, radius r).
PointSphereResult sweep_point_against_sphere(const math::NativeVector& p,
                                             const math::NativeVector& v,
                                             const math::NativeVector& k, float r);

// True on a hit, which fills the record. The record's normal must hold the
// triangle's unit normal on entry. A walk between features that has not
// settled after five passes reports a hit at the last advanced time with the
// centre there as its point and the normal and weights left as they were.
bool collide_fat_triangle_line(const FatLineQuery& query, float r, FatLineHit& hit);

}  // namespace tarvo2::core::physics::collision
