#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_interval.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;
using math::Vector4;
using namespace np;

namespace {

Vec3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }
Vector4 point4(const Vec3& v) { return {v.x, v.y, v.z, 1.0f}; }
Vector4 dir4(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

Vec3 place_point(const std::optional<math::Matrix4>& t, const Vec3& p) {
  return t ? xyz(assembly::transform_point(*t, point4(p))) : p;
}
Vec3 place_direction(const std::optional<math::Matrix4>& t, const Vec3& d) {
  return t ? xyz(assembly::transform_direction(*t, dir4(d))) : d;
}

// Edge direction and length; zero for an edge of exactly zero length.
void set_edge(NarrowPhaseShape& s, std::size_t i, const Vec3& e) {
  const float sq = length_sq(e);
  const float l = std::sqrt(sq);
  s.lengths[i] = l;
  s.edge_directions[i] = sq == 0.0f ? Vec3{} : Vec3{e.x / l, e.y / l, e.z / l};
}

void build_triangle(NarrowPhaseShape& s, const std::array<Vec3, 4>& rows,
                    const std::optional<math::Matrix4>& t, uint32_t flags) {
  for (std::size_t i = 0; i < 3; ++i) s.points[i] = place_point(t, rows[i]);
  Vec3 normal = rows[3];
  if ((flags & kTriangleRecomputeNormal) != 0) {
    const Vec3 c = cross(sub(rows[1], rows[0]), sub(rows[2], rows[0]));
    const float sq = length_sq(c);
    const float l = std::sqrt(sq);
    normal = sq == 0.0f ? Vec3{} : Vec3{c.x / l, c.y / l, c.z / l};
  }
  s.face_normals[0] = place_direction(t, normal);
  const auto& v = s.points;
  set_edge(s, 0, sub(v[2], v[0]));
  set_edge(s, 1, sub(v[1], v[2]));
  set_edge(s, 2, sub(v[0], v[1]));
  s.face_normal_count = 1;
  s.edge_count = 3;
}

ContactFeature vertex_feature(const Vec3& p) {
  ContactFeature f;
  f.kind = kFeatureVertex;
  f.vertex = p;
  return f;
}

// The side normal of a face corner: direction x n, unit or zero.
Vec3 side_normal(const Vec3& direction, const Vec3& n) {
  return unit_above(cross(direction, n), kEpsilon);
}

// Axis pairs spanning the plane across each box axis.
constexpr std::array<std::array<std::size_t, 2>, 3> kInPlane{{{1, 2}, {0, 2}, {0, 1}}};

}  // namespace

NarrowPhaseShape narrow_phase_shape_from_primitive(const assembly::CollisionPrimitive& primitive,
                                                   const std::optional<math::Matrix4>& transform) {
  NarrowPhaseShape s;
  const auto code = formats::collision::collision_primitive_kind(primitive);
  if (!code || *code < assembly::kPrimitiveSphere || *code > assembly::kPrimitiveCylinder) {
    return s;
  }
  const math::Matrix4 m = assembly::primitive_rows(primitive);
  const std::array<Vec3, 4> rows{xyz(m.rows[0]), xyz(m.rows[1]), xyz(m.rows[2]), xyz(m.rows[3])};
  const std::array<float, 3> extents{formats::collision::shape_float(primitive, 0),
                                     formats::collision::shape_float(primitive, 1),
                                     formats::collision::shape_float(primitive, 2)};
  const auto axis = [&](std::size_t i) { return place_direction(transform, rows[i]); };
  switch (*code) {
    case assembly::kPrimitiveSphere:
      s.kind = NarrowPhaseShapeKind::Sphere;
      s.points[0] = place_point(transform, rows[3]);
      break;
    case assembly::kPrimitiveCapsule:
      s.kind = NarrowPhaseShapeKind::Capsule;
      s.points[0] = place_point(transform, rows[3]);
      s.edge_directions[0] = axis(2);
      s.lengths = {extents[0], 0.0f, 0.0f};
      s.edge_count = 1;
      break;
    case assembly::kPrimitiveTriangle:
      s.kind = NarrowPhaseShapeKind::Triangle;
      build_triangle(s, rows, transform, primitive.flags);
      s.edge_values = extents;
      break;
    case assembly::kPrimitiveBox:
      s.kind = NarrowPhaseShapeKind::Box;
      s.points[0] = place_point(transform, rows[3]);
      s.face_normals = {axis(0), axis(1), axis(2)};
      s.edge_directions = s.face_normals;
      s.lengths = extents;
      s.face_normal_count = 3;
      s.edge_count = 3;
      break;
    default:  // cylinder
      s.kind = NarrowPhaseShapeKind::Cylinder;
      s.points[0] = place_point(transform, rows[3]);
      s.face_normals = {axis(2), axis(1), axis(0)};
      s.edge_directions[0] = s.face_normals[0];
      s.lengths = {extents[0], extents[1], 0.0f};
      s.face_normal_count = 1;
      s.edge_count = 1;
      break;
  }
  s.margin = primitive.radius;
  s.flags = primitive.flags;
  return s;
}

