#pragma once

// The swept boxes of an assembly's collision primitives for one step of
// their bodies' motion, each with its body's handle. Unless told otherwise,
// the console addresses of the body's ring neighbours ride along in the
// fourth lanes of the motion's velocities (as bit patterns) for the ground
// frame that reads them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_xenon_address_image.hpp"

namespace tarvo2::core::physics::solver::bodies {

struct AssemblyPrimitive {
  assembly::CollisionPrimitive primitive;
  uint32_t body;  // index into the assembly's handle list
};

struct PrimitiveSweptBox {
  SimulationRigidBodyObservation handle;
  assembly::BodyMotion motion;
  assembly::BoundingBox box;
};

struct PrimitiveSweptBoxesError {
  enum class Kind : uint8_t { kAllocation, kPool, kAddress, kBodyNumber };
  Kind kind = Kind::kAllocation;
  RigidBodyPoolError pool;
  XenonAddressLayoutError address;
  uint32_t primitive = 0;  // kBodyNumber: the primitive naming a body outside the list

  std::string message() const;
  bool operator==(const PrimitiveSweptBoxesError&) const = default;
};

// One entry per primitive: none for aggregates and kinds without a box.
// `without_links` leaves the fourth lanes 0 and skips the full handle check.
base::Result<std::vector<std::optional<PrimitiveSweptBox>>, PrimitiveSweptBoxesError>
primitive_swept_boxes(std::span<const AssemblyPrimitive> primitives,
                      std::span<const SimulationRigidBodyObservation> handles,
                      const RigidBodyPool& pool, bool without_links,
                      const XenonAddressLayout& layout);

}  // namespace tarvo2::core::physics::solver::bodies
