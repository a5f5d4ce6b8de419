#pragma once

// A point expressed in a collision shape's three local axes: a 3 by 3 matrix
// of rows times a vector, summed left to right from negative zero with every
// product rounded on its own (no fused multiply-add), as the console did.

#include <array>

namespace tarvo2::formats::collision {

using RowMatrix3 = std::array<std::array<float, 3>, 3>;
using Vec3f = std::array<float, 3>;

Vec3f mat3_mul_vec3(const RowMatrix3& m, const Vec3f& v);

}  // namespace tarvo2::formats::collision