#include "lib/tarvo2-core/src/physics/assembly/chase_arrow_geometry.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace tarvo2::core::physics::assembly {
namespace {

// A perspective looking down +z from the origin: clip = (x, y, z, z).
constexpr ViewProjection kLookAlongZ{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};

// The centre of the sprite's quad, the anchor of an off-screen arrow.
std::array<float, 2> centre(const ChaseArrowSprite& sprite) {
  float x = 0;
  float y = 0;
  for (const ChaseArrowCorner& c : sprite.corners) {
    x += c.x / 4;
    y += c.y / 4;
  }
  return {x, y};
}

TEST(ChaseArrow, TargetAheadIsOnScreenNearTheCentre) {
  // The reference point 0.72 above the target sits at the viewer's height.
  const ChaseArrowProjection p = project_chase_arrow({0, -0.72f, 10}, {0, 0, 0}, kLookAlongZ);
  EXPECT_TRUE(p.on_screen);
  EXPECT_EQ(p.screen_x, 640.0f);
  EXPECT_NEAR(p.screen_y, 360.0f - 0.5f * 0.115f * 720.0f, 1e-3f);
  EXPECT_EQ(std::bit_cast<uint32_t>(p.scale),
            std::bit_cast<uint32_t>(std::fma(40.0f / 49.0f, 0.6f, 0.4f)));
  EXPECT_NEAR(p.scale, 0.889795899f, 1e-7f);

  const auto sprite = build_chase_arrow_sprite(1, p, {0, 0, 1});
  ASSERT_TRUE(sprite.has_value());
  EXPECT_EQ(sprite->texture, "arrow_chase.Texture");
  EXPECT_EQ(sprite->opacity, 1.0f);
  const float s = p.scale;
  const float expected[4][2] = {{-32, 0}, {32, 0}, {32, 64}, {-32, 64}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(sprite->corners[i].x, p.screen_x + s * expected[i][0], 1e-3f) << i;
    EXPECT_NEAR(sprite->corners[i].y, p.screen_y + s * expected[i][1], 1e-3f) << i;
    EXPECT_EQ(sprite->corners[i].u, uv[i][0]);
    EXPECT_EQ(sprite->corners[i].v, uv[i][1]);
  }
}

TEST(ChaseArrow, DistanceScale) {
  struct Case {
    float z;
    float scale;
  };
  for (const Case& c : {Case{0.5f, 1.0f}, Case{1.0f, 1.0f}, Case{50.0f, 0.4f}, Case{80.0f, 0.4f},
                        Case{25.5f, 0.7f}}) {
    EXPECT_NEAR(project_chase_arrow({0, -0.72f, c.z}, {0, 0, 0}, kLookAlongZ).scale, c.scale,
                1e-6f)
        << c.z;
  }
  EXPECT_EQ(project_chase_arrow({NAN, 0, 0}, {0, 0, 0}, kLookAlongZ).scale, 1.0f);
}

TEST(ChaseArrow, TargetDirectlyBehindSitsAtTheEllipseEdge) {
  const ChaseArrowProjection p = project_chase_arrow({0, -0.72f, -10}, {0, 0, 0}, kLookAlongZ);
  EXPECT_FALSE(p.on_screen);
  const auto sprite = build_chase_arrow_sprite(0, p, {0, 0, 1});
  ASSERT_TRUE(sprite.has_value());
  EXPECT_EQ(sprite->texture, "arrow_warn.Texture");
  // c = -1, angle = pi - pi/2: the anchor's y of 360 + 326 is clamped to 634.
  EXPECT_NEAR(centre(*sprite)[0], 640.0f, 1e-3f);
  EXPECT_NEAR(centre(*sprite)[1], 634.0f, 1e-3f);
}

TEST(ChaseArrow, TargetToTheSideOffScreen) {
  // A target to the right of a camera looking along +z, behind its near side.
  ChaseArrowProjection p{};
  p.offset_x = 10;
  p.dz = 0;
  p.scale = 1;
  const auto right = build_chase_arrow_sprite(2, p, {0, 0, 1});
  p.offset_x = -10;
  const auto left = build_chase_arrow_sprite(2, p, {0, 0, 1});
  ASSERT_TRUE(right && left);
  // The anchors sit at the two ends of the ellipse's x axis, clamped to 128
  // and 1152: the side test sends +x to angle -pi and -x to angle 0.
  EXPECT_NEAR(centre(*right)[0], 128.0f, 1e-3f);
  EXPECT_NEAR(centre(*left)[0], 1152.0f, 1e-3f);
  EXPECT_NEAR(centre(*right)[1], 360.0f, 1e-3f);
  EXPECT_NEAR(centre(*left)[1], 360.0f, 1e-3f);
}

TEST(ChaseArrow, OffScreenTargetStraightAboveTheViewerHasNoDirection) {
  // A zero x-z offset normalises to 0/0: the angle and so the quad are NaN,
  // as the game computed them; the sprite is still given.
  ChaseArrowProjection p{};
  p.scale = 1;
  const auto sprite = build_chase_arrow_sprite(0, p, {0, 0, 1});
  ASSERT_TRUE(sprite.has_value());
  EXPECT_TRUE(std::isnan(sprite->corners[0].x));
  EXPECT_EQ(sprite->opacity, 1.0f);
}

TEST(ChaseArrow, KindFourAndScaleZero) {
  ChaseArrowProjection p{};
  p.on_screen = true;
  p.screen_x = 100;
  p.screen_y = 200;
  EXPECT_FALSE(build_chase_arrow_sprite(4, p, {0, 0, 1}).has_value());
  const auto sprite = build_chase_arrow_sprite(3, p, {0, 0, 1});
  ASSERT_TRUE(sprite.has_value());
  EXPECT_EQ(sprite->texture, "arrow_giveup.Texture");
  EXPECT_EQ(sprite->opacity, 0.0f);
  for (const ChaseArrowCorner& c : sprite->corners) {
    EXPECT_EQ(c.x, 100.0f);
    EXPECT_EQ(c.y, 200.0f);
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::assembly
