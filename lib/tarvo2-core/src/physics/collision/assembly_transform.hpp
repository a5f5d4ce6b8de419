#pragma once

// Affine transform routines shared by the collision queries, assemblies, the
// board, the skeleton and the living world: products of placements, a part's
// world transform from its body and fixed offset and back, and the world box
// of a transformed local box. Transforms act on row vectors (rows: x axis,
// y axis, z axis, position); those written here have the fourth column
// (0, 0, 0, 1).

#include <cstdint>
#include <optional>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"

namespace tarvo2::core::physics::collision {

// Applies `inner`, then `outer`.
math::Matrix4 concat_transforms(const math::Matrix4& outer, const math::Matrix4& inner);

// The offset placed by the body; the body alone without an offset; the
// default when there is no body (the offset is then ignored).
math::Matrix4 part_world_transform(const math::Matrix4& fallback,
                                   const std::optional<math::Matrix4>& body,
                                   const std::optional<math::Matrix4>& offset);

// Undoes part_world_transform for a rigid offset: the block (all four lanes
// of each row) multiplied from the left by the offset's inverse.
math::Matrix4 body_transform_from_part(const math::Matrix4& block,
                                       const std::optional<math::Matrix4>& offset);

struct Box3 {
  math::Vec3 min;
  math::Vec3 max;
};

// The box of centre c and half extents h under the transform: the placed
// centre, and on each axis the sum of the rows' absolute components times
// the half extents.
Box3 transform_box_centre(const math::Vec3& c, const math::Vec3& h, const math::Matrix4& t);
// The same for a box given by its corners. A box with min above max keeps
// its negative half extents and comes out inverted.
Box3 transform_local_bounds(const math::Vec3& min, const math::Vec3& max, const math::Matrix4& t);

// The console dot product of the first three lanes as a plain value.
inline float native_dot3_value(const math::Vector4& a, const math::Vector4& b) {
  return math::native_dot3(a, b);
}

// A known pose written back in mode 4 with the flag set uses mode 1.
inline std::uint32_t select_pose_mode(std::uint32_t mode, bool flag) {
  return mode == 4 && flag ? 1u : mode;
}

}  // namespace tarvo2::core::physics::collision
