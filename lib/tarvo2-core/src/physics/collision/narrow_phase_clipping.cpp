#include "lib/tarvo2-core/src/physics/collision/narrow_phase_clipping.hpp"

#include <algorithm>
#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;
using namespace np;

namespace {

bool is_face(const ContactFeature& f) { return f.kind >= 2 && f.kind <= kMaxFeatureCorners; }

// X projected onto the segment (s, d, L), clamped to its ends.
Vec3 project_onto_edge(const FeatureCorner& edge, const Vec3& x) {
  const float t = dot(edge.direction, sub(x, edge.point));
  if (t < 0.0f) return edge.point;
  if (t > edge.length) return add_scaled(edge.point, edge.direction, edge.length);
  return add_scaled(edge.point, edge.direction, t);
}

FeatureClip single(const Vec3& a, const Vec3& b) {
  FeatureClip c;
  c.found = true;
  c.points_a[0] = a;
  c.points_b[0] = b;
  c.count = 1;
  return c;
}

// Appends a pair; false once the record is full.
bool push_pair(FeatureClip& c, const Vec3& a, const Vec3& b) {
  if (c.count >= static_cast<int32_t>(kMaxClipPoints)) return false;
  c.points_a[static_cast<std::size_t>(c.count)] = a;
  c.points_b[static_cast<std::size_t>(c.count)] = b;
  ++c.count;
  return true;
}

void swap_sides(FeatureClip& c) { std::swap(c.points_a, c.points_b); }

// p moved along the unit normal n onto the plane through `on` across n.
Vec3 onto_plane(const Vec3& p, const Vec3& n, const Vec3& on) {
  return add_scaled(p, n, dot(n, sub(on, p)));
}

}  // namespace

FeatureClip clip_vertex_face_contact(const ContactFeature& face, const Vec3& q, const Vec3& n) {
  if (face.kind < 2) return {};
  const std::size_t c = std::min<std::size_t>(face.kind, kMaxFeatureCorners);
  Vec3 m = onto_plane(q, n, face.corners[0].point);
  std::size_t best = 0;
  float w = dot(face.corners[0].side_normal, sub(m, face.corners[0].point));
  for (std::size_t i = 1; i < c; ++i) {
    const float wi = dot(face.corners[i].side_normal, sub(m, face.corners[i].point));
    if (wi > w) {
      w = wi;
      best = i;
    }
  }
  if (w > 0.0f) {
    m = project_onto_edge(face.corners[best], add_scaled(m, face.corners[best].side_normal, -w));
  }
  return single(m, q);
}

FeatureClip clip_vertex_contacts(const ContactFeature& a, const ContactFeature& b, const Vec3& n) {
  const uint32_t ka = a.kind;
  const uint32_t kb = b.kind;
  if (ka == kFeatureVertex) {
    if (kb == kFeatureVertex) return single(a.vertex, b.vertex);
    if (kb == kFeatureEdge) return single(a.vertex, project_onto_edge(b.corners[0], a.vertex));
    FeatureClip c = clip_vertex_face_contact(b, a.vertex, n);
    swap_sides(c);
    return c;
  }
  if (kb == kFeatureVertex) {
    if (ka == kFeatureEdge) return single(project_onto_edge(a.corners[0], b.vertex), b.vertex);
    return clip_vertex_face_contact(a, b.vertex, n);
  }
  return {};
}

FeatureClip clip_edge_edge_contacts(const ContactFeature& a, const ContactFeature& b) {
  const FeatureCorner& ea = a.corners[0];
  const FeatureCorner& eb = b.corners[0];
  const Vec3 c = cross(ea.direction, eb.direction);
  const float c_sq = length_sq(c);
  if (!(c_sq > kEpsilon)) return {};
  float t = dot(cross(sub(eb.point, ea.point), eb.direction), c) / c_sq;
  if (t < 0.0f) t = 0.0f;
  if (t > ea.length) t = ea.length;
  const Vec3 x = add_scaled(ea.point, ea.direction, t);
  const Vec3 y = project_onto_edge(eb, x);
  return single(project_onto_edge(ea, y), y);
}

