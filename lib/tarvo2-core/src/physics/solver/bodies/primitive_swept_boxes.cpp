#include "lib/tarvo2-core/src/physics/solver/bodies/primitive_swept_boxes.hpp"

#include <fmt/format.h>

#include <bit>
#include <new>

namespace tarvo2::core::physics::solver::bodies {

using Kind = PrimitiveSweptBoxesError::Kind;
using math::Vec3;
using math::Vector4;

namespace {

base::ErrValue<PrimitiveSweptBoxesError> pool_failure(const RigidBodyPoolError& e) {
  PrimitiveSweptBoxesError error;
  error.kind = Kind::kPool;
  error.pool = e;
  return base::Err(std::move(error));
}

base::ErrValue<PrimitiveSweptBoxesError> address_failure(const XenonAddressLayoutError& e) {
  PrimitiveSweptBoxesError error;
  error.kind = Kind::kAddress;
  error.address = e;
  return base::Err(std::move(error));
}

Vector4 lanes(const Vec3& v, uint32_t word) {
  return {v.x, v.y, v.z, std::bit_cast<float>(word)};
}

math::Matrix4 transform_of(const RigidBodyMotion& m) {
  const auto& r = m.rotation;
  return {{{{r[0].x, r[0].y, r[0].z, 0},
            {r[1].x, r[1].y, r[1].z, 0},
            {r[2].x, r[2].y, r[2].z, 0},
            {m.position.x, m.position.y, m.position.z, 1}}}};
}

}  // namespace

std::string PrimitiveSweptBoxesError::message() const {
  switch (kind) {
    case Kind::kAllocation:
      return "could not allocate the primitive swept boxes";
    case Kind::kPool:
      return pool.message();
    case Kind::kAddress:
      return "Simulation address lookup failed: " + address.message();
    case Kind::kBodyNumber:
      return fmt::format("collision primitive {} names a body outside its assembly", primitive);
  }
  return "primitive swept box error";
}

base::Result<std::vector<std::optional<PrimitiveSweptBox>>, PrimitiveSweptBoxesError>
primitive_swept_boxes(std::span<const AssemblyPrimitive> primitives,
                      std::span<const SimulationRigidBodyObservation> handles,
                      const RigidBodyPool& pool, bool without_links,
                      const XenonAddressLayout& layout) {
  std::vector<std::optional<PrimitiveSweptBox>> result;
  try {
    result.reserve(primitives.size());
  } catch (const std::bad_alloc&) {
    return base::Err(PrimitiveSweptBoxesError{});
  }
  for (uint32_t n = 0; n < primitives.size(); ++n) {
    const AssemblyPrimitive& p = primitives[n];
    if (p.primitive.vtable_offset == assembly::kPrimitiveAggregate) {
      result.emplace_back();
      continue;
    }
    if (p.body >= handles.size()) {
      PrimitiveSweptBoxesError e;
      e.kind = Kind::kBodyNumber;
      e.primitive = n;
      return base::Err(std::move(e));
    }
    const SimulationRigidBodyObservation& h = handles[p.body];
    auto motion = read_body_motion(pool, h);
    if (!motion) return pool_failure(motion.error());
    uint32_t next = 0;
    uint32_t previous = 0;
    if (!without_links) {
      auto links = rigid_body_links(pool, h);
      if (!links) return pool_failure(links.error());
      auto next_address = xenon_link_address(layout, links->next);
      if (!next_address) return address_failure(next_address.error());
      auto previous_address = xenon_link_address(layout, links->previous);
      if (!previous_address) return address_failure(previous_address.error());
      next = *next_address;
      previous = *previous_address;
    }
    const assembly::BodyMotion body_motion{
        lanes(motion->linear_velocity, next), lanes(motion->angular_velocity, previous),
        lanes(motion->acceleration, 0), lanes(motion->accumulated, 0)};
    const auto box =
        assembly::swept_primitive_bbox(p.primitive, transform_of(*motion), body_motion);
    if (!box) {
      result.emplace_back();
      continue;
    }
    result.push_back(PrimitiveSweptBox{h, body_motion, *box});
  }
  return result;
}

}  // namespace tarvo2::core::physics::solver::bodies
