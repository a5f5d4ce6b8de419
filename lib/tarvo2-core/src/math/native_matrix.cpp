#include "lib/tarvo2-core/src/math/native_matrix.hpp"

#include <bit>
#include <cmath>

namespace tarvo2::core::math {
namespace {

using Rows = std::array<std::array<float, 4>, 4>;

[[gnu::always_inline]] inline Rows rows_of(const Matrix4& m) { return std::bit_cast<Rows>(m); }

// (x, y, z, w) of a NativeVector with an absent w counted as 0.
[[gnu::always_inline]] inline std::array<float, 4> lanes_of(const NativeVector& v) {
  return {v.x, v.y, v.z, v.w_present != 0 ? v.w : 0.0f};
}

[[gnu::always_inline]] inline NativeVector native_row(uint32_t w_present, const std::array<float, 4>& lanes) {
  return {w_present, lanes[3], lanes[0], lanes[1], lanes[2]};
}

// fma(x, x', fma(y, y', z*z')) over x, y, z.
[[gnu::always_inline]] inline float fused_dot3(const Vector4& a, const Vector4& b) {
  return std::fma(a.x, b.x, std::fma(a.y, b.y, a.z * b.z));
}

// All four lanes times the refined reciprocal square root of the fused
// squared length of (x, y, z).
[[gnu::always_inline]] inline Vector4 fused_normalize(const Vector4& v) { return vec4_scale(v, refined_rsqrt(fused_dot3(v, v))); }

[[gnu::always_inline]] inline NativeMatrix matrix_mul(const NativeMatrix& a,
                                                     const NativeMatrix& b) {
  const std::array<float, 4> a0 = lanes_of(a.rows[0]);
  const std::array<float, 4> a1 = lanes_of(a.rows[1]);
  const std::array<float, 4> a2 = lanes_of(a.rows[2]);
  const std::array<float, 4> a3 = lanes_of(a.rows[3]);
  const uint32_t axes_w = a.rows[0].w_present & a.rows[1].w_present & a.rows[2].w_present;

  NativeMatrix out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const NativeVector& r = b.rows[i];
    std::array<float, 4> t{};
    for (std::size_t j = 0; j < 4; ++j) {
      float v = r.x * a0[j];
      v = std::fma(r.y, a1[j], v);
      t[j] = std::fma(r.z, a2[j], v);
    }
    out.rows[i] = native_row(axes_w, t);
  }
  const NativeVector& p = b.rows[3];
  std::array<float, 4> t{};
  for (std::size_t j = 0; j < 4; ++j) {
    float v = std::fma(p.x, a0[j], a3[j]);
    v = std::fma(p.y, a1[j], v);
    t[j] = std::fma(p.z, a2[j], v);
  }
  out.rows[3] = native_row(axes_w & a.rows[3].w_present, t);
  return out;
}

}  // namespace

Matrix4 native_matrix_to_mat4(const NativeMatrix& m) {
  Matrix4 out{};
  for (std::size_t i = 0; i < 4; ++i) out.rows[i] = native_vector_to_vec4(m.rows[i]);
  return out;
}

NativeMatrix native_matrix_from_mat4(const Matrix4& m) {
  NativeMatrix out{};
  for (std::size_t i = 0; i < 4; ++i) out.rows[i] = native_vector_from_vec4(m.rows[i]);
  return out;
}

bool native_matrix_has_nan(const NativeMatrix& m) {
  for (const NativeVector& row : m.rows) {
    if (std::isnan(row.x) || std::isnan(row.y) || std::isnan(row.z)) return true;
  }
  return false;
}

TARVO2_MATH_FMA_CLONES NativeMatrix native_matrix_mul(const NativeMatrix& a, const NativeMatrix& b) {
  return matrix_mul(a, b);
}

TARVO2_MATH_FMA_CLONES void native_matrix_mul_batch(const NativeMatrix* a, const NativeMatrix* b,
                                                    NativeMatrix* results, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) results[i] = matrix_mul(a[i], b[i]);
}