FeatureClip clip_parallel_edge_contacts(const ContactFeature& a, const ContactFeature& b,
                                        const Vec3& n) {
  const FeatureCorner& ea = a.corners[0];
  const FeatureCorner& eb = b.corners[0];
  if (length_sq(cross(ea.direction, eb.direction)) > kEpsilon) return {};
  const Vec3& r =
      std::fabs(dot(n, ea.direction)) < std::fabs(dot(n, eb.direction)) ? ea.direction : eb.direction;
  const Vec3 a_end = add_scaled(ea.point, ea.direction, ea.length);
  const Vec3 b_end = add_scaled(eb.point, eb.direction, eb.length);
  const float f = dot(r, ea.point);
  const float e = dot(r, a_end);
  const float j = dot(r, eb.point);
  const float i = dot(r, b_end);
  const float lo = std::max(std::min(e, f), std::min(i, j));
  const float hi = std::min(std::max(e, f), std::max(i, j));
  if (hi > lo) {
    // The point of a segment whose projection on r is sigma, reached by
    // moving off the reference line along n.
    bool degenerate = false;
    const auto at = [&](const FeatureCorner& edge, float sigma) {
      const Vec3 across = sub(n, scale(edge.direction, dot(edge.direction, n)));
      const Vec3 p = unit_above(across, kTiny);
      const float np_dot = dot(n, p);
      // An edge along n has no way off the line: the pair cannot be made.
      if (!(np_dot != 0.0f)) {
        degenerate = true;
        return Vec3{};
      }
      const float mu = dot(p, sub(edge.point, scale(r, sigma))) / np_dot;
      const Vec3 x = add_scaled(scale(r, sigma), n, mu);
      return add_scaled(edge.point, edge.direction, dot(edge.direction, sub(x, edge.point)));
    };
    FeatureClip c;
    c.found = true;
    push_pair(c, at(ea, lo), at(eb, lo));
    push_pair(c, at(ea, hi), at(eb, hi));
    if (degenerate) return {};
    return c;
  }
  if (std::min(i, j) > std::min(e, f)) {
    return single(e >= f ? a_end : ea.point, i <= j ? b_end : eb.point);
  }
  return single(e <= f ? a_end : ea.point, i >= j ? b_end : eb.point);
}

SegmentFaceClip clip_segment_to_face(const ContactFeature& face, const ContactFeature& edge,
                                     const Vec3& n) {
  SegmentFaceClip out;
  if (!is_face(face)) return out;
  const FeatureCorner& seg = edge.corners[0];
  out.t0 = 0.0f;
  out.t1 = seg.length;
  bool remembered = false;
  for (std::size_t i = 0; i < face.kind; ++i) {
    const FeatureCorner& corner = face.corners[i];
    const Vec3 g_raw = cross(n, corner.direction);
    if (length_sq(g_raw) < 0.001f) continue;
    const Vec3 g = unit_above(g_raw, 0.0f);
    const float h = dot(g, seg.direction);
    const float d = dot(g, sub(corner.point, seg.point));
    if (std::fabs(h) < 0.05f) {
      if (d > 0.0f) {
        remembered = true;
        out.plane_point = corner.point;
        out.plane_normal = g;
      }
      continue;
    }
    const float u = d / h;
    if (h > 0.0f) {
      out.t0 = std::max(out.t0, u);
      if (out.t1 < out.t0) {
        out.t0 = out.t1;
        out.status = 0;
        return out;
      }
    } else {
      out.t1 = std::min(out.t1, u);
      if (out.t0 > out.t1) {
        out.t1 = out.t0;
        out.status = 0;
        return out;
      }
    }
  }
  out.status = remembered ? 0 : 1;
  return out;
}

ClampedPoint clamp_point_to_face(const ContactFeature& face, const Vec3& n, const Vec3& x) {
  const uint32_t c = face.kind;
  if (c == 0) return {true, x};
  if (c > kMaxFeatureCorners) return {false, x};
  std::size_t best = 0;
  Vec3 best_o{};
  float w = 0.0f;
  for (std::size_t i = 0; i < c; ++i) {
    const FeatureCorner& corner = face.corners[i];
    Vec3 o = cross(corner.direction, n);
    if (length_sq(o) > kEpsilon) o = unit_above(o, 0.0f);
    const float wi = dot(o, sub(x, corner.point));
    if (i == 0 || wi > w) {
      w = wi;
      best = i;
      best_o = o;
    }
  }
  if (w > 0.0f) return {true, project_onto_edge(face.corners[best], add_scaled(x, best_o, -w))};
  return {true, x};
}

