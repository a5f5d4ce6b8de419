#include "lib/tarvo2-core/src/physics/collision/narrow_phase_contacts.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_separation.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;
using namespace np;
using Points = std::array<Vec3, kMaxClipPoints>;

namespace {

FeatureClip clip_features(const ContactFeature& fa, const ContactFeature& fb, const Vec3& axis) {
  const uint32_t ca = fa.kind;
  const uint32_t cb = fb.kind;
  if (ca == kFeatureVertex || cb == kFeatureVertex) return clip_vertex_contacts(fa, fb, axis);
  if (ca == kFeatureEdge && cb == kFeatureEdge) {
    if (length_sq(cross(fa.corners[0].direction, fb.corners[0].direction)) > kEpsilon) {
      return clip_edge_edge_contacts(fa, fb);
    }
    return clip_parallel_edge_contacts(fa, fb, axis);
  }
  if (cb == kFeatureEdge) return clip_face_edge_contacts(fa, fb, axis);
  if (ca == kFeatureEdge) {
    FeatureClip c = clip_face_edge_contacts(fb, fa, axis);
    std::swap(c.points_a, c.points_b);
    return c;
  }
  return clip_face_face_contacts(fa, fb);
}

enum class Region { Face, Edge0, Edge1, Edge2, Vertex0, Vertex1, Vertex2 };

Region triangle_region(const NarrowPhaseShape& t, const Vec3& n, float u) {
  if (std::fabs(u) >= 0.99985f) return Region::Face;
  const Vec3 m = unit_refined(sub(n, scale(t.face_normals[0], u)));
  const float b0 = dot(m, t.edge_directions[0]);
  const float b1 = dot(m, t.edge_directions[1]);
  const float b2 = dot(m, t.edge_directions[2]);
  if (b0 > 0.05f && b1 < -0.05f) return Region::Vertex2;
  if (b1 > 0.05f && b2 < -0.05f) return Region::Vertex1;
  if (b0 < -0.05f && b2 > 0.05f) return Region::Vertex0;
  if (b0 <= -b1 && b0 > -b2) return Region::Edge2;
  if (b1 > -b0 && b1 <= -b2) return Region::Edge1;
  if (b2 <= -b0 && b2 > -b1) return Region::Edge0;
  return Region::Face;
}

// Edge k of the triangle: 0 = V0-V1, 1 = V1-V2, 2 = V2-V0.
TriangleEdgeInfo triangle_edge(const NarrowPhaseShape& t, std::size_t k) {
  static constexpr std::array<uint32_t, 3> kFlags{kTriangleEdge0, kTriangleEdge1, kTriangleEdge2};
  static constexpr std::array<std::size_t, 3> kDirection{2, 1, 0};
  return {t.edge_directions[kDirection[k]], t.edge_values[k], (t.flags & kFlags[k]) != 0};
}

// The normal's part across the edge must lean towards the reference at
// least as far as the edge's adjacency value.
bool edge_test(const Vec3& n, const TriangleEdgeInfo& edge, const Vec3& reference) {
  const Vec3 q = unit_refined(sub(n, scale(edge.direction, dot(n, edge.direction))));
  return !(dot(q, reference) < edge.value);
}

// A present manifold must hold finite values only.
bool manifold_finite(const NarrowPhaseManifold& m) {
  if (!is_finite(m.normal)) return false;
  for (int32_t i = 0; i < m.count; ++i) {
    const auto& p = m.pairs[static_cast<std::size_t>(i)];
    if (!is_finite(p.point_a) || !is_finite(p.point_b)) return false;
  }
  return true;
}

NarrowPhaseManifold collide(const NarrowPhaseShape& a, std::array<uint32_t, 2> ids_a,
                            const NarrowPhaseShape& b, std::array<uint32_t, 2> ids_b,
                            float prediction_distance, const TriangleAcceptance& params,
                            bool check_first, NarrowPhaseCounters* counters) {
  PairContacts c = generate_pair_contacts(a, b, (a.margin + b.margin) + prediction_distance);
  if (c.status != PairContactStatus::Touching) return {};
  if (check_first && a.kind == NarrowPhaseShapeKind::Triangle) {
    const TriangleVerdict v =
        accept_triangle_contact(a, c.normal, false, c.points_a, c.points_b, c.count, params);
    if (!v.applicable || !v.accepted) return {};
  }
  if (b.kind == NarrowPhaseShapeKind::Triangle) {
    const TriangleVerdict v =
        accept_triangle_contact(b, c.normal, true, c.points_a, c.points_b, c.count, params);
    if (!v.applicable || !v.accepted) return {};
  }
  if (c.count <= 0 || c.count > static_cast<int32_t>(kMaxClipPoints)) return {};
  NarrowPhaseManifold m;
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.count); ++i) {
    m.pairs[i].point_a = add_scaled(c.points_a[i], c.normal, a.margin);
    m.pairs[i].point_b = add_scaled(c.points_b[i], c.normal, -b.margin);
  }
  m.ids_a = ids_a;
  m.ids_b = ids_b;
  m.count = c.count;
  m.normal = neg(c.normal);
  m.present = true;
  if (!manifold_finite(m)) {
    if (counters != nullptr) ++counters->non_finite_pairs;
    return {};
  }
  return m;
}

}  // namespace