NativeMatrix native_matrix_inverse_rigid(const NativeMatrix& m) {
  const NativeVector& r0 = m.rows[0];
  const NativeVector& r1 = m.rows[1];
  const NativeVector& r2 = m.rows[2];
  const float nx = 0.0f - m.rows[3].x;
  const float ny = 0.0f - m.rows[3].y;
  const float nz = 0.0f - m.rows[3].z;
  const auto rotated = [&](const NativeVector& axis) {
    return std::fma(nx, axis.x, std::fma(ny, axis.y, nz * axis.z));
  };
  NativeMatrix out{};
  out.rows[0] = {1, 0.0f, r0.x, r1.x, r2.x};
  out.rows[1] = {1, 0.0f, r0.y, r1.y, r2.y};
  out.rows[2] = {1, 0.0f, r0.z, r1.z, r2.z};
  out.rows[3] = {1, std::fma(nx, 0.0f, std::fma(0.0f, ny, nz * 0.0f)), rotated(r0), rotated(r1),
                 rotated(r2)};
  return out;
}

Matrix4 quat_to_matrix3(const Quaternion& q, const Vec3& p) {
  constexpr float kSqrt2 = 1.41421354f;
  const float x = kSqrt2 * q.x;
  const float y = kSqrt2 * q.y;
  const float z = kSqrt2 * q.z;
  const float w = kSqrt2 * q.w;
  const float xx = std::fma(x, x, -0.5f);
  const float yy = std::fma(y, y, -0.5f);
  const float nz = -std::fma(z, z, -0.5f);
  const float xy = x * y;
  const float xz = x * z;
  const float xw = x * w;
  const float yz = y * z;
  const float yw = y * w;
  const float zw = z * w;
  Matrix4 out{};
  out.rows[0] = {nz - yy, xy + zw, xz - yw, 0.0f};
  out.rows[1] = {xy - zw, nz - xx, yz + xw, 0.0f};
  out.rows[2] = {yw + xz, yz - xw, (-yy) - xx, 0.0f};
  out.rows[3] = {p.x, p.y, p.z, 1.0f};
  return out;
}

TARVO2_MATH_FMA_CLONES Quaternion quat_from_rotation_matrix(const Matrix4& m) {
  const Vector4& r0 = m.rows[0];
  const Vector4& r1 = m.rows[1];
  const Vector4& r2 = m.rows[2];
  const float m00 = r0.x;
  const float m11 = r1.y;
  const float m22 = r2.z;
  if ((m00 + m11) + m22 > 0.0f) {
    const float t = (1.0f + m22) + (m00 + m11);
    const float e = refined_rsqrt(t);
    const float h = e * 0.5f;
    return {(r1.z - r2.y) * h, (r2.x - r0.z) * h, (r0.y - r1.x) * h, (t * e) * 0.5f};
  }
  if (m00 > m11 && m00 > m22) {
    const float t = (m00 - m11) + (1.0f - m22);
    const float e = refined_rsqrt(t);
    const float h = e * 0.5f;
    return {(t * e) * 0.5f, (r0.y + r1.x) * h, (r2.x + r0.z) * h, (r1.z - r2.y) * h};
  }
  if (m11 > m22) {
    const float t = (m11 - m00) + (1.0f - m22);
    const float e = refined_rsqrt(t);
    const float h = e * 0.5f;
    return {(r0.y + r1.x) * h, (t * e) * 0.5f, (r2.y + r1.z) * h, (r2.x - r0.z) * h};
  }
  const float t = (1.0f + m22) + ((-m11) - m00);
  const float e = refined_rsqrt(t);
  const float h = e * 0.5f;
  return {(r2.x + r0.z) * h, (r2.y + r1.z) * h, (t * e) * 0.5f, (r0.y - r1.x) * h};
}

