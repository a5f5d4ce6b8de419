#include "lib/tarvo2-formats/src/collision/row_matrix.hpp"

namespace tarvo2::formats::collision {

Vec3f mat3_mul_vec3(const RowMatrix3& m, const Vec3f& v) {
  Vec3f out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Starting from -0 keeps a sum of negative zeros negative.
    float s = -0.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      const float product = m[i][k] * v[k];
      s = s + product;
    }
    out[i] = s;
  }
  return out;
}

}  // namespace tarvo2::formats::collision