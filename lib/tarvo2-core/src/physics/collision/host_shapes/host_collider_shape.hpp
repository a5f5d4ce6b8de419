#pragma once

// The sequel mode's host primitives as collision-geometry library shapes
// with a rigid pose. The library's objects stay behind HostShape.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::physics::collision::host_shapes {

using Float3 = std::array<float, 3>;

enum class HostShapeKind : uint8_t {
  kSphere = 0,
  kCapsule = 1,
  kTriangle = 2,
  kBox = 3,
  kCylinder = 4,
  kNone = 255,
};

// The world-space convex shape built from a host primitive and its
// placement: the fields the conversion reads.
struct HostShapeGeometry {
  HostShapeKind kind;
  Float3 centre;
  std::array<Float3, 3> axes;      // box axes
  Float3 half_extents;             // box
  float half_height;               // capsule, cylinder
  float radius;                    // cylinder
  float margin;                    // rounding of every shape but the triangle
  std::array<Float3, 3> vertices;  // triangle
  Float3 edge_direction;           // capsule and cylinder axis, not yet unit
};

class HostShape {
 public:
  ~HostShape();
  HostShape(const HostShape&) = delete;
  HostShape& operator=(const HostShape&) = delete;
  // The library's farthest point of the shape, margin included, along
  // `direction` in the shape's own frame.
  Float3 support(const Float3& direction) const;

 private:
  struct Library;
  friend struct HostShapeFactory;
  explicit HostShape(std::unique_ptr<Library> library);
  std::unique_ptr<Library> library_;
};

struct HostColliderShape {
  std::shared_ptr<const HostShape> shape;
  std::array<float, 4> rotation;  // unit quaternion x, y, z, w
  Float3 translation;
  uint32_t reserved;  // always 0
  float collider_value;
};

base::Result<HostColliderShape, std::string> host_primitive_shape(const HostShapeGeometry& geometry,
                                                                  float collider_value);

// The rotation taking unit `from` to unit `to` along the shorter arc; a half
// turn about an axis perpendicular to `from` when they are opposite.
std::array<float, 4> shortest_arc_rotation(const Float3& from, const Float3& to);

}  // namespace tarvo2::core::physics::collision::host_shapes
