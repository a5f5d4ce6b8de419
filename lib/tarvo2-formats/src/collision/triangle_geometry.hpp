#pragma once

// Tests of segments and moving spheres against single triangles, the closest
// point of a triangle and the exact triangle-box overlap test. Pure functions
// over single-precision floats; degenerate input gives no hit, never an error.

#include <array>
#include <cstdint>
#include <optional>

#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

using Triangle = std::array<Vec3, 3>;

struct SegmentTriangleHit {
  bool hit = false;
  float t = 0.0f;
  Vec3 point{};
  Vec3 normal{};  // the triangle's unit normal
};

struct TriangleClosestPoint {
  Vec3 point{};
  std::array<float, 3> weights{};  // of a, b, c; they sum to 1
};

// What a moving sphere that touches a triangle reports.
struct SphereTriangleHit {
  float time = 0.0f;  // fraction of the motion; 0 when it overlaps at the start
  Vec3 point{};       // on the sphere's surface: centre at `time` - radius x normal
  Vec3 normal{};
  std::array<float, 3> weights{};  // of the triangle's closest point
};

// A sweep's contact with the caller's identification of the feature touched.
struct SweepContact {
  float t = 0.0f;
  Vec3 point{};
  Vec3 normal{};
  std::uint64_t feature = 0;
  std::uint32_t feature_detail = 0;
};

// One-sided: a segment that meets the triangle from behind or runs parallel
// to it is never a hit. `direction` is end minus start.
SegmentTriangleHit segment_triangle_hit(const Vec3& origin, const Vec3& direction,
                                        const Triangle& triangle);

// The moving sphere's first touch of the side of the edge p-q (not its end
// caps), as a fraction of `delta`.
std::optional<float> swept_sphere_edge_hit(const Vec3& start, const Vec3& delta, const Vec3& p,
                                           const Vec3& q, float radius);
inline std::optional<float> sweep_sphere_segment(const Vec3& centre, const Vec3& motion,
                                                 const Vec3& a, const Vec3& b, float radius) {
  return swept_sphere_edge_hit(centre, motion, a, b, radius);
}

TriangleClosestPoint closest_point_on_triangle(const Vec3& x, const Triangle& triangle);

// The hit of a sphere at time t whose centre's closest triangle point is p.
SphereTriangleHit make_sphere_triangle_hit(float t, const Vec3& centre, const Vec3& motion,
                                           const Triangle& triangle,
                                           const TriangleClosestPoint& closest, float radius);
SweepContact swept_sphere_triangle_contact(float t, const Vec3& start, const Vec3& delta,
                                           float radius, const TriangleClosestPoint& closest,
                                           const Triangle& triangle, std::uint64_t feature,
                                           std::uint32_t feature_detail);

// The segment from `start` along `motion` as a sweep of radius 0.
std::optional<SphereTriangleHit> sweep_point_triangle(const Vec3& start, const Vec3& motion,
                                                      const Triangle& triangle);
// A sphere of `radius` moving by `motion` against a triangle: its first touch
// of the face (either side), an edge or a vertex; time 0 when it overlaps the
// triangle at the start. A negative radius never hits.
std::optional<SphereTriangleHit> sweep_sphere_triangle(const Vec3& centre, const Vec3& motion,
                                                       float radius, const Triangle& triangle);
// The same answer as a contact, for the fat-line mesh query.
std::optional<SweepContact> swept_sphere_triangle_hit(const Vec3& start, const Vec3& delta,
                                                      float radius, const Triangle& triangle);

// Touching counts as overlap.
bool triangle_box_overlap(const Vec3& box_min, const Vec3& box_max, const Triangle& triangle);

}  // namespace tarvo2::formats::collision
