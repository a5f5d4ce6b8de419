#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_volume_integral.hpp"

#include <cmath>
#include <string>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {

using math::Matrix4;
using math::Vec3;
using math::Vector4;

namespace {

constexpr float kMinimumSize = 1.00000001e-07f;
constexpr float kWidening = 0.05f;
constexpr float kThird = 0.333333343f;

// `value` when value - limit >= 0, else `limit` (NaN differences take the
// limit), the console's float select.
float at_least(float value, float limit) {
  return math::select_by_sign(value - limit, value, limit);
}

float size(const CollisionPrimitive& p, std::size_t i) {
  return formats::collision::shape_float(p, i);
}

// Each half extent raised to max(5% of (r + the largest), 1e-7) - r.
Vec3 widen_box(const Vec3& h, float r) {
  const float largest = at_least(at_least(h.x, h.y), h.z);
  const float floor = at_least(kWidening * (r + largest), kMinimumSize) - r;
  return {at_least(h.x, floor), at_least(h.y, floor), at_least(h.z, floor)};
}

// a*a + 2*r*(a + b) + b*b as the console sums it.
float rounded_face_sum(float a, float b, float r) {
  return a * a + std::fma(r * (a + b), 2.0f, b * b);
}

MassProperties sphere_properties(float r) {
  const float i = 0.4f * (r * r);
  return {{i, i, i}, (r * (r * r)) * 4.18879032f};
}

MassProperties capsule_properties(float a, float r) {
  const float numerator =
      std::fma(std::fma(std::fma(r, 1.60000002f, 0.75f * a), r, (a * a) * 4.0f), r, a * (a * a));
  const float ix = numerator / std::fma(r, 4.0f, a * 3.0f);
  const float volume = (r * (r * std::fma(r, 1.33333337f, a + a))) * 3.14159274f;
  return {{ix, ix, 0.4f * (r * r)}, volume};
}

MassProperties cylinder_properties(float half_height, float radius, float r) {
  const float big_r = r + radius;
  const float h = r + half_height;
  const float ix = std::fma(h * h, 4.0f, (big_r * big_r) * 3.0f) * 0.0833333358f;
  const float volume = (big_r * (big_r * h)) * 6.28318548f;
  return {{ix, ix, 0.5f * (big_r * big_r)}, volume};
}

Matrix4 translation(const Vector4& position) {
  return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {position.x, position.y, position.z, 1}}}};
}

template <typename M>
auto& at(M& m, std::size_t i, std::size_t j) {
  auto& row = m.rows[i];
  return j == 0 ? row.x : j == 1 ? row.y : j == 2 ? row.z : row.w;
}

// T[i][j] with the last column fixed at (0, 0, 0, 1).
float placement_entry(const Matrix4& t, std::size_t i, std::size_t j) {
  if (j == 3) return i == 3 ? 1.0f : 0.0f;
  return at(t, i, j);
}

void check_index(uint32_t index) {
  if (index > 2)
    base::panic("index out of range: the index is " + std::to_string(index) +
                " but the length is 3");
}

}  // namespace

MassProperties rounded_box_mass_properties(const Vec3& h, float r) {
  const float m = (r * r) * 0.5f;
  const float ix = std::fma(rounded_face_sum(h.y, h.z, r), kThird, m);
  const float iy = std::fma(rounded_face_sum(h.z, h.x, r), kThird, m);
  const float iz = std::fma(rounded_face_sum(h.x, h.y, r), kThird, m);
  const float faces = std::fma(std::fma(h.x, h.y + h.z, h.y * h.z), 8.0f,
                               (r * ((std::fma(r, 0.666666687f, h.x) + h.y) + h.z)) * 6.28318548f);
  const float volume = std::fma(faces, r, (h.z * (h.x * h.y)) * 8.0f);
  return {{ix, iy, iz}, volume};
}

std::optional<PrimitiveMassProperties> primitive_mass_properties(const CollisionPrimitive& p) {
  const auto kind = formats::collision::collision_primitive_kind(p);
  if (!kind) return std::nullopt;
  const Matrix4 placement = assembly::primitive_rows(p);
  const float r = at_least(p.radius, kMinimumSize);
  switch (*kind) {
    case assembly::kPrimitiveSphere:
      return PrimitiveMassProperties{placement, sphere_properties(r)};
    case assembly::kPrimitiveCapsule: {
      const float a = size(p, 0);
      return PrimitiveMassProperties{placement, capsule_properties(a, at_least(r, kWidening * a))};
    }
    case assembly::kPrimitiveBox: {
      const Vec3 h = widen_box({size(p, 0), size(p, 1), size(p, 2)}, r);
      return PrimitiveMassProperties{placement, rounded_box_mass_properties(h, r)};
    }
    case assembly::kPrimitiveCylinder:
      return PrimitiveMassProperties{placement,
                                     cylinder_properties(size(p, 0), size(p, 1), p.radius)};
    default:
      return std::nullopt;
  }
}

