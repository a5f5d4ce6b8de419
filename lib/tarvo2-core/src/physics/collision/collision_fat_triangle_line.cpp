#include "lib/tarvo2-core/src/physics/collision/collision_fat_triangle_line.hpp"

#include <cmath>
#include <limits>

namespace tarvo2::core::physics::collision {

namespace {

using math::NativeVector;

// Below this a determinant or a projected speed counts as zero.
constexpr float kTiny = 0x1p-128f;
constexpr int kFeaturePasses = 5;

NativeVector sub(const NativeVector& a, const NativeVector& b) { return math::native_vector_sub(a, b); }
NativeVector add(const NativeVector& a, const NativeVector& b) { return math::native_vector_add(a, b); }
NativeVector scale(const NativeVector& v, float f) { return math::native_vector_scale(v, f); }
NativeVector cross(const NativeVector& a, const NativeVector& b) { return math::native_vector_cross(a, b); }
float dot(const NativeVector& a, const NativeVector& b) { return math::native_vector_dot(a, b); }
float l1(const NativeVector& v) { return (std::fabs(v.x) + std::fabs(v.y)) + std::fabs(v.z); }

// A fraction of the remaining motion kept as numerator over a positive
// denominator, so that candidates compare by cross multiplication.
struct Fraction {
  float num = std::numeric_limits<float>::infinity();
  float den = 1.0f;
  bool present = false;
  float value() const { return num / den; }
};

// `a` is not later than `b` (an absent `b` is later than everything).
bool not_later(const Fraction& a, const Fraction& b) {
  if (!b.present) return true;
  return a.num * b.den <= b.num * a.den;
}

struct Edge {
  NativeVector origin;
  NativeVector direction;
  TriangleFeature start_vertex;
  TriangleFeature end_vertex;
};

Edge edge_of(TriangleFeature f, const FatLineQuery& q) {
  switch (f) {
    case TriangleFeature::kEdgeAB:
      return {q.a, sub(q.b, q.a), TriangleFeature::kVertexA, TriangleFeature::kVertexB};
    case TriangleFeature::kEdgeAC:
      return {q.a, sub(q.c, q.a), TriangleFeature::kVertexA, TriangleFeature::kVertexC};
    default:
      return {q.b, sub(q.c, q.b), TriangleFeature::kVertexB, TriangleFeature::kVertexC};
  }
}

const NativeVector& vertex_of(TriangleFeature f, const FatLineQuery& q) {
  if (f == TriangleFeature::kVertexA) return q.a;
  if (f == TriangleFeature::kVertexB) return q.b;
  return q.c;
}

bool is_vertex(TriangleFeature f) { return static_cast<std::uint8_t>(f) <= 2; }

// Edge-region weights of the closest-point search.
struct Weights {
  float s;
  float t;
  TriangleFeature feature;
};

Weights edge_ab(float a, float d) {
  if (d >= 0.0f) return {0.0f, 0.0f, TriangleFeature::kVertexA};
  if (-d < a) return {-d / a, 0.0f, TriangleFeature::kEdgeAB};
  return {1.0f, 0.0f, TriangleFeature::kVertexB};
}
Weights edge_ac(float c, float e) {
  if (e >= 0.0f) return {0.0f, 0.0f, TriangleFeature::kVertexA};
  if (-e < c) return {0.0f, -e / c, TriangleFeature::kEdgeAC};
  return {0.0f, 1.0f, TriangleFeature::kVertexC};
}
Weights edge_bc(float numer, float denom) {
  if (numer <= 0.0f) return {0.0f, 1.0f, TriangleFeature::kVertexC};
  if (numer < denom) {
    const float s = numer / denom;
    return {s, 1.0f - s, TriangleFeature::kEdgeBC};
  }
  return {1.0f, 0.0f, TriangleFeature::kVertexB};
}

void write_contact(FatLineHit& hit, const NativeVector& point, const NativeVector& normal,
                   float u, float v) {
  hit.point = point;
  hit.normal = normal;
  hit.weight_u = u;
  hit.weight_v = v;
  hit.penetration = 0.0f;
  hit.spare = 0;
  hit.kind = 1;
}

}  // namespace

ClosestTrianglePoint closest_point_on_triangle(const NativeVector& p, const NativeVector& va,
                                               const NativeVector& vb, const NativeVector& vc) {
  const NativeVector e0 = sub(vb, va);
  const NativeVector e1 = sub(vc, va);
  const NativeVector d0 = sub(va, p);
  const float a = dot(e0, e0);
  const float b = dot(e0, e1);
  const float c = dot(e1, e1);
  const float d = dot(e0, d0);
  const float e = dot(e1, d0);
  const float det = a * c - b * b;
  const float bc_numer = ((c + e) - b) - d;
  const float bc_denom = (a - 2.0f * b) + c;
  Weights w{};
  if (det >= kTiny) {
    const float s = b * e - c * d;
    const float t = b * d - a * e;
    if (s + t <= det) {
      if (s < 0.0f) {
        w = (t < 0.0f && d < 0.0f) ? edge_ab(a, d) : edge_ac(c, e);
      } else if (t < 0.0f) {
        w = edge_ab(a, d);
      } else {
        w = {s / det, t / det, TriangleFeature::kFace};
      }
    } else if (s < 0.0f) {
      w = bc_numer > 0.0f ? edge_bc(bc_numer, bc_denom) : edge_ac(c, e);
    } else if (t < 0.0f) {
      w = bc_numer < bc_denom ? edge_bc(bc_numer, bc_denom) : edge_ab(a, d);
    } else {
      w = edge_bc(bc_numer, bc_denom);
    }
  } else if (c >= a && bc_denom < c) {
    w = edge_ac(c, e);
  } else if (a > c && bc_denom < a) {
    w = edge_ab(a, d);
  } else {
    w = edge_bc(bc_numer, bc_denom);
  }
  const NativeVector q = add(add(va, scale(e0, w.s)), scale(e1, w.t));
  return {q, w.s, w.t, w.feature};
}

PointSphereResult sweep_point_against_sphere(const NativeVector& p, const NativeVector& v,
                                             const NativeVector& k, float r) {
  const NativeVector m = sub(k, p);
  const float r2 = r * r;
  if (r2 > dot(m, m)) return {PointSphereSweep::kInside, 0.0f, 1.0f};
  const float w = dot(m, v);
  if (!(w > 0.0f)) return {PointSphereSweep::kMovingAway, 0.0f, 1.0f};
  const float kk = dot(v, v);
  const NativeVector mv = cross(m, v);
  const float j = kk * r2 - dot(mv, mv);
  const float late = w - kk;
  if (j >= 0.0f && (!(late > 0.0f) || !(j < late * late))) {
    return {PointSphereSweep::kHit, w - std::sqrt(j), kk};
  }
  return {PointSphereSweep::kMiss, 0.0f, 1.0f};
}

bool collide_fat_triangle_line(const FatLineQuery& q, float r, FatLineHit& hit) {
  hit.time_present = 1;
  hit.time = 0.0f;
  const NativeVector n = hit.normal;
  const NativeVector e1 = sub(q.b, q.a);
  const NativeVector e2 = sub(q.c, q.a);
  const NativeVector tv = sub(q.start, q.a);
  const NativeVector p = cross(q.motion, e2);
  const float det = dot(e1, p);
  const float sgn = det < -det ? -1.0f : 1.0f;
  const float big_m = std::fabs(det);

  // Plane phase: reject with L1 bounds before any square root.
  if (sgn * dot(tv, n) < -r) return false;
  const float un = sgn * dot(tv, p);
  const float reach_p = r * l1(p);
  if (un < -reach_p || un > reach_p + big_m) return false;
  const NativeVector qv = cross(e1, q.motion);
  const float vn = sgn * dot(tv, qv);
  const float reach_q = r * l1(qv);
  if (vn < -reach_q || vn > big_m + reach_q || un + vn > (big_m + reach_p) + reach_q) {
    return false;
  }

  float tau = 0.0f;
  NativeVector centre = q.start;
  NativeVector motion = q.motion;
  if (big_m > kTiny) {
    const NativeVector leading = sub(tv, scale(n, sgn * r));
    const float tn = sgn * dot(leading, cross(e1, e2));
    if (tn > big_m) return false;
    if (!(tn < 0.0f)) {
      const float t = tn / big_m;
      hit.time = t;
      const float u1 = sgn * dot(leading, p);
      const float v1 = sgn * dot(leading, qv);
      if (u1 >= 0.0f && u1 <= big_m && v1 >= 0.0f && u1 + v1 <= big_m) {
        write_contact(hit, add(q.start, scale(q.motion, t)), scale(n, sgn), u1 / big_m,
                      v1 / big_m);
        return true;
      }
      tau = t;
      centre = add(q.start, scale(q.motion, t));
      motion = scale(q.motion, 1.0f - t);
    }
  }

  // Feature phase.
  const ClosestTrianglePoint closest = closest_point_on_triangle(centre, q.a, q.b, q.c);
  const NativeVector offset = sub(centre, closest.point);
  const float d2 = dot(offset, offset);
  const float r2 = r * r;
  if (d2 < r2) {
    NativeVector normal = n;
    if (d2 != 0.0f) {
      normal = scale(offset, math::refine_rsqrt_once(math::native_reciprocal_sqrt(d2), d2));
    }
    write_contact(hit, centre, normal, closest.s, closest.t);
    hit.penetration = r2 - d2;
    return true;
  }
  if (closest.feature == TriangleFeature::kFace) {
    write_contact(hit, centre, n, closest.s, closest.t);
    return true;
  }

  const float inverse_r = math::refined_reciprocal(r);
  TriangleFeature feature = closest.feature;
  for (int pass = 0; pass < kFeaturePasses; ++pass) {
    Fraction candidate;
    TriangleFeature next = feature;
    if (!is_vertex(feature)) {
      const Edge edge = edge_of(feature, q);
      const NativeVector m = sub(edge.origin, centre);
      const float a = dot(edge.direction, edge.direction);
      const NativeVector mxe = cross(m, edge.direction);
      const float c = dot(mxe, mxe);
      if (c < r2 * a) {
        candidate = {0.0f, 1.0f, true};
      } else {
        const NativeVector dxe = cross(motion, edge.direction);
        const float b = dot(mxe, dxe);
        if (!(b > 0.0f)) return false;
        const float k = dot(dxe, dxe);
        const float disc = ((k * r2) * a + b * b) - c * k;
        const float late = b - k;
        if (!(disc < 0.0f || (late >= 0.0f && disc <= late * late))) {
          candidate = {b - std::sqrt(disc), k, true};
        }
      }
      const float along = dot(motion, edge.direction);
      if (along > kTiny) {
        const Fraction reach{dot(sub(add(edge.origin, edge.direction), centre), edge.direction),
                             along, true};
        if (reach.num > 0.0f && not_later(reach, candidate)) {
          candidate = reach;
          next = edge.end_vertex;
        }
      } else if (along < -kTiny) {
        const Fraction reach{dot(sub(centre, edge.origin), edge.direction), -along, true};
        if (reach.num > 0.0f && not_later(reach, candidate)) {
          candidate = reach;
          next = edge.start_vertex;
        }
      }
      if (!candidate.present) return false;
      if (next == feature) {
        const float f = candidate.value();
        hit.time = tau + f * (1.0f - tau);
        const NativeVector point = add(centre, scale(motion, f));
        const float g = dot(sub(point, edge.origin), edge.direction) / a;
        const NativeVector foot = add(edge.origin, scale(edge.direction, g));
        const NativeVector normal = scale(sub(point, foot), inverse_r);
        if (feature == TriangleFeature::kEdgeAB) write_contact(hit, point, normal, g, 0.0f);
        else if (feature == TriangleFeature::kEdgeAC) write_contact(hit, point, normal, 0.0f, g);
        else write_contact(hit, point, normal, 1.0f - g, g);
        return true;
      }
    } else {
      const NativeVector& v = vertex_of(feature, q);
      const PointSphereResult sphere = sweep_point_against_sphere(centre, motion, v, r);
      if (sphere.kind == PointSphereSweep::kMovingAway) return false;
      if (sphere.kind == PointSphereSweep::kInside) candidate = {0.0f, 1.0f, true};
      if (sphere.kind == PointSphereSweep::kHit) {
        candidate = {sphere.numerator, sphere.denominator, true};
      }
      struct Leg {
        TriangleFeature edge;
        NativeVector direction;  // away from the vertex
      };
      Leg legs[2];
      if (feature == TriangleFeature::kVertexA) {
        legs[0] = {TriangleFeature::kEdgeAB, sub(q.b, q.a)};
        legs[1] = {TriangleFeature::kEdgeAC, sub(q.c, q.a)};
      } else if (feature == TriangleFeature::kVertexB) {
        legs[0] = {TriangleFeature::kEdgeAB, sub(q.a, q.b)};
        legs[1] = {TriangleFeature::kEdgeBC, sub(q.c, q.b)};
      } else {
        legs[0] = {TriangleFeature::kEdgeAC, sub(q.a, q.c)};
        legs[1] = {TriangleFeature::kEdgeBC, sub(q.b, q.c)};
      }
      for (const Leg& leg : legs) {
        const float along = dot(motion, leg.direction);
        if (!(along > kTiny)) continue;
        const Fraction pass_by{dot(sub(v, centre), leg.direction), along, true};
        if (pass_by.num > 0.0f && not_later(pass_by, candidate)) {
          candidate = pass_by;
          next = leg.edge;
        }
      }
      if (!candidate.present) return false;
      if (next == feature) {
        const float f = candidate.value();
        hit.time = tau + f * (1.0f - tau);
        const NativeVector point = add(centre, scale(motion, f));
        const NativeVector normal = scale(sub(point, v), inverse_r);
        const float u = feature == TriangleFeature::kVertexB ? 1.0f : 0.0f;
        const float w = feature == TriangleFeature::kVertexC ? 1.0f : 0.0f;
        write_contact(hit, point, normal, u, w);
        return true;
      }
    }
    // Switch to the feature met first and move on to it.
    const float f = candidate.value();
    if (f > 1.0f) return false;
    tau = tau + f * (1.0f - tau);
    hit.time = tau;
    centre = add(centre, scale(motion, f));
    motion = scale(motion, 1.0f - f);
    feature = next;
  }
  hit.point = centre;
  hit.kind = 1;
  return true;
}

}  // namespace tarvo2::core::physics::collision
