#pragma once

// The convex shapes of the narrow phase and their support features. A shape
// is built from one processed collision primitive (sphere, capsule, triangle,
// box or cylinder), optionally placed by a rigid transform. Intervals and
// features describe the core shape only: a shape's margin (its radius) is
// added by whoever compares distances.
//
// Support features are taken along the separation axis n of a pair, which
// points from the first shape to the second: the first shape is queried
// along n (side true), the second along -n (side false). Face corners come
// out counter-clockwise about n, so every side normal points out of the face.

#include <array>
#include <cstdint>
#include <optional>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"

namespace tarvo2::core::physics::collision {

enum class NarrowPhaseShapeKind : uint8_t {
  Sphere = 0,
  Capsule = 1,
  Triangle = 2,
  Box = 3,
  Cylinder = 4,
  None = 255,
};

// Triangle bits of a primitive's flags word.
inline constexpr uint32_t kTriangleRecomputeNormal = 0x02;
inline constexpr uint32_t kTriangleOneSided = 0x10;
inline constexpr uint32_t kTriangleEdge0 = 0x20;  // V0-V1
inline constexpr uint32_t kTriangleEdge1 = 0x40;  // V1-V2
inline constexpr uint32_t kTriangleEdge2 = 0x80;  // V2-V0
inline constexpr uint32_t kTriangleAdjacency = 0x100;
inline constexpr uint32_t kTriangleVertex0 = 0x200;
inline constexpr uint32_t kTriangleVertex1 = 0x400;
inline constexpr uint32_t kTriangleVertex2 = 0x800;

struct NarrowPhaseShape {
  // Centre (sphere, capsule, box, cylinder) or the vertices V0, V1, V2.
  std::array<math::Vec3, 3> points{};
  // Triangle: face normal. Box: its axes. Cylinder: axis, local y, local x.
  std::array<math::Vec3, 3> face_normals{};
  // Triangle: unit(V2-V0), unit(V1-V2), unit(V0-V1). Box: its axes.
  // Capsule, cylinder: the axis.
  std::array<math::Vec3, 3> edge_directions{};
  // Triangle: the three edge lengths. Box: half extents. Capsule: half
  // height. Cylinder: half height, radius.
  std::array<float, 3> lengths{};
  float margin = 0.0f;
  // Triangle adjacency values of the edges V0-V1, V1-V2, V2-V0.
  std::array<float, 3> edge_values{};
  uint32_t flags = 0;
  uint8_t face_normal_count = 0;
  uint8_t edge_count = 0;
  NarrowPhaseShapeKind kind = NarrowPhaseShapeKind::None;
};

// Kind word of a feature: 0 vertex, 1 edge, n >= 2 a face of n corners.
enum ContactFeatureKind : uint32_t {
  kFeatureVertex = 0,
  kFeatureEdge = 1,
};

inline constexpr std::size_t kMaxFeatureCorners = 8;

struct FeatureCorner {
  math::Vec3 point{};
  math::Vec3 direction{};    // unit direction to the next corner
  math::Vec3 side_normal{};  // out of the face, or zero
  float length = 0.0f;       // of the edge to the next corner
};

// An edge is corner 0 alone (start, direction, length); a vertex is
// `vertex`. Unused slots stay zero.
struct ContactFeature {
  uint32_t kind = kFeatureVertex;
  std::array<FeatureCorner, kMaxFeatureCorners> corners{};
  math::Vec3 face_normal{};
  math::Vec3 vertex{};
  uint32_t reserved = 0;
};

struct SupportInterval {
  float min;
  float max;
};

// Never fails: primitives of kind 0, aggregates and unknown kinds give a
// shape of kind None whose other fields mean nothing.
NarrowPhaseShape narrow_phase_shape_from_primitive(const assembly::CollisionPrimitive& primitive,
                                                   const std::optional<math::Matrix4>& transform);

// The core shape projected on d (a unit vector for cylinders).
SupportInterval support_interval(const NarrowPhaseShape& shape, const math::Vec3& d);

// Spheres and capsules only.
std::optional<ContactFeature> support_feature_round(const NarrowPhaseShape& shape,
                                                    const math::Vec3& d);
std::optional<ContactFeature> support_feature_box(const NarrowPhaseShape& shape, bool side,
                                                  const math::Vec3& d);
std::optional<ContactFeature> support_feature_triangle(const NarrowPhaseShape& shape, bool side,
                                                       const math::Vec3& d);
std::optional<ContactFeature> support_feature_cylinder(const NarrowPhaseShape& shape, bool side,
                                                       const math::Vec3& d);
// The triangle's face when it lies within about 18 degrees of d.
std::optional<ContactFeature> triangle_face_feature(const NarrowPhaseShape& shape, bool side,
                                                    const math::Vec3& d);

// The feature a pair's contact generation takes from a shape of any kind.
std::optional<ContactFeature> support_feature(const NarrowPhaseShape& shape, bool side,
                                              const math::Vec3& d);

}  // namespace tarvo2::core::physics::collision