TARVO2_MATH_FMA_CLONES Matrix4 orthonormalize_rotation(const Matrix4& m) {
  std::array<float, 3> s{};
  std::array<float, 3> e{};
  std::array<Vector4, 3> u{};
  for (std::size_t i = 0; i < 3; ++i) {
    s[i] = fused_dot3(m.rows[i], m.rows[i]);
    e[i] = refined_rsqrt(s[i]);
    u[i] = vec4_scale(m.rows[i], e[i]);
  }
  const auto unusable = [&](std::size_t i) { return s[i] == 0.0f || !(s[i] * e[i] > 0.0f); };

  struct Triple {
    std::size_t a, b, c;
  };
  constexpr Triple k120{1, 2, 0};
  constexpr Triple k201{2, 0, 1};
  constexpr Triple k012{0, 1, 2};
  Triple order = k012;
  if (unusable(0)) {
    order = k120;
  } else if (unusable(1)) {
    order = k201;
  } else if (unusable(2)) {
    order = k012;
  } else {
    // Rebuild the row left out of the pair closest to orthogonal.
    const float d01 = std::fabs(fused_dot3(u[0], u[1]));
    const float d02 = std::fabs(fused_dot3(u[0], u[2]));
    const float d12 = std::fabs(fused_dot3(u[1], u[2]));
    if (d02 > d12) {
      order = d01 > d12 ? k120 : k012;
    } else {
      order = d01 > d02 ? k201 : k012;
    }
  }

  const Vector4 row_c = fused_normalize(native_cross3(u[order.a], u[order.b]));
  const Vector4 row_b = fused_normalize(native_cross3(row_c, u[order.a]));
  Matrix4 out = m;
  out.rows[order.a] = u[order.a];
  out.rows[order.b] = row_b;
  out.rows[order.c] = row_c;
  return out;
}

std::array<Vector4, 3> scale_rows_by_refined_rsqrt(const std::array<float, 3>& squared_lengths,
                                                   const std::array<float, 3>& estimates,
                                                   const std::array<Vector4, 3>& rows) {
  std::array<Vector4, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = vec4_scale(rows[i], native_rsqrt_refined(squared_lengths[i], estimates[i]));
  }
  return out;
}

RotatedInertia rotate_principal_inertia(const Matrix4& r, const Vec3& d, float scalar) {
  const Rows m = rows_of(r);
  const auto diagonal = [&](std::size_t c) {
    return std::fma(m[2][c], d.z * m[2][c],
                    std::fma(m[0][c], m[0][c] * d.x, m[1][c] * (m[1][c] * d.y)));
  };
  const float i01 = std::fma(m[2][0], m[2][1] * d.z,
                             std::fma(m[0][0], m[0][1] * d.x, m[1][0] * (m[1][1] * d.y)));
  const float i02 = std::fma(m[2][2] * d.z, m[2][0],
                             std::fma(m[0][2] * d.x, m[0][0], (m[1][2] * d.y) * m[1][0]));
  const float i12 = std::fma(m[2][1], m[2][2] * d.z,
                             std::fma(m[0][1], m[0][2] * d.x, (m[1][2] * d.y) * m[1][1]));
  return {diagonal(0), i01, i02, diagonal(2), diagonal(1), i12, scalar};
}

