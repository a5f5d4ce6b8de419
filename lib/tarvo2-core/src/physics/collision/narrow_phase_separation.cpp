#include "lib/tarvo2-core/src/physics/collision/narrow_phase_separation.hpp"

#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_interval.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;
using namespace np;
using Kind = NarrowPhaseShapeKind;

namespace {

// A's face normals, last stored first.
void push_faces_reversed(CandidateAxes& list, const NarrowPhaseShape& s) {
  for (std::size_t i = s.face_normal_count; i-- > 0;) list.push(s.face_normals[i]);
}

// The perpendicular from an axis line through the first position to the
// second position: (axis x w) x axis.
Vec3 line_perpendicular(const Vec3& axis, const Vec3& w) { return cross(cross(axis, w), axis); }

struct Segment {
  Vec3 p;
  Vec3 q;
};

// A capsule's or cylinder's core segment, from -h to +h along its axis.
Segment core_segment(const NarrowPhaseShape& s) {
  const Vec3& a = s.edge_directions[0];
  return {add_scaled(s.points[0], a, -s.lengths[0]), add_scaled(s.points[0], a, s.lengths[0])};
}

std::optional<SeparationAxis> run_list(const NarrowPhaseShape& a, const NarrowPhaseShape& b,
                                       const std::optional<CandidateAxes>& list) {
  if (!list) return std::nullopt;
  return best_separation_axis(a, b, *list);
}

std::optional<SeparationAxis> swapped(std::optional<SeparationAxis> r) {
  if (r) r->axis = neg(r->axis);
  return r;
}

}  // namespace

std::optional<SeparationAxis> best_separation_axis(const NarrowPhaseShape& a,
                                                   const NarrowPhaseShape& b,
                                                   const CandidateAxes& candidates) {
  std::optional<SeparationAxis> best;
  const Projector pa(a);
  const Projector pb(b);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Vec3& n = candidates[i];
    const Vec3 fn = flushed(n);
    const SupportInterval ia = pa.interval(fn);
    const SupportInterval ib = pb.interval(fn);
    const float forward = ib.min - ia.max;
    const float backward = ia.min - ib.max;
    const SeparationAxis c =
        backward > forward ? SeparationAxis{neg(n), backward} : SeparationAxis{n, forward};
    if (!best || c.separation > best->separation) best = c;
  }
  return best;
}

CandidateAxes generic_candidate_axes(const NarrowPhaseShape& a, const NarrowPhaseShape& b) {
  CandidateAxes list;
  push_faces_reversed(list, a);
  push_faces_reversed(list, b);
  for (std::size_t i = 0; i < a.edge_count; ++i) {
    for (std::size_t j = 0; j < b.edge_count; ++j) {
      const Vec3 c = cross(a.edge_directions[i], b.edge_directions[j]);
      if (length_sq(c) > 0.001f) list.push(unit_above(c, 0.0f));
    }
  }
  if (a.edge_count == 1 && b.edge_count == 1) {
    const Vec3& ea = a.edge_directions[0];
    const Vec3& eb = b.edge_directions[0];
    const Vec3 n = unit_above(cross(ea, eb), kEpsilon);
    if (!is_zero(n)) {
      for (const Vec3& e : {ea, eb}) {
        const Vec3 p = cross(n, e);
        if (length_sq(p) > kEpsilon) list.push(unit_above(p, kEpsilon));
      }
    }
  }
  const Vec3 w = sub(b.points[0], a.points[0]);
  if (!list.empty()) {
    const bool a_line = a.edge_count == 1 && b.edge_count == 0;
    const bool b_line = b.edge_count == 1 && a.edge_count == 0;
    if (a_line || b_line) {
      const Vec3 p = line_perpendicular(a_line ? a.edge_directions[0] : b.edge_directions[0], w);
      if (length_sq(p) > kEpsilon) list.push(unit_above(p, kEpsilon));
    }
    return list;
  }
  std::optional<Vec3> axis;
  if (a.edge_count == 1 && b.edge_count <= 1) {
    axis = a.edge_directions[0];
  } else if (a.edge_count == 0 && b.edge_count == 1) {
    axis = b.edge_directions[0];
  }
  if (axis) {
    const Vec3 p = line_perpendicular(*axis, w);
    if (length_sq(p) > kEpsilon) {
      list.push(unit_above(p, kEpsilon));
      return list;
    }
  }
  if (length_sq(w) > kEpsilon) list.push(unit_above(w, kEpsilon));
  return list;
}

