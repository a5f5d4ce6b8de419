#pragma once

// The projection interval of a narrow-phase shape, inline so that the
// separating-axis loop, which takes two per candidate, pays no call. That
// loop flushes each shape and each candidate once up front: flushing is
// idempotent, so its dot products then need to flush only their sums and
// still give the console results bit for bit.

#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision::np {

inline Vec3 flushed(const Vec3& v) { return {flush(v.x), flush(v.y), flush(v.z)}; }

// The shape with every vector the intervals read flushed.
inline NarrowPhaseShape flushed(const NarrowPhaseShape& s) {
  NarrowPhaseShape f = s;
  for (std::size_t i = 0; i < 3; ++i) {
    f.points[i] = flushed(s.points[i]);
    f.face_normals[i] = flushed(s.face_normals[i]);
    f.edge_directions[i] = flushed(s.edge_directions[i]);
  }
  return f;
}

// The console dot product of two already flushed vectors.
inline float dot_of_flushed(const Vec3& a, const Vec3& b) {
  return flush((a.x * b.x + a.y * b.y) + a.z * b.z);
}

template <bool kFlushed>
inline SupportInterval interval_of(const NarrowPhaseShape& s, const Vec3& d) {
  const auto dot = [](const Vec3& a, const Vec3& b) {
    if constexpr (kFlushed) {
      return dot_of_flushed(a, b);
    } else {
      return np::dot(a, b);
    }
  };
  const float c = dot(s.points[0], d);
  switch (s.kind) {
    case NarrowPhaseShapeKind::Sphere:
      return {c, c};
    case NarrowPhaseShapeKind::Capsule: {
      const float r = std::fabs(dot(s.edge_directions[0], d)) * s.lengths[0];
      return {c - r, c + r};
    }
    case NarrowPhaseShapeKind::Triangle: {
      // fmin/fmax drop a NaN operand, so a NaN projection is ignored.
      const float p1 = dot(s.points[1], d);
      const float p2 = dot(s.points[2], d);
      return {std::fmin(std::fmin(c, p1), p2), std::fmax(std::fmax(c, p1), p2)};
    }
    case NarrowPhaseShapeKind::Box: {
      const float r = (std::fabs(dot(s.face_normals[0], d)) * s.lengths[0] +
                       std::fabs(dot(s.face_normals[1], d)) * s.lengths[1]) +
                      std::fabs(dot(s.face_normals[2], d)) * s.lengths[2];
      return {c - r, c + r};
    }
    case NarrowPhaseShapeKind::Cylinder: {
      const float k = dot(s.face_normals[0], d);
      const float r =
          std::fabs(k) * s.lengths[0] + std::sqrt(std::fabs(1.0f - k * k)) * s.lengths[1];
      return {c - r, c + r};
    }
    default:
      return {c, c};
  }
}

inline SupportInterval interval(const NarrowPhaseShape& s, const Vec3& d) {
  return interval_of<false>(s, d);
}

}  // namespace tarvo2::core::physics::collision::np