FeatureClip clip_face_edge_contacts(const ContactFeature& face, const ContactFeature& edge,
                                    const Vec3& n) {
  const SegmentFaceClip s = clip_segment_to_face(face, edge, n);
  if (s.status == 2) return {};
  const FeatureCorner& seg = edge.corners[0];
  const Vec3& corner0 = face.corners[0].point;
  if (s.status == 1) {
    const float across = dot(n, face.face_normal);
    // A face seen edge-on along n has no point under the edge.
    if (!(across != 0.0f)) return {};
    FeatureClip c;
    c.found = true;
    for (const float t : {s.t0, s.t1}) {
      const Vec3 y = add_scaled(seg.point, seg.direction, t);
      const Vec3 x = add_scaled(y, n, dot(sub(corner0, y), face.face_normal) / across);
      push_pair(c, x, y);
    }
    return c;
  }
  if (s.t1 - s.t0 <= 0.001f) {
    const Vec3 y = add_scaled(seg.point, seg.direction, s.t0);
    const ClampedPoint x = clamp_point_to_face(face, n, onto_plane(y, n, corner0));
    if (!x.ok) return {};
    return single(x.point, project_onto_edge(seg, x.point));
  }
  const Vec3 d = onto_plane(seg.point, n, corner0);
  const Vec3& g = s.plane_normal;
  const Vec3 x0 = add_scaled(add_scaled(d, g, dot(g, sub(s.plane_point, d))), seg.direction, s.t0);
  const Vec3 x1 = add_scaled(x0, seg.direction, s.t1 - s.t0);
  const ClampedPoint c0 = clamp_point_to_face(face, n, x0);
  const ClampedPoint c1 = clamp_point_to_face(face, n, x1);
  if (!c0.ok || !c1.ok) return {};
  FeatureClip c;
  c.found = true;
  const Vec3 y0 = project_onto_edge(seg, c0.point);
  push_pair(c, c0.point, y0);
  push_pair(c, c1.point, project_onto_edge(seg, c1.point));
  const Vec3 p = sub(c0.point, y0);
  const Vec3 across = sub(p, scale(seg.direction, dot(seg.direction, p)));
  // A gap along the edge itself gives no direction across it.
  if (std::sqrt(length_sq(p)) > kTiny && length_sq(across) > 0.0f) {
    c.clip_normal = unit_above(across, 0.0f);
    c.normal_valid = true;
  }
  return c;
}

FeatureClip clip_polygons(const ContactFeature& a, const ContactFeature& b) {
  if (!is_face(a) || !is_face(b)) return {};
  const std::size_t ca = a.kind;
  const std::size_t cb = b.kind;
  std::array<std::array<float, kMaxFeatureCorners>, kMaxFeatureCorners> d{};
  std::array<bool, kMaxFeatureCorners> b_outside{};
  for (std::size_t i = 0; i < ca; ++i) {
    for (std::size_t j = 0; j < cb; ++j) {
      d[i][j] = dot(a.corners[i].side_normal, sub(b.corners[j].point, a.corners[i].point));
      if (d[i][j] > 0.0f) b_outside[j] = true;
    }
  }
  const Vec3& na = a.face_normal;
  const Vec3& nb = b.face_normal;
  FeatureClip c;
  bool all_inside = true;
  for (std::size_t j = 0; j < cb; ++j) {
    if (b_outside[j]) {
      all_inside = false;
      continue;
    }
    const Vec3& bj = b.corners[j].point;
    if (!push_pair(c, onto_plane(bj, na, a.corners[0].point), bj)) return {};
  }
  if (!all_inside) {
    std::array<bool, kMaxFeatureCorners> a_outside{};
    for (std::size_t i = 0; i < cb; ++i) {
      const FeatureCorner& side = b.corners[i];
      const std::size_t next = (i + 1) % cb;
      for (std::size_t step = 0; step < ca; ++step) {
        const std::size_t k = (step + ca - 1) % ca;  // a_{ca-1}, a_0, ..., a_{ca-2}
        const FeatureCorner& start = a.corners[k];
        const Vec3& end = a.corners[(k + 1) % ca].point;
        const float va = dot(side.side_normal, sub(start.point, side.point));
        const float vb = dot(side.side_normal, sub(end, side.point));
        if (va > 0.0f) a_outside[k] = true;
        const bool crosses = d[k][i] * d[k][next] <= 0.0f;
        if (va * vb <= 0.0f && std::fabs(va - vb) > kTiny && crosses) {
          const Vec3 x = add_scaled(start.point, start.direction, start.length * va / (va - vb));
          if (!push_pair(c, x, onto_plane(x, nb, b.corners[0].point))) return {};
        }
      }
    }
    for (std::size_t j = 0; j < ca; ++j) {
      if (a_outside[j]) continue;
      const Vec3& aj = a.corners[j].point;
      if (!push_pair(c, aj, onto_plane(aj, nb, b.corners[0].point))) return {};
    }
  }
  c.found = c.count > 0;
  return c;
}

