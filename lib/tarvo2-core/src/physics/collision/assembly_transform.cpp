#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"

#include <cmath>

#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::Matrix4;
using math::Vector4;

Vector4 with_w(Vector4 v, float w) {
  v.w = w;
  return v;
}

Vector4 abs_row(const Vector4& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), 0.0f}; }

}  // namespace

Matrix4 concat_transforms(const Matrix4& outer, const Matrix4& inner) {
  Matrix4 out;
  for (std::size_t k = 0; k < 3; ++k) {
    out.rows[k] = with_w(assembly::transform_direction(outer, inner.rows[k]), 0.0f);
  }
  out.rows[3] = with_w(assembly::transform_point(outer, inner.rows[3]), 1.0f);
  return out;
}

Matrix4 part_world_transform(const Matrix4& fallback, const std::optional<Matrix4>& body,
                             const std::optional<Matrix4>& offset) {
  if (!body) return fallback;
  if (!offset) return *body;
  return concat_transforms(*body, *offset);
}

Matrix4 body_transform_from_part(const Matrix4& block, const std::optional<Matrix4>& offset) {
  if (!offset) return block;
  const Vector4& r0 = offset->rows[0];
  const Vector4& r1 = offset->rows[1];
  const Vector4& r2 = offset->rows[2];
  const Vector4& t = offset->rows[3];
  Matrix4 out;
  const float column[3][3] = {{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}};
  for (std::size_t k = 0; k < 3; ++k) {
    out.rows[k] = assembly::transform_direction(
        block, {column[k][0], column[k][1], column[k][2], 0.0f});
  }
  const auto dot = [&](const Vector4& r) { return std::fma(t.z, r.z, std::fma(t.y, r.y, t.x * r.x)); };
  const float d0 = dot(r0), d1 = dot(r1), d2 = dot(r2);
  const auto& b = block.rows;
  const auto lane = [&](float b0, float b1, float b2, float b3) {
    return std::fma(-d2, b2, std::fma(-d1, b1, std::fma(-d0, b0, b3)));
  };
  out.rows[3] = {lane(b[0].x, b[1].x, b[2].x, b[3].x), lane(b[0].y, b[1].y, b[2].y, b[3].y),
                 lane(b[0].z, b[1].z, b[2].z, b[3].z), lane(b[0].w, b[1].w, b[2].w, b[3].w)};
  return out;
}

Box3 transform_box_centre(const math::Vec3& c, const math::Vec3& h, const Matrix4& t) {
  const Vector4 centre = assembly::transform_point(t, {c.x, c.y, c.z, 0.0f});
  const Matrix4 spread{{abs_row(t.rows[0]), abs_row(t.rows[1]), abs_row(t.rows[2]),
                        Vector4{0, 0, 0, 0}}};
  const Vector4 e = assembly::transform_direction(spread, {h.x, h.y, h.z, 0.0f});
  return {{centre.x - e.x, centre.y - e.y, centre.z - e.z},
          {centre.x + e.x, centre.y + e.y, centre.z + e.z}};
}

Box3 transform_local_bounds(const math::Vec3& min, const math::Vec3& max, const Matrix4& t) {
  const math::Vec3 c{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  const math::Vec3 h{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
  return transform_box_centre(c, h, t);
}

}  // namespace tarvo2::core::physics::collision
