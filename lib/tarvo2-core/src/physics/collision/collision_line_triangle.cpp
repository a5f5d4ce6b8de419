#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"

#include "lib/tarvo2-core/src/physics/collision/collision_fat_triangle_line.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::NativeVector;

// Segments whose determinant is this small run parallel to the plane.
constexpr float kParallel = 1e-8f;
constexpr float kEdgeTolerance = -1e-5f;

// Cross product with every input lane and product flushed, as the console's
// vector unit does for the thin test.
NativeVector flushed_cross(const NativeVector& a, const NativeVector& b) {
  using math::flush_denormal;
  const auto lane = [](float a1, float b1, float a2, float b2) {
    const float p = flush_denormal(flush_denormal(a2) * flush_denormal(b2));
    const float q = flush_denormal(flush_denormal(a1) * flush_denormal(b1));
    return flush_denormal(p - q);
  };
  return {a.w_present & b.w_present, 0.0f, lane(a.z, b.y, a.y, b.z), lane(a.x, b.z, a.z, b.x),
          lane(a.y, b.x, a.x, b.y)};
}

}  // namespace

NativeVector triangle_unit_normal(const NativeVector& a, const NativeVector& b,
                                  const NativeVector& c) {
  const NativeVector n =
      math::native_vector_cross(math::native_vector_sub(b, a), math::native_vector_sub(c, a));
  return math::normalize_native_vector_or(n, {n.w_present, 0.0f, 0.0f, 0.0f, 0.0f});
}

bool line_triangle_test(const NativeVector& start, const NativeVector& d, const NativeVector& a,
                        const NativeVector& b, const NativeVector& c, float radius,
                        float second_radius, LineTriangleHit& hit) {
  const float fatness = radius + second_radius;
  if (fatness != 0.0f) {
    FatLineHit fat;
    fat.normal = triangle_unit_normal(a, b, c);
    const NativeVector face = fat.normal;
    if (!collide_fat_triangle_line({start, d, a, b, c}, fatness, fat)) return false;
    hit.parameter = fat.time;
    hit.position = fat.point;
    hit.normal = face;
    return true;
  }
  const NativeVector e1 = math::native_vector_sub(b, a);
  const NativeVector e2 = math::native_vector_sub(c, a);
  const NativeVector p = flushed_cross(d, e2);
  const float det = math::native_vector_dot(e1, p);
  if (!(det > kParallel)) return false;
  const NativeVector s = math::native_vector_sub(start, a);
  const float tol = kEdgeTolerance * det;
  const float u = math::native_vector_dot(s, p);
  if (u < tol || u > det - tol) return false;
  const NativeVector q = flushed_cross(s, e1);
  const float v = math::native_vector_dot(d, q);
  if (v < tol || u + v > det - tol) return false;
  const float numerator = math::native_vector_dot(e2, q);
  if (numerator < tol || numerator > det - tol) return false;
  const float t = numerator / det;
  hit.parameter = t;
  hit.position = math::native_vector_add(start, math::native_vector_scale(d, t));
  hit.normal = triangle_unit_normal(a, b, c);
  return true;
}

}  // namespace tarvo2::core::physics::collision