FeatureClip closest_edge_vertex_contact(const ContactFeature& p, std::size_t i,
                                        const ContactFeature& q, std::size_t k) {
  if (!is_face(p) || !is_face(q) || i >= p.kind || k >= q.kind) return {};
  const FeatureCorner& qe = q.corners[k];
  const Vec3& e = qe.direction;
  const float lq = qe.length;
  const std::size_t g = (i + p.kind - 1) % p.kind;
  const FeatureCorner* pe = nullptr;
  if (std::fabs(dot(e, p.corners[g].side_normal)) < 0.05f) {
    pe = &p.corners[g];
  } else if (std::fabs(dot(e, p.corners[i].side_normal)) < 0.05f) {
    pe = &p.corners[i];
  } else {
    float v = dot(e, sub(p.corners[i].point, qe.point));
    if (v < kTiny) v = 0.0f;
    if (v > lq) v = lq;
    return single(p.corners[i].point, add_scaled(qe.point, e, v));
  }
  const Vec3& o = pe->direction;
  const float lp = pe->length;
  const float d = dot(o, sub(qe.point, pe->point));
  if (d < kTiny) return single(pe->point, qe.point);
  if (lp + lq - d < kTiny) {
    return single(add_scaled(pe->point, o, lp), add_scaled(qe.point, e, lq));
  }
  const bool p_longer = lp - d >= kTiny;
  const bool q_longer = lq - d >= kTiny;
  FeatureClip c;
  c.found = true;
  push_pair(c, add_scaled(pe->point, o, p_longer ? d : lp),
            p_longer ? qe.point : add_scaled(qe.point, e, -(lp - d)));
  push_pair(c, q_longer ? pe->point : add_scaled(pe->point, o, -(lq - d)),
            add_scaled(qe.point, e, q_longer ? d : lq));
  return c;
}

FeatureClip clip_face_face_contacts(const ContactFeature& a, const ContactFeature& b) {
  FeatureClip c = clip_polygons(a, b);
  if (c.found) return c;
  if (!is_face(a) || !is_face(b)) return {};
  // The deepest corner of `other` below each side of `face`.
  struct Kept {
    bool on_a;
    std::size_t side;
    std::size_t corner;
    float depth;
  };
  std::optional<Kept> kept;
  const auto scan = [&](const ContactFeature& face, const ContactFeature& other, bool on_a) {
    const std::size_t n_other = other.kind;
    for (std::size_t i = 0; i < face.kind; ++i) {
      const FeatureCorner& side = face.corners[i];
      const auto depth = [&](std::size_t j) {
        return dot(side.side_normal, sub(other.corners[j].point, side.point));
      };
      std::size_t deepest = n_other - 1;
      float m = depth(deepest);
      for (std::size_t step = 0; step + 1 < n_other; ++step) {
        const float v = depth(step);
        if (v < m) {
          m = v;
          deepest = step;
        }
      }
      if (std::isnan(m)) continue;
      if (!kept || m > kept->depth) kept = Kept{on_a, i, deepest, m};
    }
  };
  scan(a, b, true);
  scan(b, a, false);
  if (!kept) return {};
  if (kept->on_a) {
    c = closest_edge_vertex_contact(b, kept->corner, a, kept->side);
    swap_sides(c);
  } else {
    c = closest_edge_vertex_contact(a, kept->corner, b, kept->side);
  }
  if (!c.found) return {};
  const Vec3 h = sub(c.points_b[0], c.points_a[0]);
  const float l = std::sqrt(length_sq(h));
  if (l > kTiny) {
    c.clip_normal = {h.x / l, h.y / l, h.z / l};
    c.normal_valid = true;
  }
  return c;
}

}  // namespace tarvo2::core::physics::collision
