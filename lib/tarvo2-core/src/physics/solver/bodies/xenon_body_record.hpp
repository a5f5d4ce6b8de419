#pragma once

// The console's four-row body transform record, rebuilt from a native body:
// the rotation rows and position, with console words in the fourth lanes
// (the image base, the body's Part Inertia address, the slot's carried word
// and the address of its solver delta row). Used when native body state is
// written back into data laid out the console's way.

#include <array>
#include <cstdint>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_xenon_address_image.hpp"

namespace tarvo2::core::physics::solver::bodies {

struct XenonBodyRow {
  float x;
  float y;
  float z;
  uint32_t word;
};

struct XenonBodyRecord {
  std::array<XenonBodyRow, 4> rows;
};

// A layout together with the identity of the body pool it was made for.
struct BoundXenonAddressLayout {
  XenonAddressLayout layout;
  SimulationRigidBodyPoolAuthority body_pool;
};

struct XenonBodyRecordError {
  enum class Kind : uint8_t {
    kForeignImageBodyPool,
    kForeignInertiaBodyPool,
    kForeignArenaOwner,
    kBodyInertia,
    kAddressImage,
    kPool,  // the body-state read failed
  };
  Kind kind = Kind::kPool;
  XenonImageError image;
  XenonAddressLayoutError address;
  RigidBodyPoolError pool;

  std::string message() const;
  bool operator==(const XenonBodyRecordError&) const = default;
};

base::Result<XenonBodyRecord, XenonBodyRecordError> read_xenon_body_record(
    uint64_t arena_owner, const RigidBodyPool& pool, const XenonAddressImage& image,
    const BoundXenonAddressLayout& layout, const SimulationRigidBodyObservation& h);

}  // namespace tarvo2::core::physics::solver::bodies
