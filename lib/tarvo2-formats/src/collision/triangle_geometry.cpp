#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "lib/tarvo2-formats/src/collision/vec3.hpp"

namespace tarvo2::formats::collision {

namespace {

struct SegmentSolution {
  float t = 0.0f;
  float u = 0.0f;  // the weight of b, times det
  float v = 0.0f;  // the weight of c, times det
  float det = 0.0f;
};

std::optional<SegmentSolution> solve_segment_triangle(const Vec3& o, const Vec3& d,
                                                      const Triangle& tri) {
  const Vec3 e1 = tri[1] - tri[0];
  const Vec3 e2 = tri[2] - tri[0];
  const Vec3 p = cross(d, e2);
  const float det = dot(e1, p);
  if (!(det > 1e-8f)) return std::nullopt;
  const float tol = -1e-5f * det;
  const Vec3 s = o - tri[0];
  const float u = dot(s, p);
  if (!(u >= tol && u <= det - tol)) return std::nullopt;
  const Vec3 q = cross(s, e1);
  const float v = dot(d, q);
  if (!(v >= tol && u + v <= det - tol)) return std::nullopt;
  const float t = dot(e2, q);
  if (!(t >= tol && t <= det - tol)) return std::nullopt;
  return SegmentSolution{t / det, u, v, det};
}

Vec3 face_normal(const Triangle& tri) {
  return normalized(cross(tri[1] - tri[0], tri[2] - tri[0]));
}

// Inside the triangle by the barycentric weights against its edges from
// vertex 0, tested without dividing.
bool inside_triangle(const Vec3& x, const Triangle& tri) {
  const Vec3 v0 = tri[1] - tri[0];
  const Vec3 v1 = tri[2] - tri[0];
  const Vec3 v2 = x - tri[0];
  const float d00 = dot(v0, v0), d01 = dot(v0, v1), d11 = dot(v1, v1);
  const float d20 = dot(v2, v0), d21 = dot(v2, v1);
  const float det = d00 * d11 - d01 * d01;
  if (!(det > 0.0f)) return false;
  const float v = d11 * d20 - d01 * d21;
  const float w = d00 * d21 - d01 * d20;
  return v >= 0.0f && w >= 0.0f && v + w <= det;
}

}  // namespace

SegmentTriangleHit segment_triangle_hit(const Vec3& origin, const Vec3& direction,
                                        const Triangle& triangle) {
  const auto solution = solve_segment_triangle(origin, direction, triangle);
  if (!solution) return {};
  const Vec3 e1 = triangle[1] - triangle[0];
  const Vec3 e2 = triangle[2] - triangle[0];
  return {true, solution->t, origin + solution->t * direction, normalized(cross(e1, e2))};
}

std::optional<float> swept_sphere_edge_hit(const Vec3& s, const Vec3& d, const Vec3& p,
                                           const Vec3& q, float r) {
  const Vec3 e = q - p;
  const Vec3 m = s - p;
  const float ee = dot(e, e), ed = dot(e, d), em = dot(e, m);
  const float a = ee * dot(d, d) - ed * ed;
  if (!(a > 0.0f)) return std::nullopt;
  const float b = ee * dot(d, m) - ed * em;
  const float c = ee * (dot(m, m) - r * r) - em * em;
  const float discriminant = b * b - a * c;
  if (!(discriminant >= 0.0f)) return std::nullopt;
  const float t = (-b - std::sqrt(discriminant)) / a;
  if (!(t >= 0.0f && t <= 1.0f)) return std::nullopt;
  const float along = em + ed * t;
  if (!(along > 0.0f && along < ee)) return std::nullopt;
  return t;
}

TriangleClosestPoint closest_point_on_triangle(const Vec3& x, const Triangle& tri) {
  const Vec3& a = tri[0];
  const Vec3& b = tri[1];
  const Vec3& c = tri[2];
  const Vec3 ab = b - a;
  const Vec3 ac = c - a;
  const Vec3 ax = x - a;
  const float d1 = dot(ab, ax), d2 = dot(ac, ax);
  if (d1 <= 0.0f && d2 <= 0.0f) return {a, {1, 0, 0}};
  const Vec3 bx = x - b;
  const float d3 = dot(ab, bx), d4 = dot(ac, bx);
  if (d3 >= 0.0f && d4 <= d3) return {b, {0, 1, 0}};
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    const float v = d1 / (d1 - d3);
    return {a + v * ab, {1.0f - v, v, 0.0f}};
  }
  const Vec3 cx = x - c;
  const float d5 = dot(ab, cx), d6 = dot(ac, cx);
  if (d6 >= 0.0f && d5 <= d6) return {c, {0, 0, 1}};
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const float w = d2 / (d2 - d6);
    return {a + w * ac, {1.0f - w, 0.0f, w}};
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
    const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return {b + w * (c - b), {0.0f, 1.0f - w, w}};
  }
  const float denominator = 1.0f / (va + vb + vc);
  const float v = vb * denominator;
  const float w = vc * denominator;
  return {a + v * ab + w * ac, {1.0f - v - w, v, w}};
}

SphereTriangleHit make_sphere_triangle_hit(float t, const Vec3& centre, const Vec3& motion,
                                           const Triangle& triangle,
                                           const TriangleClosestPoint& closest, float radius) {
  const Vec3 at = centre + t * motion;
  Vec3 normal;
  if (at != closest.point) {
    normal = normalized(at - closest.point);
  } else {
    normal = face_normal(triangle);
    if (dot(normal, motion) > 0.0f) normal = -normal;
  }
  return {t, at - radius * normal, normal, closest.weights};
}