std::optional<SeparationAxis> generic_separation_query(const NarrowPhaseShape& a,
                                                       const NarrowPhaseShape& b) {
  const CandidateAxes list = generic_candidate_axes(a, b);
  if (!list.empty()) return best_separation_axis(a, b, list);
  const Vec3 up{0.0f, 0.0f, 1.0f};
  const SupportInterval ia = interval(a, up);
  const SupportInterval ib = interval(b, up);
  const float forward = ib.min - ia.max;
  const float backward = ia.min - ib.max;
  if (backward > forward) return SeparationAxis{{0.0f, 0.0f, -1.0f}, backward};
  return SeparationAxis{up, forward};
}

std::optional<CandidateAxes> box_box_candidate_axes(const NarrowPhaseShape& a,
                                                    const NarrowPhaseShape& b) {
  if (a.kind != Kind::Box || b.kind != Kind::Box) return std::nullopt;
  CandidateAxes list;
  push_faces_reversed(list, a);
  push_faces_reversed(list, b);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      list.push(unit_unguarded(cross(a.edge_directions[i], b.edge_directions[j])));
    }
  }
  return list;
}

std::optional<CandidateAxes> triangle_box_candidate_axes(const NarrowPhaseShape& triangle,
                                                         const NarrowPhaseShape& box) {
  if (triangle.kind != Kind::Triangle || box.kind != Kind::Box) return std::nullopt;
  CandidateAxes list;
  list.push(triangle.face_normals[0]);
  push_faces_reversed(list, box);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      list.push(unit_unguarded(cross(triangle.edge_directions[i], box.edge_directions[j])));
    }
  }
  return list;
}

std::optional<CandidateAxes> cylinder_box_candidate_axes(const NarrowPhaseShape& cylinder,
                                                         const NarrowPhaseShape& box) {
  if (cylinder.kind != Kind::Cylinder || box.kind != Kind::Box) return std::nullopt;
  const Vec3& c = cylinder.points[0];
  const Vec3& a = cylinder.face_normals[0];
  const float h = cylinder.lengths[0];
  const float r = cylinder.lengths[1];
  const Vec3& centre = box.points[0];
  const auto& u = box.face_normals;
  const auto& e = box.lengths;
  CandidateAxes list;
  list.push(a);
  for (std::size_t i = 0; i < 3; ++i) list.push(u[i]);
  for (const Vec3& x : {add_scaled(c, a, h), add_scaled(c, a, -h)}) {
    const Vec3 to_x = sub(x, centre);
    std::array<float, 3> s{};
    Vec3 k = centre;
    for (std::size_t i = 0; i < 3; ++i) {
      s[i] = dot(to_x, u[i]) < 0.0f ? -e[i] : e[i];
      k = add_scaled(k, u[i], s[i]);
    }
    for (std::size_t j = 0; j < 3; ++j) {
      list.push(rim_segment_axis(x, a, r, add_scaled(k, u[j], -(s[j] + e[j])),
                                 add_scaled(k, u[j], e[j] - s[j])));
    }
  }
  std::array<float, 3> s{};
  Vec3 k = centre;
  for (std::size_t i = 0; i < 3; ++i) {
    s[i] = dot(a, u[i]) < 0.0f ? -e[i] : e[i];
    k = add_scaled(k, u[i], s[i]);
  }
  static constexpr std::array<std::array<std::size_t, 2>, 6> kPairs{
      {{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}}};
  for (const auto& [i, j] : kPairs) {
    const Vec3 v = add_scaled(k, u[i], -2.0f * s[i]);
    list.push(line_segment_axis(c, a, v, u[j], -s[j], e[j]));
  }
  return list;
}

std::optional<CandidateAxes> cylinder_triangle_candidate_axes(const NarrowPhaseShape& cylinder,
                                                              const NarrowPhaseShape& triangle) {
  if (cylinder.kind != Kind::Cylinder || triangle.kind != Kind::Triangle) return std::nullopt;
  const Vec3& c = cylinder.points[0];
  const Vec3& a = cylinder.face_normals[0];
  const float h = cylinder.lengths[0];
  const float r = cylinder.lengths[1];
  const auto& v = triangle.points;
  // Edge j runs from its start over edge_directions[j]: V0->V2, V2->V1, V1->V0.
  const std::array<Vec3, 3> start{v[0], v[2], v[1]};
  const std::array<Vec3, 3> end{v[2], v[1], v[0]};
  CandidateAxes list;
  list.push(a);
  list.push(triangle.face_normals[0]);
  for (std::size_t j = 0; j < 3; ++j) list.push(nearest_rim_segment_axis(c, a, h, r, start[j], end[j]));
  for (std::size_t j = 0; j < 3; ++j) {
    const float half = triangle.lengths[j] / 2.0f;
    list.push(line_segment_axis(c, a, start[j], triangle.edge_directions[j], half, half));
  }
  return list;
}

