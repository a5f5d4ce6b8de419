#pragma once

// The projection interval of a narrow-phase shape, inline so that the
// separating-axis loop, which takes two per candidate, pays no call.

#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision::np {

inline SupportInterval interval(const NarrowPhaseShape& s, const Vec3& d) {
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

}  // namespace tarvo2::core::physics::collision::np
