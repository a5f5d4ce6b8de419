#pragma once

// NativeMatrix, the transform of the ported console code, and the rotation
// operations of the rigid-body pool and the skeleton. Transforms act on row
// vectors: rows 0 to 2 are the images of the x, y and z axes, row 3 is the
// position, and a point p maps to p.x*row0 + p.y*row1 + p.z*row2 + row3.

#include <array>
#include <cstddef>
#include <cstdint>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::math {

struct NativeMatrix {
  std::array<NativeVector, 4> rows;
};

struct Matrix4 {
  std::array<Vector4, 4> rows;
};

// A quaternion (x, y, z, w) with w the scalar part.
using Quaternion = Vector4;

Matrix4 native_matrix_to_mat4(const NativeMatrix& m);
NativeMatrix native_matrix_from_mat4(const Matrix4& m);

// True when any x, y or z of the four rows is NaN (w is not tested).
bool native_matrix_has_nan(const NativeMatrix& m);

// The transform that applies b first and then a.
NativeMatrix native_matrix_mul(const NativeMatrix& a, const NativeMatrix& b);

// The same product over n pairs (results[i] = a[i] * b[i]), the batch form of
// the body and bone updates.
void native_matrix_mul_batch(const NativeMatrix* a, const NativeMatrix* b, NativeMatrix* results,
                             std::size_t n);

// Inverse of a rigid transform: transposed rotation, negated rotated
// position. The rotation rows are assumed orthonormal.
NativeMatrix native_matrix_inverse_rigid(const NativeMatrix& m);

// The rotation of q (not normalised first) with position p.
Matrix4 quat_to_matrix3(const Quaternion& q, const Vec3& p);

// The quaternion of the rotation part; its sign is not normalised.
Quaternion quat_from_rotation_matrix(const Matrix4& m);

// An orthonormal rotation part built from the pair of rows closest to
// orthogonal; the position row is unchanged. Parallel or zero kept rows come
// out as NaN (there is no guard).
Matrix4 orthonormalize_rotation(const Matrix4& m);

// Each row scaled by the refined reciprocal square root of its squared length
// from the given estimate.
std::array<Vector4, 3> scale_rows_by_refined_rsqrt(const std::array<float, 3>& squared_lengths,
                                                   const std::array<float, 3>& estimates,
                                                   const std::array<Vector4, 3>& rows);

// R^T D R: xx, xy, xz, then zz, yy, yz (zz before yy), then the scalar, in the
// order the rigid-body pool stores them.
struct RotatedInertia {
  float xx;
  float xy;
  float xz;
  float zz;
  float yy;
  float yz;
  float scalar;
};

RotatedInertia rotate_principal_inertia(const Matrix4& r, const Vec3& moments, float scalar);

// Adjugate inverse over the refined reciprocal determinant. It never fails:
// a singular matrix gives infinite or NaN elements, which callers that need a
// usable inverse test with matrix4_is_finite.
Matrix4 invert_matrix4(const Matrix4& m);

bool matrix4_is_finite(const Matrix4& m);

struct SkaterForceSource {
  NativeVector heading;
  uint32_t flag;
  float scalar;
  FloatPair pair;
  float last_scalar;
};

struct HeadingFrame {
  NativeVector side;
  NativeVector up;
  NativeVector forward;
  uint32_t flag;
  float scalar;
  FloatPair pair;
  float last_scalar;
};

// The orthonormal frame whose forward row is the heading laid flat; the
// identity rows when the flat heading is not longer than 0.001.
HeadingFrame build_heading_frame(const SkaterForceSource& source);

}  // namespace tarvo2::core::math