PairContacts generate_pair_contacts(const NarrowPhaseShape& a, const NarrowPhaseShape& b,
                                    float prediction_distance) {
  PairContacts out;
  const auto sep = separation_query(a, b);
  if (!sep) return out;
  out.axis = sep->axis;
  out.distance = sep->separation;
  if (sep->separation > prediction_distance) {
    out.status = PairContactStatus::Separated;
    return out;
  }
  const auto fa = support_feature(a, true, sep->axis);
  const auto fb = support_feature(b, false, neg(sep->axis));
  if (!fa || !fb) return out;
  const FeatureClip clip = clip_features(*fa, *fb, sep->axis);
  if (!clip.found) return out;

  std::optional<Vec3> candidate;
  if (clip.count == 1) {
    const Vec3 d = sub(clip.points_b[0], clip.points_a[0]);
    const float l = length_sq(d);
    if (l != 0.0f) {
      const float w = math::refined_rsqrt(l);
      if (l * w > kEpsilon) candidate = scale(d, w);
    }
  }
  if (!candidate && clip.normal_valid) candidate = clip.clip_normal;
  out.normal = sep->axis;
  if (candidate) {
    const SupportInterval ia = support_interval(a, *candidate);
    const SupportInterval ib = support_interval(b, *candidate);
    const float s1 = ia.min - ib.max;
    const float s2 = ib.min - ia.max;
    if (s1 > s2) {
      if (s1 >= sep->separation) out.normal = neg(*candidate);
    } else if (s2 >= sep->separation) {
      out.normal = *candidate;
    }
    out.candidate_normal_used = 1;
  }
  out.status = PairContactStatus::Touching;
  out.points_a = clip.points_a;
  out.points_b = clip.points_b;
  out.clip_normal = clip.clip_normal;
  out.count = clip.count;
  return out;
}

bool accept_triangle_vertex_contact(const Vec3& face_normal, const Vec3& n,
                                    const TriangleEdgeInfo& first, const TriangleEdgeInfo& second,
                                    bool one_sided) {
  for (const TriangleEdgeInfo* edge : {&first, &second}) {
    const float s = dot(n, cross(face_normal, edge->direction));
    if (!one_sided) {
      if (s >= 0.0f &&
          !edge_test(n, *edge, edge->flagged ? face_normal : neg(face_normal))) {
        return false;
      }
    } else if (edge->flagged) {
      if (s >= 0.0f && !edge_test(n, *edge, face_normal)) return false;
    } else if (s >= 0.0f) {
      return false;
    }
  }
  return true;
}

TriangleVerdict accept_triangle_edge_contact(const NarrowPhaseShape& t, Vec3& normal,
                                             bool triangle_second, Points& points_a,
                                             Points& points_b, int32_t count, const Vec3& n,
                                             float u, const TriangleEdgeInfo& edge,
                                             const TriangleAcceptance& params) {
  const float g = edge.value;
  const bool flat =
      params.allow_flat_edges && std::fabs(static_cast<double>(g) - 1.0) < 1e-5;
  if (edge.flagged || flat) return {true, u + params.edge_tolerance >= g};
  if (g <= 0.001f || g > params.edge_value_limit) return {true, false};
  const Vec3& face = t.face_normals[0];
  const float rest = 1.0f - g * g;
  const float limit = rest == 0.0f ? 0.0f : std::sqrt(rest);
  if (dot(face, n) <= limit) return {true, false};
  normal = triangle_second ? neg(face) : face;
  if (count <= 0) return {true, true};
  if (count > static_cast<int32_t>(kMaxClipPoints)) return {false, false};
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    if (triangle_second) {
      points_b[i] = add_scaled(points_a[i], face, dot(face, sub(points_b[i], points_a[i])));
    } else {
      points_a[i] = add_scaled(points_b[i], face, dot(face, sub(points_a[i], points_b[i])));
    }
  }
  return {true, true};
}