SupportInterval support_interval(const NarrowPhaseShape& s, const Vec3& d) {
  return np::interval(s, d);
}

std::optional<ContactFeature> support_feature_round(const NarrowPhaseShape& s, const Vec3& d) {
  if (s.kind == NarrowPhaseShapeKind::Sphere) return vertex_feature(s.points[0]);
  if (s.kind != NarrowPhaseShapeKind::Capsule) return std::nullopt;
  const Vec3& a = s.edge_directions[0];
  const float h = s.lengths[0];
  const float e = dot(a, d);
  if (std::fabs(e) >= 0.05f) {
    return vertex_feature(e > 0.0f ? add_scaled(s.points[0], a, h) : add_scaled(s.points[0], a, -h));
  }
  ContactFeature f;
  f.kind = kFeatureEdge;
  f.corners[0].point = add_scaled(s.points[0], a, h);
  const Vec3 v = scale(a, -2.0f * h);
  const float sq = length_sq(v);
  if (sq > kEpsilon) {
    const float l = std::sqrt(sq);
    f.corners[0].direction = {v.x / l, v.y / l, v.z / l};
    f.corners[0].length = l;
  }
  return f;
}

std::optional<ContactFeature> support_feature_box(const NarrowPhaseShape& s, bool side,
                                                  const Vec3& d) {
  if (s.kind != NarrowPhaseShapeKind::Box) return std::nullopt;
  const Vec3& c = s.points[0];
  const auto& a = s.face_normals;
  const auto& h = s.lengths;
  const std::array<float, 3> k{dot(a[0], d), dot(a[1], d), dot(a[2], d)};
  std::size_t small_count = 0;
  std::array<bool, 3> small{};
  for (std::size_t i = 0; i < 3; ++i) {
    small[i] = std::fabs(k[i]) < 0.2f;
    small_count += small[i] ? 1 : 0;
  }
  if (small_count == 0 || small_count == 3) {
    // The corners in comparison order, (-,+,+), (-,+,-), (-,-,-), (-,-,+),
    // (+,+,+), (+,+,-), (+,-,-), (+,-,+), built from shared partial sums
    // (the same operations as summing each corner on its own).
    std::array<Vec3, 8> corners;
    for (std::size_t i = 0; i < 2; ++i) {
      const Vec3 p0 = add_scaled(c, a[0], (i == 0 ? -1.0f : 1.0f) * h[0]);
      const Vec3 up = add_scaled(p0, a[1], h[1]);
      const Vec3 down = add_scaled(p0, a[1], -h[1]);
      corners[4 * i + 0] = add_scaled(up, a[2], h[2]);
      corners[4 * i + 1] = add_scaled(up, a[2], -h[2]);
      corners[4 * i + 2] = add_scaled(down, a[2], -h[2]);
      corners[4 * i + 3] = add_scaled(down, a[2], h[2]);
    }
    std::size_t best = 0;
    float best_p = dot(corners[0], d);
    for (std::size_t i = 1; i < 8; ++i) {
      const float pd = dot(corners[i], d);
      if (pd > best_p) {
        best = i;
        best_p = pd;
      }
    }
    return vertex_feature(corners[best]);
  }
  if (small_count == 1) {
    const std::size_t g = small[0] ? 0 : (small[1] ? 1 : 2);
    const std::size_t u = kInPlane[g][0];
    const std::size_t t = kInPlane[g][1];
    static constexpr std::array<std::array<float, 2>, 4> kSigns{{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
    Vec3 best{};
    float best_p = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
      const Vec3 p = add_scaled(add_scaled(c, a[u], kSigns[i][0] * h[u]), a[t], kSigns[i][1] * h[t]);
      const float pd = dot(p, d);
      if (i == 0 || pd > best_p) {
        best = p;
        best_p = pd;
      }
    }
    ContactFeature f;
    f.kind = kFeatureEdge;
    f.corners[0].point = add_scaled(best, a[g], -h[g]);
    f.corners[0].direction = a[g];
    f.corners[0].length = 2.0f * h[g];
    return f;
  }
  // Two small axes: the face across the remaining one.
  const std::size_t z = !small[0] ? 0 : (!small[1] ? 1 : 2);
  const bool positive = k[z] > 0.0f || std::isnan(k[z]);
  const float sign = positive ? 1.0f : -1.0f;
  const Vec3 centre = add_scaled(c, a[z], sign * h[z]);
  const std::size_t i0 = kInPlane[z][0];
  const std::size_t i1 = kInPlane[z][1];
  const bool r = side != positive ? z != 1 : z == 1;
  static constexpr std::array<std::array<float, 2>, 4> kForward{{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
  static constexpr std::array<std::array<float, 2>, 4> kBackward{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
  const auto& order = r ? kForward : kBackward;
  const Vec3 q = side ? d : neg(d);
  ContactFeature f;
  f.kind = 4;
  f.face_normal = scale(a[z], sign);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& sg = order[i];
    const auto& nx = order[(i + 1) % 4];
    FeatureCorner& fc = f.corners[i];
    fc.point = add_scaled(add_scaled(centre, a[i0], sg[0] * h[i0]), a[i1], sg[1] * h[i1]);
    const bool along_i1 = sg[0] == nx[0];
    const std::size_t axis = along_i1 ? i1 : i0;
    const float step = along_i1 ? nx[1] - sg[1] : nx[0] - sg[0];
    fc.direction = step > 0.0f ? a[axis] : neg(a[axis]);
    fc.length = 2.0f * h[axis];
    fc.side_normal = side_normal(fc.direction, q);
  }
  return f;
}

std::optional<ContactFeature> triangle_face_feature(const NarrowPhaseShape& s, bool side,
                                                    const Vec3& d) {
  if (s.kind != NarrowPhaseShapeKind::Triangle) return std::nullopt;
  const Vec3& normal = s.face_normals[0];
  const float g = dot(normal, d);
  if (std::fabs(g) <= 0.95f) return std::nullopt;
  const auto& v = s.points;
  const auto& e = s.edge_directions;
  const auto& l = s.lengths;
  const bool forward = side ? g < 0.0f : g >= 0.0f;
  struct Corner {
    Vec3 point;
    Vec3 direction;
    float length;
  };
  const std::array<Corner, 3> corners =
      forward ? std::array<Corner, 3>{{{v[0], e[0], l[0]}, {v[2], e[1], l[1]}, {v[1], e[2], l[2]}}}
              : std::array<Corner, 3>{
                    {{v[0], neg(e[2]), l[2]}, {v[1], neg(e[1]), l[1]}, {v[2], neg(e[0]), l[0]}}};
  const Vec3 n = side ? d : neg(d);
  ContactFeature f;
  f.kind = 3;
  f.face_normal = normal;
  for (std::size_t i = 0; i < 3; ++i) {
    f.corners[i].point = corners[i].point;
    f.corners[i].direction = corners[i].direction;
    f.corners[i].length = corners[i].length;
    f.corners[i].side_normal = side_normal(corners[i].direction, n);
  }
  return f;
}

std::optional<ContactFeature> support_feature_triangle(const NarrowPhaseShape& s, bool side,
                                                       const Vec3& d) {
  if (s.kind != NarrowPhaseShapeKind::Triangle) return std::nullopt;
  if (auto face = triangle_face_feature(s, side, d)) return face;
  const auto& v = s.points;
  const float p0 = dot(v[0], d);
  const float p1 = dot(v[1], d);
  const float p2 = dot(v[2], d);
  const std::size_t lead = (p0 > p1 && p0 > p2) ? 0 : (p1 > p2 ? 1 : 2);
  // The two edges meeting at the leading vertex: (edge index, start vertex).
  static constexpr std::array<std::array<std::array<std::size_t, 2>, 2>, 3> kEdges{{
      {{{0, 0}, {2, 1}}},
      {{{1, 2}, {2, 1}}},
      {{{0, 0}, {1, 2}}},
  }};
  const auto& pair = kEdges[lead];
  const float c0 = std::fabs(dot(d, s.edge_directions[pair[0][0]]));
  const float c1 = std::fabs(dot(d, s.edge_directions[pair[1][0]]));
  std::optional<std::size_t> chosen;
  if (c0 < 0.05f && c1 > c0) {
    chosen = 0;
  } else if (c1 < 0.05f) {
    chosen = 1;
  }
  if (!chosen) return vertex_feature(v[lead]);
  const std::size_t edge = pair[*chosen][0];
  ContactFeature f;
  f.kind = kFeatureEdge;
  f.corners[0].point = v[pair[*chosen][1]];
  f.corners[0].direction = s.edge_directions[edge];
  f.corners[0].length = s.lengths[edge];
  f.corners[0].side_normal = side_normal(s.edge_directions[edge], side ? d : neg(d));
  return f;
}

std::optional<ContactFeature> support_feature_cylinder(const NarrowPhaseShape& s, bool side,
                                                       const Vec3& d) {
  if (s.kind != NarrowPhaseShapeKind::Cylinder) return std::nullopt;
  const Vec3& c = s.points[0];
  const Vec3& a = s.face_normals[0];
  const Vec3& y_dir = s.face_normals[1];
  const Vec3& x_dir = s.face_normals[2];
  const float h = s.lengths[0];
  const float r = s.lengths[1];
  const float k = dot(a, d);
  const float z0 = k < 0.0f ? -h : h;
  const auto at = [&](float x, float y, float z) {
    return add_scaled(add_scaled(add_scaled(c, x_dir, x), y_dir, y), a, z);
  };
  if (std::fabs(k) > 0.9998f) {
    const float q = r * 0.70710677f;
    const std::array<std::array<float, 2>, 8> octagon{
        {{0, r}, {q, q}, {-r, 0}, {-q, q}, {r, 0}, {q, -q}, {0, -r}, {-q, -q}}};
    static constexpr std::array<std::size_t, 8> kForward{0, 1, 4, 5, 6, 7, 2, 3};
    static constexpr std::array<std::size_t, 8> kBackward{3, 2, 7, 6, 5, 4, 1, 0};
    const bool forward = side ? k < 0.0f : k >= 0.0f;
    const auto& order = forward ? kForward : kBackward;
    const Vec3 n = side ? d : neg(d);
    ContactFeature f;
    f.kind = 8;
    f.face_normal = k < 0.0f ? neg(a) : a;
    for (std::size_t i = 0; i < 8; ++i) {
      const auto& p = octagon[order[i]];
      f.corners[i].point = at(p[0], p[1], z0);
    }
    for (std::size_t i = 0; i < 8; ++i) {
      FeatureCorner& fc = f.corners[i];
      const Vec3 e = sub(f.corners[(i + 1) % 8].point, fc.point);
      const float sq = length_sq(e);
      if (sq > kEpsilon) {
        const float l = std::sqrt(sq);
        fc.direction = {e.x / l, e.y / l, e.z / l};
        fc.length = l;
      }
      fc.side_normal = side_normal(fc.direction, n);
    }
    return f;
  }
  const float u = dot(x_dir, d);
  const float v = dot(y_dir, d);
  if (std::fabs(k) <= 0.02f) {
    const float rho_sq = (u * u + v * v) + k * k;
    float px = 0.0f;
    float py = 0.0f;
    if (rho_sq != 0.0f) {
      const float rho = std::sqrt(rho_sq);
      px = r * u / rho;
      py = r * v / rho;
    }
    ContactFeature f;
    f.kind = kFeatureEdge;
    f.corners[0].point = at(px, py, h);
    const float length = 2.0f * h;
    if (length * length > kEpsilon) {
      f.corners[0].direction = neg(a);
      f.corners[0].length = length;
    }
    return f;
  }
  const float sigma_sq = u * u + v * v;
  float px = 0.0f;
  float py = 0.0f;
  if (sigma_sq != 0.0f) {
    const float sigma = std::sqrt(sigma_sq);
    px = r * u / sigma;
    py = r * v / sigma;
  }
  return vertex_feature(at(px, py, z0));
}

std::optional<ContactFeature> support_feature(const NarrowPhaseShape& s, bool side, const Vec3& d) {
  switch (s.kind) {
    case NarrowPhaseShapeKind::Cylinder:
      return support_feature_cylinder(s, side, d);
    case NarrowPhaseShapeKind::Box:
      return support_feature_box(s, side, d);
    case NarrowPhaseShapeKind::Triangle:
      return support_feature_triangle(s, side, d);
    default:
      return support_feature_round(s, d);
  }
}

}  // namespace tarvo2::core::physics::collision