SweepContact swept_sphere_triangle_contact(float t, const Vec3& start, const Vec3& delta,
                                           float radius, const TriangleClosestPoint& closest,
                                           const Triangle& triangle, std::uint64_t feature,
                                           std::uint32_t feature_detail) {
  const auto hit = make_sphere_triangle_hit(t, start, delta, triangle, closest, radius);
  return {hit.time, hit.point, hit.normal, feature, feature_detail};
}

std::optional<SphereTriangleHit> sweep_point_triangle(const Vec3& start, const Vec3& motion,
                                                      const Triangle& triangle) {
  const auto solution = solve_segment_triangle(start, motion, triangle);
  if (!solution) return std::nullopt;
  const float u = solution->u / solution->det;
  const float v = solution->v / solution->det;
  return SphereTriangleHit{
      solution->t, start + solution->t * motion, face_normal(triangle), {1.0f - u - v, u, v}};
}

std::optional<SphereTriangleHit> sweep_sphere_triangle(const Vec3& c, const Vec3& d, float r,
                                                       const Triangle& tri) {
  if (r == 0.0f) return sweep_point_triangle(c, d, tri);
  if (!(r > 0.0f)) return std::nullopt;
  const auto start_closest = closest_point_on_triangle(c, tri);
  const Vec3 gap = c - start_closest.point;
  if (r * r > dot(gap, gap)) return make_sphere_triangle_hit(0.0f, c, d, tri, start_closest, r);

  std::optional<float> best;
  const auto candidate = [&](float t) {
    if (!best || t < *best) best = t;
  };
  const Vec3 n = face_normal(tri);
  const float s = dot(c - tri[0], n);
  const float q = dot(d, n);
  if (q != 0.0f) {
    for (const float e : {r, -r}) {
      const float t = (e - s) / q;
      if (t >= 0.0f && t <= 1.0f && inside_triangle((c + t * d) - e * n, tri)) candidate(t);
    }
  }
  const std::array<std::array<int, 2>, 3> edges{{{0, 1}, {0, 2}, {1, 2}}};
  for (const auto& [i, j] : edges) {
    if (auto t = sweep_sphere_segment(c, d, tri[static_cast<std::size_t>(i)],
                                      tri[static_cast<std::size_t>(j)], r)) {
      candidate(*t);
    }
  }
  const float a = dot(d, d);
  if (a > 0.0f) {
    for (const Vec3& vertex : tri) {
      const Vec3 m = c - vertex;
      const float k = dot(m, m) - r * r;
      if (k < 0.0f) {
        candidate(0.0f);
        continue;
      }
      const float b = dot(m, d);
      const float discriminant = b * b - a * k;
      if (b <= 0.0f && discriminant >= 0.0f) {
        const float t = (-b - std::sqrt(discriminant)) / a;
        if (t >= 0.0f && t <= 1.0f) candidate(t);
      }
    }
  }
  if (!best) return std::nullopt;
  const Vec3 at = c + *best * d;
  return make_sphere_triangle_hit(*best, c, d, tri, closest_point_on_triangle(at, tri), r);
}

std::optional<SweepContact> swept_sphere_triangle_hit(const Vec3& start, const Vec3& delta,
                                                      float radius, const Triangle& triangle) {
  const auto hit = sweep_sphere_triangle(start, delta, radius, triangle);
  if (!hit) return std::nullopt;
  return SweepContact{hit->time, hit->point, hit->normal, 0, 0};
}

bool triangle_box_overlap(const Vec3& box_min, const Vec3& box_max, const Triangle& triangle) {
  const Vec3 centre = 0.5f * (box_min + box_max);
  const Vec3 h = 0.5f * (box_max - box_min);
  const Vec3 A = triangle[0] - centre;
  const Vec3 B = triangle[1] - centre;
  const Vec3 C = triangle[2] - centre;
  const std::array<Vec3, 3> edges{B - A, C - B, A - C};
  const std::array<const Vec3*, 3> vertex{&A, &B, &C};
  // The two vertices that can differ on (edge k) x (axis j), by index.
  static constexpr int kPairs[3][3][2] = {
      {{0, 2}, {0, 2}, {1, 2}}, {{0, 2}, {0, 2}, {0, 1}}, {{0, 1}, {0, 1}, {1, 2}}};
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec3& f = edges[k];
    for (std::size_t j = 0; j < 3; ++j) {
      // (f x unit axis j) has a zero component j; project with the other two.
      const std::size_t i1 = (j + 1) % 3, i2 = (j + 2) % 3;
      const float a1 = f[i2], a2 = -f[i1];  // components i1 and i2 of f x e_j
      const auto project = [&](const Vec3& p) { return a1 * p[i1] + a2 * p[i2]; };
      const float p0 = project(*vertex[static_cast<std::size_t>(kPairs[k][j][0])]);
      const float p1 = project(*vertex[static_cast<std::size_t>(kPairs[k][j][1])]);
      const float radius = h[i1] * std::fabs(a1) + h[i2] * std::fabs(a2);
      if ((p0 > radius && p1 > radius) || (p0 < -radius && p1 < -radius)) return false;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const float lo = std::min({A[k], B[k], C[k]});
    const float hi = std::max({A[k], B[k], C[k]});
    if (hi < -h[k] || lo > h[k]) return false;
  }
  const Vec3 n = cross(edges[0], edges[1]);
  const float offset = -dot(n, A);
  Vec3 lowest, highest;
  for (std::size_t k = 0; k < 3; ++k) {
    lowest[k] = n[k] > 0.0f ? -h[k] : h[k];
    highest[k] = n[k] > 0.0f ? h[k] : -h[k];
  }
  return dot(n, lowest) + offset <= 0.0f && dot(n, highest) + offset >= 0.0f;
}

}  // namespace tarvo2::formats::collision
