#pragma once

// The arrow drawn for a chasing security guard: above the guard when the
// guard is on screen, otherwise on an ellipse around the screen centre
// pointing towards the guard. Screen coordinates are those of a 1280 x 720
// virtual screen with y growing downward. Unlike the physics code this uses
// the C runtime's single-precision acos, sin and cos.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::assembly {

struct ChaseArrowProjection {
  float offset_x;  // target x minus viewer x
  float offset_y;  // (target y + 0.72) minus viewer y
  float dz;        // target z minus viewer z
  float scale;     // 1 up close, falling to 0.4 at 50 units
  float screen_x;
  float screen_y;
  bool on_screen;
};

struct ChaseArrowCorner {
  float x;
  float y;
  float u;
  float v;
};

struct ChaseArrowSprite {
  std::string_view texture;
  std::array<ChaseArrowCorner, 4> corners;  // texture (0,0), (1,0), (1,1), (0,1)
  float opacity;                            // 1 unless the scale is exactly 0
};

// The view-projection matrix in the row-vector convention, m[row][column].
using ViewProjection = std::array<std::array<float, 4>, 4>;

ChaseArrowProjection project_chase_arrow(const math::Vec3& target, const math::Vec3& viewer,
                                         const ViewProjection& m);

// Kinds 0 to 3 are warn, chase, tired and give up; 4 or more gives nothing.
std::optional<ChaseArrowSprite> build_chase_arrow_sprite(uint32_t kind,
                                                         const ChaseArrowProjection& projection,
                                                         const math::Vec3& camera_forward);

}  // namespace tarvo2::core::physics::assembly
