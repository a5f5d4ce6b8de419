#include "lib/tarvo2-formats/src/collision/volume_sweep.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/src/collision/vec3.hpp"

namespace tarvo2::formats::collision {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

Vec3 row(const Volume& v, std::size_t r) {
  return {v.transform[4 * r], v.transform[4 * r + 1], v.transform[4 * r + 2]};
}

struct LocalSegment {
  Vec3 start;
  Vec3 delta;
};

LocalSegment to_local(const Volume& v, const Vec3& s, const Vec3& d) {
  const Vec3 offset = s - row(v, 3);
  LocalSegment local{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec3 axis = normalized(row(v, k));
    local.start[k] = dot(offset, axis);
    local.delta[k] = dot(d, axis);
  }
  return local;
}

SweepHit finish(const Volume& v, const Vec3& s, const Vec3& d, float t, const Vec3& local_normal) {
  return make_sweep_hit(s, d, t, rotate_local_normal(v, local_normal));
}

// Picks the earliest of the candidates offered, the first on ties.
struct Earliest {
  std::optional<float> t;
  Vec3 normal{};
  void offer(float candidate, const Vec3& n = {}) {
    const auto key = [](float x) {
      const auto bits = std::bit_cast<std::int32_t>(x);
      return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    if (!t || key(candidate) < key(*t)) {
      t = candidate;
      normal = n;
    }
  }
};

bool in_unit(float t) {
  return t >= 0.0f && t <= 1.0f;
}

// Earliest entry of a moving point into a sphere of radius r about `centre`
// (t = 0 when it starts inside), moving towards it.
std::optional<float> sphere_entry(const Vec3& s, const Vec3& d, const Vec3& centre, float r) {
  const Vec3 m = s - centre;
  const float c = dot(m, m) - r * r;
  if (c <= 0.0f) return 0.0f;
  const float a = dot(d, d);
  const float b = dot(m, d);
  if (!(a > 0.0f) || b >= 0.0f) return std::nullopt;
  const float discriminant = b * b - a * c;
  if (discriminant < 0.0f) return std::nullopt;
  const float t = (-b - std::sqrt(discriminant)) / a;
  return in_unit(t) ? std::optional<float>(t) : std::nullopt;
}

SweepHit sweep_sphere(const Volume& v, const Vec3& s, const Vec3& d, float r_s) {
  const float R = r_s + v.radius;
  const Vec3 origin = row(v, 3);
  const Vec3 m = s - origin;
  float t = 0.0f;
  const float c = dot(m, m) - R * R;
  if (!(c <= 0.0f)) {
    const float a = dot(d, d);
    const float b = dot(m, d);
    if (a <= kEpsilon || b >= 0.0f) return {};
    const float discriminant = b * b - a * c;
    if (discriminant < 0.0f) return {};
    t = (-b - std::sqrt(discriminant)) / a;
    if (!in_unit(t)) return {};
  }
  const Vec3 position = s + t * d;
  return {true, t, position, normalized(position - origin)};
}

Vec3 clamp_box(const Vec3& p, const Vec3& e) {
  return {std::clamp(p[0], -e[0], e[0]), std::clamp(p[1], -e[1], e[1]),
          std::clamp(p[2], -e[2], e[2])};
}

SweepHit sweep_box(const Volume& v, const Vec3& world_s, const Vec3& world_d, float r_s) {
  const Vec3 e{shape_float(v, 0), shape_float(v, 1), shape_float(v, 2)};
  const float R = r_s + v.radius;
  const auto [s, d] = to_local(v, world_s, world_d);
  if (R == 0.0f) {
    float t_enter = 0.0f, t_exit = 1.0f;
    bool raised = false;
    Vec3 normal{};
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::fabs(d[k]) <= kEpsilon) {
        if (std::fabs(s[k]) > e[k]) return {};
        continue;
      }
      const float t_low = (-e[k] - s[k]) / d[k];
      const float t_high = (e[k] - s[k]) / d[k];
      const float entry = std::min(t_low, t_high);
      const float exit = std::max(t_low, t_high);
      if (entry > t_enter) {
        t_enter = entry;
        raised = true;
        normal = {};
        normal[k] = t_low <= t_high ? -1.0f : 1.0f;
      }
      t_exit = std::min(t_exit, exit);
    }
    if (t_enter > t_exit) return {};
    if (!raised) normal = -d;
    return finish(v, world_s, world_d, t_enter, normal);
  }
  if (!(R > 0.0f)) return {};
  for (const float x : e) {
    if (!(x >= 0.0f) || !std::isfinite(x)) return {};
  }
  const Vec3 k = clamp_box(s, e);
  const Vec3 away = s - k;
  const float distance = std::sqrt(dot(away, away));
  if (distance < R) {
    return finish(v, world_s, world_d, 0.0f, distance > 0.0f ? away : -d);
  }
  Earliest best;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (d[axis] == 0.0f) continue;
    for (const float sign : {-1.0f, 1.0f}) {
      const float t = (sign * (e[axis] + R) - s[axis]) / d[axis];
      if (!in_unit(t)) continue;
      const Vec3 at = s + t * d;
      const std::size_t j1 = (axis + 1) % 3, j2 = (axis + 2) % 3;
      if (std::fabs(at[j1]) <= e[j1] && std::fabs(at[j2]) <= e[j2]) best.offer(t);
    }
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t j1 = (axis + 1) % 3, j2 = (axis + 2) % 3;
    for (const float a : {-1.0f, 1.0f}) {
      for (const float b : {-1.0f, 1.0f}) {
        Vec3 p{}, q{};
        p[axis] = -e[axis];
        q[axis] = e[axis];
        p[j1] = q[j1] = a * e[j1];
        p[j2] = q[j2] = b * e[j2];
        if (auto t = swept_sphere_edge_hit(s, d, p, q, R)) best.offer(*t);
      }
    }
  }
  for (const float x : {-1.0f, 1.0f}) {
    for (const float y : {-1.0f, 1.0f}) {
      for (const float z : {-1.0f, 1.0f}) {
        if (auto t = sphere_entry(s, d, {x * e[0], y * e[1], z * e[2]}, R)) best.offer(*t);
      }
    }
  }
  if (!best.t) return {};
  const Vec3 centre = s + *best.t * d;
  return finish(v, world_s, world_d, *best.t, centre - clamp_box(centre, e));
}