std::optional<CandidateAxes> cylinder_cylinder_candidate_axes(const NarrowPhaseShape& a,
                                                              const NarrowPhaseShape& b) {
  if (a.kind != Kind::Cylinder || b.kind != Kind::Cylinder) return std::nullopt;
  const Vec3& aa = a.face_normals[0];
  const Vec3& ab = b.face_normals[0];
  const Segment sa = core_segment(a);
  const Segment sb = core_segment(b);
  CandidateAxes list;
  list.push(aa);
  list.push(ab);
  list.push(rim_segment_axis(add_scaled(b.points[0], ab, b.lengths[0]), ab, b.lengths[1], sa.p, sa.q));
  list.push(rim_segment_axis(add_scaled(b.points[0], ab, -b.lengths[0]), ab, b.lengths[1], sa.p, sa.q));
  // Side against side: the common perpendicular of the two axes.
  const Vec3 side = cross(aa, ab);
  if (length_sq(side) > kTiny) list.push(unit_above(side, 0.0f));
  list.push(rim_segment_axis(add_scaled(a.points[0], aa, a.lengths[0]), aa, a.lengths[1], sb.p, sb.q));
  list.push(rim_segment_axis(add_scaled(a.points[0], aa, -a.lengths[0]), neg(aa), a.lengths[1], sb.p,
                             sb.q));
  list.push(line_segment_axis(a.points[0], aa, b.points[0], ab, 0.0f, b.lengths[0]));
  return list;
}

std::optional<SeparationAxis> cylinder_sphere_separation(const NarrowPhaseShape& cylinder,
                                                         const NarrowPhaseShape& sphere) {
  if (cylinder.kind != Kind::Cylinder || sphere.kind != Kind::Sphere) return std::nullopt;
  const Vec3& a = cylinder.face_normals[0];
  CandidateAxes list;
  list.push(a);
  Vec3 t = cross(sub(sphere.points[0], cylinder.points[0]), a);
  if (length_sq(t) < kTiny) {
    const Vec3 helper = a.x > 0.5f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    t = cross(helper, a);
  }
  if (!is_zero(t)) list.push(cross(unit_above(t, 0.0f), a));
  return best_separation_axis(cylinder, sphere, list);
}

std::optional<SeparationAxis> cylinder_capsule_separation(const NarrowPhaseShape& cylinder,
                                                          const NarrowPhaseShape& capsule) {
  if (cylinder.kind != Kind::Cylinder || capsule.kind != Kind::Capsule) return std::nullopt;
  const Vec3& c = cylinder.points[0];
  const Vec3& a = cylinder.face_normals[0];
  const float h = cylinder.lengths[0];
  const float r = cylinder.lengths[1];
  const Segment seg = core_segment(capsule);
  CandidateAxes list;
  list.push(a);
  list.push(rim_segment_axis(add_scaled(c, a, h), a, r, seg.p, seg.q));
  list.push(rim_segment_axis(add_scaled(c, a, -h), neg(a), r, seg.p, seg.q));
  list.push(
      line_segment_axis(c, a, capsule.points[0], capsule.edge_directions[0], 0.0f, capsule.lengths[0]));
  return best_separation_axis(cylinder, capsule, list);
}

std::optional<SeparationAxis> separation_query(const NarrowPhaseShape& a,
                                               const NarrowPhaseShape& b) {
  const Kind ka = a.kind;
  const Kind kb = b.kind;
  if (ka == Kind::Cylinder) {
    switch (kb) {
      case Kind::Sphere:
        return cylinder_sphere_separation(a, b);
      case Kind::Capsule:
        return cylinder_capsule_separation(a, b);
      case Kind::Triangle:
        return run_list(a, b, cylinder_triangle_candidate_axes(a, b));
      case Kind::Box:
        return run_list(a, b, cylinder_box_candidate_axes(a, b));
      case Kind::Cylinder:
        return run_list(a, b, cylinder_cylinder_candidate_axes(a, b));
      default:
        return std::nullopt;
    }
  }
  switch (kb) {
    case Kind::Cylinder:
      if (ka == Kind::Sphere) return swapped(cylinder_sphere_separation(b, a));
      if (ka == Kind::Capsule) return swapped(cylinder_capsule_separation(b, a));
      if (ka == Kind::Triangle) return swapped(run_list(b, a, cylinder_triangle_candidate_axes(b, a)));
      if (ka == Kind::Box) return swapped(run_list(b, a, cylinder_box_candidate_axes(b, a)));
      return std::nullopt;
    case Kind::Box:
      if (ka == Kind::Triangle) return run_list(a, b, triangle_box_candidate_axes(a, b));
      if (ka == Kind::Box) return run_list(a, b, box_box_candidate_axes(a, b));
      break;
    case Kind::Triangle:
      if (ka == Kind::Box) return swapped(run_list(b, a, triangle_box_candidate_axes(b, a)));
      break;
    default:
      break;
  }
  if (ka > Kind::Cylinder || kb > Kind::Cylinder) return std::nullopt;
  return generic_separation_query(a, b);
}

