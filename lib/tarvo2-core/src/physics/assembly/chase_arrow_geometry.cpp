#include "lib/tarvo2-core/src/physics/assembly/chase_arrow_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tarvo2::core::physics::assembly {
namespace {

constexpr std::string_view kArrowTextures[] = {
    "arrow_warn.Texture",
    "arrow_chase.Texture",
    "arrow_tired.Texture",
    "arrow_giveup.Texture",
};

constexpr float kScreenWidth = 1280.0f;
constexpr float kScreenHeight = 720.0f;
constexpr float kReferenceHeight = 0.72f;  // the target's reference point
constexpr float kMarkerHeight = 1.15f;     // the marker above that point
constexpr float kHalfPi = 1.57079637f;
constexpr float kPi = 3.14159274f;

float distance_scale(float distance_sq) {
  const float d = std::sqrt(distance_sq);
  if (std::isnan(d) || d < 1.0f) return 1.0f;
  if (d >= 50.0f) return 0.4f;
  return std::fma((50.0f - d) / 49.0f, 0.6f, 0.4f);
}

// (x, z) over its length: square root of fma(x, x, z*z), then division.
std::array<float, 2> unit2(float x, float z) {
  const float length = std::sqrt(std::fma(x, x, z * z));
  return {x / length, z / length};
}

ChaseArrowCorner corner(float px, float py, float dx, float dy, float u, float v) {
  return {px + dx, py + dy, u, v};
}

}  // namespace

ChaseArrowProjection project_chase_arrow(const math::Vec3& target, const math::Vec3& viewer,
                                         const ViewProjection& m) {
  ChaseArrowProjection p{};
  p.offset_x = target.x - viewer.x;
  p.offset_y = (target.y + kReferenceHeight) - viewer.y;
  p.dz = target.z - viewer.z;
  const float distance_sq = (p.offset_x * p.offset_x + p.offset_y * p.offset_y) + p.dz * p.dz;

  const float mx = target.x;
  const float my = (target.y + kReferenceHeight) + kMarkerHeight;
  const float mz = target.z;
  std::array<float, 4> clip{};
  for (std::size_t j = 0; j < 4; ++j) {
    clip[j] = std::fma(mz, m[2][j], std::fma(my, m[1][j], mx * m[0][j])) + m[3][j];
  }
  p.screen_x = ((clip[0] / clip[3] + 1.0f) * 0.5f) * kScreenWidth;
  p.screen_y = std::fma(-0.5f, clip[1] / clip[3] + 1.0f, 1.0f) * kScreenHeight;
  p.on_screen = clip[2] > 0.0f && p.screen_y >= 54.0f && p.screen_y <= 666.0f &&
                p.screen_x >= 96.0f && p.screen_x <= 1184.0f;
  p.scale = distance_scale(distance_sq);
  return p;
}

std::optional<ChaseArrowSprite> build_chase_arrow_sprite(uint32_t kind,
                                                         const ChaseArrowProjection& p,
                                                         const math::Vec3& forward) {
  if (kind >= std::size(kArrowTextures)) return std::nullopt;
  ChaseArrowSprite sprite{};
  sprite.texture = kArrowTextures[kind];
  sprite.opacity = p.scale != 0.0f ? 1.0f : 0.0f;

  if (p.on_screen) {
    // A 64*s square hanging below the marker point: the offsets (-64s, 32s)
    // rotated by the single-precision pi, which leaves residues of about
    // 1e-5 * s.
    const float px = p.screen_x;
    const float py = p.screen_y;
    const float c = std::cos(kPi);
    const float s = std::sin(kPi);
    const float a = -64.0f * p.scale;
    const float b = 32.0f * p.scale;
    // (x, y) rotated by pi: (x c - y s, x s + y c).
    const auto rot_x = [&](float x, float y) { return x * c - y * s; };
    const auto rot_y = [&](float x, float y) { return x * s + y * c; };
    sprite.corners = {corner(px, py, rot_x(b, 0.0f), rot_y(b, 0.0f), 0, 0),
                      corner(px, py, rot_x(-b, 0.0f), rot_y(-b, 0.0f), 1, 0),
                      corner(px, py, rot_x(-b, a), rot_y(-b, a), 1, 1),
                      corner(px, py, rot_x(b, a), rot_y(b, a), 0, 1)};
    return sprite;
  }

  const std::array<float, 2> o = unit2(p.offset_x, p.dz);
  const std::array<float, 2> f = unit2(forward.x, forward.z);
  const float side = std::fma(-f[0], o[1], o[0] * f[1]);
  const float direction = side > 0.0f ? -1.0f : 1.0f;
  const float cosine = std::clamp((o[0] * f[0] + 0.0f) + o[1] * f[1], -1.0f, 1.0f);
  const float angle = std::fma(direction, std::acos(cosine), -kHalfPi);
  const float px = std::clamp(std::fma(564.0f, std::cos(angle), 640.0f), 128.0f, 1152.0f);
  const float py = std::clamp(std::fma(326.0f, std::sin(angle), 360.0f), 86.0f, 634.0f);

  const float rho = angle - kHalfPi;
  const float h = 32.0f * p.scale;
  const float c = std::cos(rho);
  const float s = std::sin(rho);
  sprite.corners = {corner(px, py, h * s - h * c, -h * c - h * s, 0, 0),
                    corner(px, py, h * c + h * s, h * s - h * c, 1, 0),
                    corner(px, py, h * c - h * s, h * c + h * s, 1, 1),
                    corner(px, py, -h * c - h * s, h * c - h * s, 0, 1)};
  return sprite;
}

}  // namespace tarvo2::core::physics::assembly
