#pragma once

// Mass properties of bodies described as lists of collision primitives: each
// primitive's per-unit-mass principal moments and volume, and the volume
// covariance (second moments, first moments and volume of the occupied space
// as one 4x4 matrix) from which callers derive mass, centre and inertia. Also
// the Jacobi rotation steps of the skeleton's principal-axis solver.
//
// Degenerate shapes are widened before any formula: radii to at least 1e-7,
// a capsule's radius to 5 percent of its half length, a box's half extents
// to 5 percent of its largest rounded extent. So no shape yields a zero
// volume from a zero size.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"

namespace tarvo2::core::physics::solver::bodies {

using assembly::CollisionPrimitive;

// Row-vector 4x4: upper-left 3x3 the second moments, row 3 and column 3 the
// first moments, (3, 3) the volume.
using VolumeCovariance = math::Matrix4;

struct PrincipalMoments {
  float ix;
  float iy;
  float iz;
};

struct MassProperties {
  PrincipalMoments moments;  // per unit mass, about the shape's own axes
  float volume;
};

struct PrimitiveMassProperties {
  math::Matrix4 placement;
  MassProperties properties;
};

// A primitive kind with no volume formula: its number in the caller's list
// (or the number the caller gave) and its stored kind code.
struct VolumeIntegralError {
  uint32_t index;
  uint32_t kind;
  bool operator==(const VolumeIntegralError&) const = default;
};

struct CovarianceSum {
  VolumeCovariance covariance;
  bool contributed;
};

// None for triangles, aggregates, kind 0 and unknown kinds.
std::optional<PrimitiveMassProperties> primitive_mass_properties(const CollisionPrimitive& p);

// The rounded box formula on half extents and radius as given (no widening).
MassProperties rounded_box_mass_properties(const math::Vec3& half_extents, float radius);

// Diagonal: m*((Iy + Iz) - Ix)*0.5, ... and m in the corner.
VolumeCovariance covariance_from_principal_inertia(const PrincipalMoments& moments, float mass);

// T^T * C * T, with T's last column taken as (0, 0, 0, 1) whatever it holds.
VolumeCovariance transform_covariance(const VolumeCovariance& c, const math::Matrix4& t);

// The solid axis-aligned box between the corners (widened as a box of
// radius 0).
VolumeCovariance box_covariance_from_corners(const math::Vector4& lo, const math::Vector4& hi);

// The primitive's covariance in its parent's frame; none for kind 0; a
// triangle counts as its rounded bounding box.
base::Result<std::optional<VolumeCovariance>, VolumeIntegralError> primitive_covariance(
    const CollisionPrimitive& p, uint32_t number);

// The covariances of the list summed and moved by `placement` (left alone
// when nothing contributed). Fails at the first aggregate or unknown kind.
base::Result<CovarianceSum, VolumeIntegralError> sum_primitive_covariances(
    std::span<const CollisionPrimitive> primitives, const math::Matrix4& placement);

using Matrix3 = std::array<std::array<float, 3>, 3>;

// Rows (or columns) i and k turned by (c, s): i' = c*i - s*k and
// k' = fma(i, s, c*k). An index above 2 is a programming error.
Matrix3 jacobi_rotate_rows(const Matrix3& m, uint32_t i, uint32_t k, float c, float s);
Matrix3 jacobi_rotate_columns(const Matrix3& m, uint32_t i, uint32_t k, float c, float s);

}  // namespace tarvo2::core::physics::solver::bodies