// The closest point of a solid cylinder (radius c, half height h, along z).
Vec3 cylinder_closest(const Vec3& p, float h, float c) {
  Vec3 q = p;
  const float planar = std::sqrt(p[0] * p[0] + p[1] * p[1]);
  if (planar > c) {
    q[0] = p[0] * (c / planar);
    q[1] = p[1] * (c / planar);
  }
  q[2] = std::clamp(p[2], -h, h);
  return q;
}

// The first touch of the rim circle (radius c at height z0) by a sphere of
// radius R: the torus root found by damped Newton steps over the part of the
// segment inside the rim's bounding box.
std::optional<float> rim_hit(const Vec3& s, const Vec3& d, float c, float R, float z0, float side) {
  float u0 = 0.0f, u1 = 1.0f;
  const Vec3 lo{-(c + R), -(c + R), z0 - R};
  const Vec3 hi{c + R, c + R, z0 + R};
  for (std::size_t k = 0; k < 3; ++k) {
    if (d[k] == 0.0f) {
      if (s[k] < lo[k] || s[k] > hi[k]) return std::nullopt;
      continue;
    }
    const float a = (lo[k] - s[k]) / d[k];
    const float b = (hi[k] - s[k]) / d[k];
    u0 = std::max(u0, std::min(a, b));
    u1 = std::min(u1, std::max(a, b));
  }
  if (!(u0 <= u1)) return std::nullopt;
  const Vec3 base = s + u0 * d - Vec3{0, 0, z0};
  const Vec3 D = (u1 - u0) * d;
  const auto f = [&](float u, float* derivative) {
    const Vec3 P = base + u * D;
    const float g = dot(P, P) + c * c - R * R;
    const float planar = P[0] * P[0] + P[1] * P[1];
    *derivative = 2.0f * g * (2.0f * dot(P, D)) - 8.0f * c * c * (P[0] * D[0] + P[1] * D[1]);
    return g * g - 4.0f * c * c * planar;
  };
  float u = 0.0f;
  float slope = 0.0f;
  float residual = f(u, &slope);
  for (int step = 1; step < 50 && !(std::fabs(residual) <= 1e-6f); ++step) {
    if (slope == 0.0f || !std::isfinite(slope)) break;
    u = u - (1.0f - 0.02f * static_cast<float>(step)) * residual / slope;
    residual = f(u, &slope);
  }
  if (!(std::fabs(residual) < 0.001f) || !in_unit(u)) return std::nullopt;
  const Vec3 P = base + u * D;
  if (!(side * P[2] > 0.0f) || !(P[0] * P[0] + P[1] * P[1] >= c * c)) return std::nullopt;
  return u0 + u * (u1 - u0);
}