Vec3 line_segment_axis(const Vec3& p, const Vec3& a, const Vec3& m, const Vec3& e, float o,
                       float h) {
  const Vec3 c = cross(a, e);
  const float c_sq = length_sq(c);
  if (c_sq < kTiny) {
    const Vec3 perp = cross(cross(a, sub(m, p)), a);
    if (length_sq(perp) < kTiny) return a;
    return unit_above(perp, 0.0f);
  }
  const Vec3 k = cross(a, c);
  const float s = dot(k, sub(p, m)) / dot(k, e) - o;
  Vec3 x;
  if (s > h) {
    x = add_scaled(m, e, o + h);
  } else if (s < -h) {
    x = add_scaled(m, e, o - h);
  } else {
    return unit_above(c, 0.0f);
  }
  const Vec3 w = sub(x, p);
  const Vec3 across = sub(w, scale(a, dot(a, w)));
  if (is_zero(across)) return {};
  return unit_above(across, 0.0f);
}

Vec3 rim_segment_axis(const Vec3& x, const Vec3& n, float r, const Vec3& p, const Vec3& q) {
  const Vec3 d = sub(q, p);
  const bool from_q = dot(n, d) < 0.0f;
  const Vec3 start = from_q ? q : p;
  const Vec3 end = from_q ? p : q;
  const Vec3 d_across = sub(d, scale(n, dot(n, d)));
  const float across_sq = length_sq(d_across);
  const float t = across_sq > 0.0f ? dot(sub(x, p), d_across) / across_sq : 0.0f;
  const Vec3 middle = (t > 0.0f && t < 1.0f) ? add_scaled(p, d, t) : end;

  struct Probe {
    Vec3 point;
    Vec3 rim;
    float f;
  };
  const auto probe = [&](const Vec3& y) {
    const Vec3 to_y = sub(y, x);
    Vec3 u = sub(to_y, scale(n, dot(n, to_y)));
    if (length_sq(u) >= kTiny) u = unit_above(u, 0.0f);
    const Vec3 rim = add_scaled(x, u, r);
    return Probe{y, rim, dot(d, sub(rim, y))};
  };
  const Probe pm = probe(middle);
  const Probe ps = probe(start);
  Probe chosen{};
  if ((pm.f > 0.0f && ps.f > 0.0f) || (pm.f < 0.0f && ps.f < 0.0f)) {
    chosen = std::fabs(ps.f) > std::fabs(pm.f) ? pm : ps;
  } else {
    Probe high = pm.f > ps.f ? pm : ps;
    Probe low = pm.f > ps.f ? ps : pm;
    float lambda = 1.0f;
    for (int i = 0; i < 10; ++i) {
      if (high.f <= low.f) break;
      const float w = (lambda / 2.0f + high.f / (high.f - low.f)) / (lambda + 1.0f);
      lambda = lambda / 2.0f;
      const Vec3 y = add(scale(low.point, w), scale(high.point, 1.0f - w));
      const Probe py = probe(y);
      if (py.f < 0.0f) {
        low = py;
      } else {
        high = py;
      }
    }
    chosen = high.f > -low.f ? low : high;
  }
  const Vec3 gap = sub(chosen.point, chosen.rim);
  if (length_sq(gap) > kTiny) return unit_above(gap, 0.0f);
  const Vec3 alt = cross(d, cross(n, sub(chosen.rim, x)));
  if (length_sq(alt) > kTiny) return unit_above(alt, 0.0f);
  return n;
}

Vec3 nearest_rim_segment_axis(const Vec3& c, const Vec3& a, float h, float r, const Vec3& p,
                              const Vec3& q) {
  const Vec3 d = sub(q, p);
  const Vec3 m = sub(p, c);
  if (dot(a, cross(d, cross(d, m))) < 0.0f) return rim_segment_axis(add_scaled(c, a, h), a, r, p, q);
  return rim_segment_axis(add_scaled(c, a, -h), neg(a), r, p, q);
}

}  // namespace tarvo2::core::physics::collision
