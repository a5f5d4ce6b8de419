#include "lib/tarvo2-core/src/physics/solver/contacts/contact_solver_block.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace tarvo2::core::physics::solver::contacts {
namespace {

using Bits3 = std::array<uint32_t, 3>;

Bits3 bits(const math::Vector4& v) {
  return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
}

float f(uint32_t b) {
  return std::bit_cast<float>(b);
}

// Two bodies at rest touching at the origin, tokens 1 and 2.
ContactGeometry resting(math::Vec3 normal) {
  ContactGeometry c{};
  c.a.centre = {0, -1, 0};
  c.a.token = 1;
  c.b.centre = {0, 1, 0};
  c.b.token = 2;
  c.point_a = {0, 0, 0};
  c.point_b = {0, 0, 0};
  c.normal = normal;
  c.token_a = 1;
  c.token_b = 2;
  return c;
}

constexpr ContactFriction kFriction{0.5f, 0.25f, 0.5f};

TEST(ContactSolverBlock, TangentsFollowTheSlidingDirectionOrAProjectedAxis) {
  struct Case {
    const char* name;
    math::Vec3 normal;
    math::Vec3 velocity_b;  // linear velocity of body B
    math::Vec3 spin_b;      // angular velocity of body B
    Bits3 t1;
    Bits3 t2;
  };
  const Case cases[] = {
      // u = (3, 0, 4): t = u x n / 5, with the rounded 1/5.
      {"sliding",
       {0, 1, 0},
       {3, 0, 4},
       {0, 0, 0},
       {0xBF4CCCCD, 0x00000000, 0x3F19999A},
       {0x3F19999A, 0x80000000, 0x3F4CCCCD}},
      {"at rest, x projected",
       {0, 1, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0x3F800000, 0x80000000, 0x80000000},
       {0x00000000, 0x00000000, 0xBF800000}},
      // Spin about -z at lever (0, -1, 0) gives u = (-1, 0, 0), along n: the
      // normal is the x axis itself, so -z is projected.
      {"spin along the normal",
       {1, 0, 0},
       {0, 0, 0},
       {0, 0, -1},
       {0x00000000, 0x00000000, 0xBF800000},
       {0x80000000, 0x3F800000, 0x00000000}},
      {"normal near x, x projected",
       {0.6f, 0.8f, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0x3F4CCCCC, 0xBF19999A, 0x80000000},
       {0x00000000, 0x00000000, 0xBF800001}},
      {"normal near x, -z projected",
       {0.8f, 0, 0.6f},
       {0, 0, 0},
       {0, 0, 0},
       {0x3F19999A, 0x00000000, 0xBF4CCCCC},
       {0x80000000, 0x3F800001, 0x00000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactGeometry g = resting(c.normal);
    g.b.linear_velocity = c.velocity_b;
    g.b.angular_velocity = c.spin_b;
    const ContactSolverBlock b = build_contact_solver_block(g, kFriction);
    EXPECT_EQ(bits(b.tangent_1), c.t1);
    EXPECT_EQ(bits(b.tangent_2), c.t2);
    EXPECT_EQ(b.tangent_1.w, kFriction.static_friction);
    EXPECT_EQ(b.tangent_2.w, kFriction.sliding_friction);
    EXPECT_EQ(b.normal.w, kFriction.restitution);
    EXPECT_TRUE(check_contact_solver_block(b, 1.0f / 65536.0f));
  }
}

TEST(ContactSolverBlock, RelativeVelocityUsesLeverArmsAndCarriesTheTags) {
  ContactGeometry g = resting({0, 1, 0});
  g.a.linear_velocity = {1, 0, 0};
  g.a.angular_velocity = {0, 0, 2};  // lever (0, 1, 0): adds (-2, 0, 0)
  g.b.linear_velocity = {0, 0, 1};
  g.b.angular_velocity = {1, 0, 0};  // lever (0, -1, 0): adds (0, 0, -1)
  g.tag_0 = 0x1234ABCD;
  g.tag_1 = 0x5678EF01;
  g.a.inverse_inertia_1 = {1, 2, 3, f(4)};
  const ContactSolverBlock b = build_contact_solver_block(g, kFriction);
  EXPECT_EQ(bits(b.relative_velocity), (Bits3{0x3F800000, 0x00000000, 0x00000000}));
  EXPECT_EQ(std::bit_cast<uint32_t>(b.relative_velocity.w), 0xABCD5678u);
  EXPECT_EQ(std::bit_cast<uint32_t>(b.point_a.w), 1u);
  EXPECT_EQ(std::bit_cast<uint32_t>(b.centre_b.w), 2u);
  EXPECT_EQ(std::bit_cast<uint32_t>(b.inverse_inertia_a1.w), 4u);
}

TEST(ContactSolverBlock, ValidityRejectsBadFrictionNaNAndOneBody) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ContactFriction friction;
    float point_x;
    uint32_t token_b;
    math::Vec3 normal;
    bool valid;
  };
  const Case cases[] = {
      {"valid", kFriction, 0, 2, {0, 1, 0}, true},
      {"equal frictions", {0.5f, 0.5f, 0}, 0, 2, {0, 1, 0}, true},
      {"sliding above static", {0.25f, 0.5f, 0.5f}, 0, 2, {0, 1, 0}, false},
      {"negative sliding", {0.25f, -0.0625f, 0.5f}, 0, 2, {0, 1, 0}, false},
      {"restitution above 1", {0.5f, 0.25f, 1.0625f}, 0, 2, {0, 1, 0}, false},
      {"NaN restitution", {0.5f, 0.25f, kNaN}, 0, 2, {0, 1, 0}, false},
      {"NaN point", kFriction, kNaN, 2, {0, 1, 0}, false},
      {"one body", kFriction, 0, 1, {0, 1, 0}, false},
      {"normal not unit", kFriction, 0, 2, {0, 1.0625f, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactGeometry g = resting(c.normal);
    g.point_a.x = c.point_x;
    g.token_b = c.token_b;
    EXPECT_EQ(
        check_contact_solver_block(build_contact_solver_block(g, c.friction), 1.0f / 65536.0f),
        c.valid);
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
