#pragma once

// The solver block of one contact: everything the contact row is built
// from, in the fixed sixteen-vector layout the row builder reads.

#include <cstdint>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::solver::contacts {

struct ContactSolverBlock {
  math::Vector4 point_a;             // w: binding token of body A (slot + 1, integer bits)
  math::Vector4 point_b;             // w: binding token of body B
  math::Vector4 normal;              // w: restitution
  math::Vector4 tangent_1;           // w: static friction
  math::Vector4 tangent_2;           // w: sliding friction
  math::Vector4 relative_velocity;   // w: tag word bits
  math::Vector4 centre_a;            // w: token of solver side 0
  math::Vector4 centre_b;            // w: token of solver side 1
  math::Vector4 inverse_inertia_a0;  // xx, xy, xz; w: inverse mass of A
  math::Vector4 inverse_inertia_b0;
  math::Vector4 inverse_inertia_a1;  // zz, yy, yz; w: state word of A (bits)
  math::Vector4 inverse_inertia_b1;
  math::Vector4 linear_a;
  math::Vector4 linear_b;
  math::Vector4 angular_a;
  math::Vector4 angular_b;
};
static_assert(sizeof(ContactSolverBlock) == 256);

// One body's side of a contact as the collision code hands it over.
struct ContactSide {
  math::Vec3 centre;
  uint32_t token = 0;  // binding token of the centre
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
  math::Vector4 inverse_inertia_0;  // w: inverse mass
  math::Vector4 inverse_inertia_1;  // w: state word bits
  math::Vector4 linear_term;
  math::Vector4 angular_term;
};

struct ContactFriction {
  float static_friction = 0;   // mu_s
  float sliding_friction = 0;  // mu_d
  float restitution = 0;       // h
};

struct ContactGeometry {
  ContactSide a;
  ContactSide b;
  math::Vec3 point_a;
  math::Vec3 point_b;
  math::Vec3 normal;
  uint32_t token_a = 0;
  uint32_t token_b = 0;
  uint32_t tag_0 = 0;
  uint32_t tag_1 = 0;
};

// The 32-bit integer `bits` carried in a float lane, and back.
float lane_from_bits(uint32_t bits);
uint32_t lane_bits(float lane);

ContactSolverBlock build_contact_solver_block(const ContactGeometry& contact,
                                              const ContactFriction& friction);

// The validity test a block must pass before it is stored: no NaN in the
// points, directions and relative velocity; 0 <= mu_d <= mu_s; 0 <= h <= 1;
// the three directions orthonormal within `tolerance`; two distinct bodies.
bool check_contact_solver_block(const ContactSolverBlock& block, float tolerance);

}  // namespace tarvo2::core::physics::solver::contacts