VolumeCovariance covariance_from_principal_inertia(const PrincipalMoments& i, float mass) {
  VolumeCovariance c{};
  c.rows[0].x = (mass * ((i.iy + i.iz) - i.ix)) * 0.5f;
  c.rows[1].y = (mass * ((i.ix + i.iz) - i.iy)) * 0.5f;
  c.rows[2].z = (mass * ((i.ix + i.iy) - i.iz)) * 0.5f;
  c.rows[3].w = mass;
  return c;
}

VolumeCovariance transform_covariance(const VolumeCovariance& c, const Matrix4& t) {
  Matrix4 p{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      at(p, i, j) = std::fma(at(c, i, 3), placement_entry(t, 3, j),
                             std::fma(at(c, i, 2), placement_entry(t, 2, j),
                                      std::fma(at(c, i, 1), placement_entry(t, 1, j),
                                               at(c, i, 0) * placement_entry(t, 0, j))));
    }
  }
  VolumeCovariance r{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      at(r, i, j) = std::fma(placement_entry(t, 3, i), at(p, 3, j),
                             std::fma(placement_entry(t, 2, i), at(p, 2, j),
                                      std::fma(placement_entry(t, 1, i), at(p, 1, j),
                                               placement_entry(t, 0, i) * at(p, 0, j))));
    }
  }
  return r;
}

VolumeCovariance box_covariance_from_corners(const Vector4& lo, const Vector4& hi) {
  const Vec3 h =
      widen_box({(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f}, 0.0f);
  // The rounded box of radius 0: moments (hy^2 + hz^2)/3, ... and the volume
  // 8*hx*hy*hz.
  const MassProperties box = rounded_box_mass_properties(h, 0.0f);
  const float volume = (h.z * (h.x * h.y)) * 8.0f;
  const Vector4 centre{lo.x + h.x, lo.y + h.y, lo.z + h.z, 1.0f};
  return transform_covariance(covariance_from_principal_inertia(box.moments, volume),
                              translation(centre));
}

base::Result<std::optional<VolumeCovariance>, VolumeIntegralError> primitive_covariance(
    const CollisionPrimitive& p, uint32_t number) {
  if (const auto mass = primitive_mass_properties(p)) {
    const auto& props = mass->properties;
    return std::optional<VolumeCovariance>{transform_covariance(
        covariance_from_principal_inertia(props.moments, props.volume), mass->placement)};
  }
  const auto kind = formats::collision::collision_primitive_kind(p);
  if (kind == assembly::kPrimitiveNone) return std::optional<VolumeCovariance>{};
  if (kind == assembly::kPrimitiveTriangle) {
    const auto box = assembly::collision_primitive_bbox(p, std::nullopt, true);
    if (!box) base::panic("Triangle GetBBox always succeeds");
    return std::optional<VolumeCovariance>{box_covariance_from_corners(box->min, box->max)};
  }
  return base::Err(VolumeIntegralError{number, p.vtable_offset});
}

base::Result<CovarianceSum, VolumeIntegralError> sum_primitive_covariances(
    std::span<const CollisionPrimitive> primitives, const Matrix4& placement) {
  CovarianceSum sum{};
  for (std::size_t n = 0; n < primitives.size(); ++n) {
    auto covariance = primitive_covariance(primitives[n], static_cast<uint32_t>(n));
    if (!covariance) return base::Err(covariance.error());
    if (!*covariance) continue;
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = 0; j < 4; ++j) at(sum.covariance, i, j) += at(**covariance, i, j);
    }
    sum.contributed = true;
  }
  if (sum.contributed) sum.covariance = transform_covariance(sum.covariance, placement);
  return sum;
}

Matrix3 jacobi_rotate_rows(const Matrix3& m, uint32_t i, uint32_t k, float c, float s) {
  check_index(i);
  check_index(k);
  Matrix3 r = m;
  for (std::size_t j = 0; j < 3; ++j) {
    r[i][j] = c * m[i][j] - s * m[k][j];
    r[k][j] = std::fma(m[i][j], s, c * m[k][j]);
  }
  return r;
}

Matrix3 jacobi_rotate_columns(const Matrix3& m, uint32_t i, uint32_t k, float c, float s) {
  check_index(i);
  check_index(k);
  Matrix3 r = m;
  for (std::size_t j = 0; j < 3; ++j) {
    r[j][i] = c * m[j][i] - s * m[j][k];
    r[j][k] = std::fma(m[j][i], s, c * m[j][k]);
  }
  return r;
}

}  // namespace tarvo2::core::physics::solver::bodies