TriangleVerdict accept_triangle_contact(const NarrowPhaseShape& t, Vec3& normal,
                                        bool triangle_second, Points& points_a, Points& points_b,
                                        int32_t& count, const TriangleAcceptance& params) {
  if (t.kind != NarrowPhaseShapeKind::Triangle) return {false, false};
  const uint32_t flags = t.flags;
  const Vec3& face = t.face_normals[0];
  const Vec3 n = triangle_second ? neg(normal) : normal;
  const float u = dot(n, face);
  const Region region = triangle_region(t, n, u);
  const bool one_sided = (flags & kTriangleOneSided) != 0;
  const bool is_face = region == Region::Face;
  const bool is_edge = region == Region::Edge0 || region == Region::Edge1 || region == Region::Edge2;
  std::size_t edge_index = 0;
  std::size_t vertex_index = 0;
  switch (region) {
    case Region::Edge1: edge_index = 1; break;
    case Region::Edge2: edge_index = 2; break;
    case Region::Vertex1: vertex_index = 1; break;
    case Region::Vertex2: vertex_index = 2; break;
    default: break;
  }
  static constexpr std::array<uint32_t, 3> kVertexFlags{kTriangleVertex0, kTriangleVertex1,
                                                        kTriangleVertex2};
  // The two edges that meet at each vertex.
  static constexpr std::array<std::array<std::size_t, 2>, 3> kVertexEdges{{{0, 2}, {0, 1}, {1, 2}}};
  const bool vertex_flag = (flags & kVertexFlags[vertex_index]) != 0;
  const auto vertex_edges = [&] {
    const auto& e = kVertexEdges[vertex_index];
    return std::pair{triangle_edge(t, e[0]), triangle_edge(t, e[1])};
  };

  if ((flags & kTriangleAdjacency) == 0) {
    if (is_face) return {true, !one_sided || u > 0.0f};
    if (one_sided && u < 0.0f) return {true, false};
    if (is_edge) return {true, triangle_edge(t, edge_index).flagged};
    return {true, !vertex_flag};
  }
  if (!one_sided) {
    if (is_face) return {true, true};
    if (is_edge) {
      const TriangleEdgeInfo e = triangle_edge(t, edge_index);
      return {true, (e.flagged ? u : -u) >= e.value};
    }
    if (vertex_flag) return {true, false};
    const auto [e0, e1] = vertex_edges();
    return {true, accept_triangle_vertex_contact(face, n, e0, e1, false)};
  }
  if (is_face) return {true, u > 0.0f};
  if (is_edge) {
    return accept_triangle_edge_contact(t, normal, triangle_second, points_a, points_b, count, n,
                                        u, triangle_edge(t, edge_index), params);
  }
  if (vertex_flag && !params.allow_flat_edges) return {true, false};
  const auto [e0, e1] = vertex_edges();
  return {true, accept_triangle_vertex_contact(face, n, e0, e1, true)};
}

NarrowPhaseManifold collide_shape_pair(const NarrowPhaseShape& a, std::array<uint32_t, 2> ids_a,
                                       const NarrowPhaseShape& b, std::array<uint32_t, 2> ids_b,
                                       float prediction_distance, const TriangleAcceptance& params,
                                       NarrowPhaseCounters* counters) {
  return collide(a, ids_a, b, ids_b, prediction_distance, params, true, counters);
}

NarrowPhaseManifold collide_shape_with_ground(const NarrowPhaseShape& a,
                                              std::array<uint32_t, 2> ids_a,
                                              const NarrowPhaseShape& b,
                                              std::array<uint32_t, 2> ids_b,
                                              float prediction_distance,
                                              const TriangleAcceptance& params,
                                              NarrowPhaseCounters* counters) {
  return collide(a, ids_a, b, ids_b, prediction_distance, params, false, counters);
}

void sort_shape_pair_candidates(std::span<ShapePairCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ShapePairCandidate& l, const ShapePairCandidate& r) {
                     return std::tie(l.ids_a, l.ids_b) < std::tie(r.ids_a, r.ids_b);
                   });
}

void collide_shape_pairs(std::span<ShapePairCandidate> candidates, bool against_ground,
                         float prediction_distance, const TriangleAcceptance& params,
                         std::vector<NarrowPhaseManifold>& out, NarrowPhaseCounters& counters) {
  sort_shape_pair_candidates(candidates);
  for (const ShapePairCandidate& c : candidates) {
    NarrowPhaseManifold m =
        collide(*c.a, c.ids_a, *c.b, c.ids_b, prediction_distance, params, !against_ground, &counters);
    if (m.present) out.push_back(m);
  }
}

}  // namespace tarvo2::core::physics::collision
