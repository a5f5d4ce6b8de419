#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"

#include <cmath>
#include <string>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::assembly {

using math::Matrix4;
using math::Vector4;

namespace {

// One simulation step, 1/60 s.
constexpr float kStep = 0.0166666675f;
// The swept box is grown by this factor about its centre.
constexpr float kSweptMargin = 1.04999995f;

// The lane minimum and maximum of the vector unit: the second operand when
// either is NaN.
float lane_min(float a, float b) {
  return a < b ? a : b;
}
float lane_max(float a, float b) {
  return a > b ? a : b;
}

Vector4 add(const Vector4& a, const Vector4& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
Vector4 sub(const Vector4& a, const Vector4& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
Vector4 vmin(const Vector4& a, const Vector4& b) {
  return {lane_min(a.x, b.x), lane_min(a.y, b.y), lane_min(a.z, b.z), lane_min(a.w, b.w)};
}
Vector4 vmax(const Vector4& a, const Vector4& b) {
  return {lane_max(a.x, b.x), lane_max(a.y, b.y), lane_max(a.z, b.z), lane_max(a.w, b.w)};
}

BoundingBox centred(const Vector4& c, const Vector4& extent) {
  return {sub(c, extent), add(c, extent)};
}

Vector4 placed_point(const std::optional<Matrix4>& t, const Vector4& p) {
  return t ? transform_point(*t, p) : p;
}
Vector4 placed_direction(const std::optional<Matrix4>& t, const Vector4& d) {
  return t ? transform_direction(*t, d) : d;
}

float size_a(const CollisionPrimitive& p) {
  return formats::collision::shape_float(p, 0);
}
float size_b(const CollisionPrimitive& p) {
  return formats::collision::shape_float(p, 1);
}
float size_c(const CollisionPrimitive& p) {
  return formats::collision::shape_float(p, 2);
}

BoundingBox triangle_primitive_bbox(const CollisionPrimitive& primitive,
                                    const std::optional<Matrix4>& transform) {
  const Matrix4 rows = primitive_rows(primitive);
  TriangleVertices v{rows.rows[0], rows.rows[1], rows.rows[2]};
  if (transform) v = transform_triangle_vertices(*transform, v);
  const Vector4 r = math::vec4_splat(primitive.radius);
  return {sub(vmin(vmin(v.v0, v.v1), v.v2), r), add(vmax(vmax(v.v0, v.v1), v.v2), r)};
}

// sqrt(1 - u*u) as w times the refined 1/sqrt(w), 0 when 1 - u*u is exactly 0.
float axis_complement(float u) {
  const float d = 1.0f - u * u;
  if (d == 0.0f) return 0.0f;
  const float w = std::fabs(d);
  return w * math::refined_rsqrt(w);
}

BoundingBox cylinder_primitive_bbox(const CollisionPrimitive& primitive,
                                    const std::optional<Matrix4>& transform, bool tight) {
  const Matrix4 rows = primitive_rows(primitive);
  const Vector4 c = placed_point(transform, rows.rows[3]);
  const Vector4 u = placed_direction(transform, rows.rows[2]);
  const float h = size_a(primitive) + primitive.radius;
  const float r = size_b(primitive) + primitive.radius;
  if (!tight) {
    const float reach = math::console_length_from_sq(std::fma(h, h, r * r));
    return centred(c, math::vec4_splat(reach));
  }
  const auto lane = [&](float ui) { return std::fma(axis_complement(ui), r, std::fabs(ui) * h); };
  return centred(c, {lane(u.x), lane(u.y), lane(u.z), lane(u.w)});
}

}  // namespace

Matrix4 primitive_rows(const CollisionPrimitive& primitive) {
  const auto& t = primitive.transform;
  Matrix4 m{};
  for (size_t i = 0; i < 4; ++i) {
    m.rows[i] = {t[4 * i], t[4 * i + 1], t[4 * i + 2], t[4 * i + 3]};
  }
  return m;
}

Vector4 matrix4_row(const Matrix4& m, uint32_t index) {
  if (index > 3) base::panic("matrix row index out of range: " + std::to_string(index));
  return m.rows[index];
}

Vector4 transform_point(const Matrix4& t, const Vector4& p) {
  const auto lane = [&](float r0, float r1, float r2, float r3) {
    return std::fma(r2, p.z, std::fma(r1, p.y, std::fma(r0, p.x, r3)));
  };
  const auto& r = t.rows;
  return {lane(r[0].x, r[1].x, r[2].x, r[3].x), lane(r[0].y, r[1].y, r[2].y, r[3].y),
          lane(r[0].z, r[1].z, r[2].z, r[3].z), lane(r[0].w, r[1].w, r[2].w, r[3].w)};
}

Vector4 transform_direction(const Matrix4& t, const Vector4& d) {
  const auto lane = [&](float r0, float r1, float r2) {
    return std::fma(r2, d.z, std::fma(r1, d.y, d.x * r0));
  };
  const auto& r = t.rows;
  return {lane(r[0].x, r[1].x, r[2].x), lane(r[0].y, r[1].y, r[2].y), lane(r[0].z, r[1].z, r[2].z),
          lane(r[0].w, r[1].w, r[2].w)};
}

DirectionAndPoint transform_direction_and_point(const Matrix4& t, const Vector4& direction,
                                                const Vector4& point) {
  return {transform_direction(t, direction), transform_point(t, point)};
}

TriangleVertices transform_triangle_vertices(const Matrix4& t, const TriangleVertices& triangle) {
  return {transform_point(t, triangle.v0), transform_point(t, triangle.v1),
          transform_point(t, triangle.v2)};
}

BoundingBox sphere_primitive_bbox(const CollisionPrimitive& primitive,
                                  const std::optional<Matrix4>& transform) {
  const Vector4 c = placed_point(transform, primitive_rows(primitive).rows[3]);
  return centred(c, math::vec4_splat(primitive.radius));
}

BoundingBox capsule_primitive_bbox(const CollisionPrimitive& primitive,
                                   const std::optional<Matrix4>& transform) {
  const Matrix4 rows = primitive_rows(primitive);
  const Vector4 c = placed_point(transform, rows.rows[3]);
  const Vector4 u = math::vec4_abs(placed_direction(transform, rows.rows[2]));
  const Vector4 e = math::vec4_mul_add(u, math::vec4_splat(size_a(primitive)),
                                       math::vec4_splat(primitive.radius));
  return centred(c, e);
}

BoundingBox box_primitive_bbox(const CollisionPrimitive& primitive,
                               const std::optional<Matrix4>& transform) {
  const Matrix4 rows = primitive_rows(primitive);
  const Vector4 c = placed_point(transform, rows.rows[3]);
  const Vector4 x = math::vec4_abs(placed_direction(transform, rows.rows[0]));
  const Vector4 y = math::vec4_abs(placed_direction(transform, rows.rows[1]));
  const Vector4 z = math::vec4_abs(placed_direction(transform, rows.rows[2]));
  const Vector4 e = math::vec4_mul_add(z, math::vec4_splat(size_c(primitive)),
                                       math::vec4_mul_add(x, math::vec4_splat(size_a(primitive)),
                                                          math::vec4_scale(y, size_b(primitive))));
  return centred(c, add(math::vec4_splat(primitive.radius), e));
}

std::optional<BoundingBox> collision_primitive_bbox(const CollisionPrimitive& primitive,
                                                    const std::optional<Matrix4>& transform,
                                                    bool tight_cylinder) {
  const auto kind = formats::collision::collision_primitive_kind(primitive);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case kPrimitiveSphere:
      return sphere_primitive_bbox(primitive, transform);
    case kPrimitiveCapsule:
      return capsule_primitive_bbox(primitive, transform);
    case kPrimitiveTriangle:
      return triangle_primitive_bbox(primitive, transform);
    case kPrimitiveBox:
      return box_primitive_bbox(primitive, transform);
    case kPrimitiveCylinder:
      return cylinder_primitive_bbox(primitive, transform, tight_cylinder);
    default:
      return std::nullopt;
  }
}

std::optional<BoundingBox> swept_primitive_bbox(const CollisionPrimitive& primitive,
                                                const Matrix4& transform,
                                                const BodyMotion& motion) {
  const auto box = collision_primitive_bbox(primitive, transform, true);
  if (!box) return std::nullopt;
  // How far the box's corners can swing: the spread of its side lengths
  // times the step's rotation angle (at most one radian counted).
  const Vector4 s = sub(box->max, box->min);
  const float spread =
      lane_max(std::fabs(s.x - s.y), lane_max(std::fabs(s.y - s.z), std::fabs(s.z - s.x)));
  // A step's change under constant acceleration, with the acceleration's
  // share limited to [0, 1] by its agreement with the velocity.
  const auto step = [](const Vector4& velocity, const Vector4& acceleration) {
    const Vector4 v = math::vec4_scale(velocity, kStep);
    const Vector4 a = math::vec4_scale(math::vec4_scale(acceleration, kStep), kStep);
    const float k = lane_min(1.0f, lane_max(0.0f, math::native_dot3(v, a)));
    return math::vec4_mul_add(math::vec4_scale(math::vec4_scale(acceleration, k), kStep),
                              math::vec4_splat(kStep), v);
  };
  const Vector4 theta = step(motion.angular_velocity, motion.angular_acceleration);
  const float angle = math::native_length3_vec4(theta);
  const float growth = spread * lane_min(angle, 1.0f);
  const Vector4 delta = step(motion.linear_velocity, motion.linear_acceleration);

  const Vector4 g = math::vec4_splat(growth);
  const Vector4 lo0 = sub(box->min, g);
  const Vector4 hi0 = add(box->max, g);
  const Vector4 lo = vmin(lo0, add(lo0, delta));
  const Vector4 hi = vmax(hi0, add(hi0, delta));
  const Vector4 m = math::vec4_scale(add(lo, hi), 0.5f);
  const Vector4 h = math::vec4_scale(sub(hi, m), kSweptMargin);
  return centred(m, h);
}

BoundingBox union_optional_bboxes(std::span<const std::optional<BoundingBox>> boxes) {
  std::optional<BoundingBox> merged;
  const auto keep_lower = [](float current, float candidate) {
    return current < candidate ? current : candidate;
  };
  const auto keep_upper = [](float current, float candidate) {
    return candidate < current ? current : candidate;
  };
  for (const auto& box : boxes) {
    if (!box) continue;
    if (!merged) {
      merged = box;
      continue;
    }
    Vector4& lo = merged->min;
    Vector4& hi = merged->max;
    lo = {keep_lower(lo.x, box->min.x), keep_lower(lo.y, box->min.y), keep_lower(lo.z, box->min.z),
          keep_lower(lo.w, box->min.w)};
    hi = {keep_upper(hi.x, box->max.x), keep_upper(hi.y, box->max.y), keep_upper(hi.z, box->max.z),
          keep_upper(hi.w, box->max.w)};
  }
  return merged.value_or(BoundingBox{});
}

}  // namespace tarvo2::core::physics::assembly
