#include "lib/tarvo2-core/src/physics/assembly/geometry_services.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvo2::core::physics::assembly {
namespace {

using math::Vec3;
using math::Vector4;

float fused_dot(const Vec3& a, const Vec3& b) {
  return std::fma(a.x, b.x, std::fma(a.y, b.y, a.z * b.z));
}

// v over its length (plain 1/sqrt, no refinement); zero for a zero length.
Vec3 unit_or_zero(const Vec3& v) {
  const float q = fused_dot(v, v);
  if (q == 0.0f) return {0.0f, 0.0f, 0.0f};
  const float k = 1.0f / std::sqrt(q);
  return {v.x * k, v.y * k, v.z * k};
}

}  // namespace

Vec3 ground_face_normal(const GroundTriangle& t) {
  const Vec3 e1 = math::vec3_sub(t.p1, t.p0);
  const Vec3 e2 = math::vec3_sub(t.p2, t.p0);
  return unit_or_zero({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e2.z * e1.x,
                       e1.x * e2.y - e1.y * e2.x});
}

Vec3 average_ground_normal(const Vec3& reference, std::span<const GroundTriangle> triangles) {
  std::vector<Vec3> taken;
  taken.reserve(std::min<std::size_t>(triangles.size(), 64));
  Vec3 best{0.0f, 0.0f, 0.0f};
  float best_y = -1.0f;
  for (const GroundTriangle& triangle : triangles) {
    const Vec3 n = ground_face_normal(triangle);
    const float facing = std::fma(n.x, reference.x, std::fma(n.y, reference.y, reference.z * n.z));
    if (!(n.y > 0.7f || facing <= 0.0f)) continue;
    taken.push_back(n);
    if (n.y > best_y) {
      best_y = n.y;
      best = n;
    }
  }
  if (taken.empty()) return {0.0f, 1.0f, 0.0f};

  Vec3 sum{0.0f, 0.0f, 0.0f};
  for (const Vec3& n : taken) {
    if (fused_dot(best, n) > 0.5f) sum = math::vec3_add(sum, n);
  }
  return unit_or_zero(sum);
}

Vector4 hermite_point(const HermiteSegment& segment, const Vector4& powers) {
  const float h = powers.x;  // t^3
  const float l = powers.y;  // t^2
  const float m = powers.z;  // t
  const float o = powers.w;  // 1
  const auto lane = [&](float p0, float p1, float t0, float t1) {
    const float cubic = (std::fma(p1, -2.0f, p0 * 2.0f) + t0) + t1;
    const float square = std::fma(t0, -2.0f, std::fma(p1, 3.0f, -3.0f * p0)) - t1;
    return std::fma(p0, o, std::fma(t0, m, std::fma(square, l, cubic * h)));
  };
  const HermiteSegment& s = segment;
  return {lane(s.p0.x, s.p1.x, s.t0.x, s.t1.x), lane(s.p0.y, s.p1.y, s.t0.y, s.t1.y),
          lane(s.p0.z, s.p1.z, s.t0.z, s.t1.z), lane(s.p0.w, s.p1.w, s.t0.w, s.t1.w)};
}

bool offer_smaller_ratio(RatioSlot& slot, bool compare, float n, float d) {
  if (!(n > 0.0f) || !(d > 2.93873588e-39f)) return false;
  if (compare && n * slot.denominator > d * slot.numerator) return false;
  slot = {n, d};
  return true;
}

math::Matrix4 compose_part_transform(const PartPlacement& placement, const math::Matrix4& m) {
  if (!placement.has_local_transform) return m;
  const Vector4& m0 = m.rows[0];
  const Vector4& m1 = m.rows[1];
  const Vector4& m2 = m.rows[2];
  const Vector4& m3 = m.rows[3];
  math::Matrix4 out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Vector4& l = placement.local.rows[i];
    const auto lane = [&](float a0, float a1, float a2, float a3) {
      const float base = i == 3 ? std::fma(l.x, a0, a3) : l.x * a0;
      return std::fma(l.z, a2, std::fma(l.y, a1, base));
    };
    out.rows[i] = {lane(m0.x, m1.x, m2.x, m3.x), lane(m0.y, m1.y, m2.y, m3.y),
                   lane(m0.z, m1.z, m2.z, m3.z), lane(m0.w, m1.w, m2.w, m3.w)};
  }
  return out;
}

}  // namespace tarvo2::core::physics::assembly
