#pragma once

// The projection interval of a narrow-phase shape. Every kind projects at
// most four fixed vectors of the shape (centre or vertices, and axes) and
// combines the four dot products by kind.
//
// The separating-axis loop takes two intervals per candidate, so it uses a
// projector: the shape's four vectors flushed once and laid out by lane, so
// that the four dot products of a candidate run side by side. Flushing is
// idempotent, so a dot product of flushed vectors needs to flush only its
// sum and still gives the console result bit for bit.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision::np {

// The vectors whose projections make a shape's interval, unused ones zero.
inline std::array<Vec3, 4> projected_vectors(const NarrowPhaseShape& s) {
  switch (s.kind) {
    case NarrowPhaseShapeKind::Capsule:
      return {s.points[0], s.edge_directions[0], Vec3{}, Vec3{}};
    case NarrowPhaseShapeKind::Triangle:
      return {s.points[0], s.points[1], s.points[2], Vec3{}};
    case NarrowPhaseShapeKind::Box:
      return {s.points[0], s.face_normals[0], s.face_normals[1], s.face_normals[2]};
    case NarrowPhaseShapeKind::Cylinder:
      return {s.points[0], s.face_normals[0], Vec3{}, Vec3{}};
    default:
      return {s.points[0], Vec3{}, Vec3{}, Vec3{}};
  }
}

// The smaller (larger) of two values, the other one when either is NaN; of
// two equal values the first.
inline float min_skipping_nan(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max_skipping_nan(float a, float b) { return (b > a || a != a) ? b : a; }

// The interval from the projections q of projected_vectors.
inline SupportInterval combine_projections(NarrowPhaseShapeKind kind,
                                           const std::array<float, 3>& lengths,
                                           const std::array<float, 4>& q) {
  const float c = q[0];
  switch (kind) {
    case NarrowPhaseShapeKind::Capsule: {
      const float r = std::fabs(q[1]) * lengths[0];
      return {c - r, c + r};
    }
    case NarrowPhaseShapeKind::Triangle:
      return {min_skipping_nan(min_skipping_nan(c, q[1]), q[2]),
              max_skipping_nan(max_skipping_nan(c, q[1]), q[2])};
    case NarrowPhaseShapeKind::Box: {
      const float r = (std::fabs(q[1]) * lengths[0] + std::fabs(q[2]) * lengths[1]) +
                      std::fabs(q[3]) * lengths[2];
      return {c - r, c + r};
    }
    case NarrowPhaseShapeKind::Cylinder: {
      const float k = q[1];
      const float r = std::fabs(k) * lengths[0] + std::sqrt(std::fabs(1.0f - k * k)) * lengths[1];
      return {c - r, c + r};
    }
    default:
      return {c, c};
  }
}

inline SupportInterval interval(const NarrowPhaseShape& s, const Vec3& d) {
  const std::array<Vec3, 4> v = projected_vectors(s);
  return combine_projections(s.kind, s.lengths,
                             {dot(v[0], d), dot(v[1], d), dot(v[2], d), dot(v[3], d)});
}

inline Vec3 flushed(const Vec3& v) { return {flush(v.x), flush(v.y), flush(v.z)}; }

class Projector {
 public:
  explicit Projector(const NarrowPhaseShape& s) : kind_(s.kind), lengths_(s.lengths) {
    const std::array<Vec3, 4> v = projected_vectors(s);
    for (int k = 0; k < 4; ++k) {
      const auto i = static_cast<std::size_t>(k);
      x_[k] = flush(v[i].x);
      y_[k] = flush(v[i].y);
      z_[k] = flush(v[i].z);
    }
  }

  // n must be flushed already.
  SupportInterval interval(const Vec3& n) const {
    // Lane-wise products and sums round exactly as the scalar ones do.
    const Lanes sum = (x_ * n.x + y_ * n.y) + z_ * n.z;
    // A denormal (or zero) sum keeps only its sign bit.
    const Bits bits = std::bit_cast<Bits>(sum);
    const Bits small = (bits & 0x7f800000) == 0;
    const Bits flushed_bits = bits & (~small | static_cast<int32_t>(0x80000000u));
    const Lanes q = std::bit_cast<Lanes>(flushed_bits);
    return combine_projections(kind_, lengths_, {q[0], q[1], q[2], q[3]});
  }

 private:
  using Lanes = float __attribute__((vector_size(16)));
  using Bits = int32_t __attribute__((vector_size(16)));
  Lanes x_{};
  Lanes y_{};
  Lanes z_{};
  NarrowPhaseShapeKind kind_;
  std::array<float, 3> lengths_;
};

}  // namespace tarvo2::core::physics::collision::np