SweepHit sweep_cylinder(const Volume& v, const Vec3& world_s, const Vec3& world_d, float r_s) {
  const float h = shape_float(v, 0);
  const float c = shape_float(v, 1);
  const float R = r_s + v.radius;
  const auto [s, d] = to_local(v, world_s, world_d);
  Earliest best;
  if (R == 0.0f) {
    const float a = d[0] * d[0] + d[1] * d[1];
    if (a > kEpsilon) {
      const float b = s[0] * d[0] + s[1] * d[1];
      const float q = s[0] * s[0] + s[1] * s[1] - c * c;
      const float discriminant = b * b - a * q;
      if (discriminant >= 0.0f) {
        const float root = std::sqrt(discriminant);
        for (const float t : {(-b - root) / a, (-b + root) / a}) {
          const Vec3 at = s + t * d;
          if (in_unit(t) && std::fabs(at[2]) <= h) best.offer(t, {at[0], at[1], 0.0f});
        }
      }
    }
    if (std::fabs(d[2]) > kEpsilon) {
      for (const float plane : {-h, h}) {
        const float t = (plane - s[2]) / d[2];
        const Vec3 at = s + t * d;
        if (in_unit(t) && at[0] * at[0] + at[1] * at[1] <= c * c) {
          best.offer(t, {0.0f, 0.0f, plane < 0.0f ? -1.0f : 1.0f});
        }
      }
    }
    if (!best.t) return {};
    return finish(v, world_s, world_d, *best.t, best.normal);
  }
  for (const float x : {h, c, R}) {
    if (!(x >= 0.0f) || !std::isfinite(x)) return {};
  }
  const Vec3 start_closest = cylinder_closest(s, h, c);
  const Vec3 away = s - start_closest;
  const float distance = std::sqrt(dot(away, away));
  if (distance < R) return finish(v, world_s, world_d, 0.0f, distance > 0.0f ? away : -d);

  const float a = d[0] * d[0] + d[1] * d[1];
  if (a > 0.0f) {
    const float wide = c + R;
    const float b = s[0] * d[0] + s[1] * d[1];
    const float q = s[0] * s[0] + s[1] * s[1] - wide * wide;
    const float discriminant = b * b - a * q;
    if (discriminant >= 0.0f) {
      const float t = (-b - std::sqrt(discriminant)) / a;
      if (in_unit(t) && std::fabs(s[2] + t * d[2]) <= h) best.offer(t);
    }
  }
  if (d[2] != 0.0f) {
    for (const float plane : {-(h + R), h + R}) {
      const float t = (plane - s[2]) / d[2];
      const Vec3 at = s + t * d;
      if (in_unit(t) && std::sqrt(at[0] * at[0] + at[1] * at[1]) <= c) best.offer(t);
    }
  }
  if (auto t = rim_hit(s, d, c, R, -h, -1.0f)) best.offer(*t);
  if (auto t = rim_hit(s, d, c, R, h, 1.0f)) best.offer(*t);
  if (!best.t) return {};
  const Vec3 centre = s + *best.t * d;
  return finish(v, world_s, world_d, *best.t, centre - cylinder_closest(centre, h, c));
}

}  // namespace

Vec3 rotate_local_normal(const Volume& v, const Vec3& n) {
  return normalized(n[0] * row(v, 0) + n[1] * row(v, 1) + n[2] * row(v, 2));
}

SweepHit make_sweep_hit(const Vec3& start, const Vec3& delta, float t, const Vec3& normal) {
  if (!in_unit(t)) return {};
  return {true, t, start + t * delta, normalized(normal)};
}

SweepHit sweep_sphere_against_volume(const Volume& volume, const Vec3& start, const Vec3& delta,
                                     float sweep_radius) {
  if (sweep_radius < 0.0f) return {};
  switch (collision_primitive_kind(volume).value_or(kPrimitiveAggregate + 1)) {
    case kPrimitiveSphere:
      return sweep_sphere(volume, start, delta, sweep_radius);
    case kPrimitiveBox:
      return sweep_box(volume, start, delta, sweep_radius);
    case kPrimitiveCylinder:
      return sweep_cylinder(volume, start, delta, sweep_radius);
    default:
      return {};
  }
}

SweepHit line_against_volume(const Volume& volume, const Vec3& start, const Vec3& delta) {
  return sweep_sphere_against_volume(volume, start, delta, 0.0f);
}

}  // namespace tarvo2::formats::collision