Matrix4 invert_matrix4(const Matrix4& matrix) {
  const Rows m = rows_of(matrix);
  // 2x2 minor of rows (p, q) and columns (c1, c2), one fused step.
  const auto minor = [&](std::size_t p, std::size_t q, std::size_t c1, std::size_t c2) {
    return std::fma(m[p][c1], m[q][c2], -(m[p][c2] * m[q][c1]));
  };
  // Unsigned cofactor of (i, j): the 3x3 determinant without row i and column
  // j, expanded along one remaining row over the 2x2 minors of the other two.
  const auto cofactor = [&](std::size_t i, std::size_t j) {
    std::array<std::size_t, 3> c{};
    for (std::size_t k = 0, n = 0; k < 4; ++k) {
      if (k != j) c[n++] = k;
    }
    // Rows 0 and 1 expand along their first remaining row over rows 2 and 3;
    // rows 2 and 3 along their last remaining row over rows 0 and 1.
    std::size_t e = 0, p = 2, q = 3;
    if (i == 0) e = 1;
    if (i >= 2) {
      e = i == 2 ? 3 : 2;
      p = 0;
      q = 1;
    }
    return std::fma(m[e][c[0]], minor(p, q, c[1], c[2]),
                    std::fma(-m[e][c[1]], minor(p, q, c[0], c[2]),
                             m[e][c[2]] * minor(p, q, c[0], c[1])));
  };

  Rows cof{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) cof[i][j] = cofactor(i, j);
  }
  const float det =
      ((m[0][0] * cof[0][0] - m[0][1] * cof[0][1]) + m[0][2] * cof[0][2]) - m[0][3] * cof[0][3];
  float r = 1.0f / det;
  r = std::fma(-std::fma(det, r, -1.0f), r, r);
  r = std::fma(-std::fma(det, r, -1.0f), r, r);

  Rows out{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      const float signed_cofactor = ((i + j) % 2 == 0) ? cof[j][i] : -cof[j][i];
      // Adding +0 keeps every value but gives zero elements a positive sign,
      // whatever the signs of the zero terms of their cofactor.
      out[i][j] = r * signed_cofactor + 0.0f;
    }
  }
  return std::bit_cast<Matrix4>(out);
}

bool matrix4_is_finite(const Matrix4& matrix) {
  for (const auto& row : rows_of(matrix)) {
    for (const float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

HeadingFrame build_heading_frame(const SkaterForceSource& source) {
  const NativeVector& h = source.heading;
  HeadingFrame frame{};
  frame.flag = source.flag & 1u;
  // Adding +0 turns a -0 into +0 and leaves every other value unchanged.
  frame.scalar = source.scalar + 0.0f;
  frame.pair = {source.pair[0] + 0.0f, source.pair[1] + 0.1f};
  frame.last_scalar = source.last_scalar + 0.0f;

  const float c = std::fma(h.x, h.x, h.z * h.z);
  const float length = native_sqrt_refined(c, native_reciprocal_sqrt(c));
  if (!(length > 0.001f)) {
    frame.side = {1, 0.0f, 1.0f, 0.0f, 0.0f};
    frame.up = {1, 0.0f, 0.0f, 1.0f, 0.0f};
    frame.forward = {1, 0.0f, 0.0f, 0.0f, 1.0f};
    return frame;
  }

  const float k = refined_reciprocal(length);
  const Vector4 flat{k * h.x, k * 0.0f, h.z * k, k * h.w};
  const Vector4 forward = fused_normalize(flat);

  const float hy = std::fma(forward.x, 0.0f, forward.y + forward.z * 0.0f);
  const Vector4 up = fused_normalize({0.0f - hy * forward.x, 1.0f - hy * forward.y,
                                      0.0f - hy * forward.z, 0.0f - hy * forward.w});

  const Vector4 p = native_cross3({0.0f, 1.0f, 0.0f, 0.0f}, flat);
  const float g = std::fma(forward.x, p.x, std::fma(forward.y, p.y, p.z * forward.z));
  const float mu = std::fma(up.x, p.x, std::fma(up.y, p.y, p.z * up.z));
  const auto side_lane = [&](float pl, float fl, float ul) { return (pl - g * fl) - mu * ul; };
  const Vector4 side = fused_normalize({side_lane(p.x, forward.x, up.x),
                                        side_lane(p.y, forward.y, up.y),
                                        side_lane(p.z, forward.z, up.z),
                                        side_lane(p.w, forward.w, up.w)});

  frame.side = native_vector_from_vec4(side);
  frame.up = native_vector_from_vec4(up);
  frame.forward = native_vector_from_vec4(forward);
  frame.side.w_present = frame.up.w_present = frame.forward.w_present = h.w_present;
  return frame;
}

}  // namespace tarvo2::core::math
