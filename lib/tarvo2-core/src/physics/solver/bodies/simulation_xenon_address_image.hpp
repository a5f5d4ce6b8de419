#pragma once

// The console's address map of the solver pools. The game's data refers to
// bodies, their inertia records and their ring neighbours by 32-bit console
// addresses at fixed places; the pools are native, but this image
// reproduces the console layout so that such an address can be tested and
// tied to a native body. It also remembers, per body slot, where a body's
// inertia came from (a Part Inertia record in a bound arena resource).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

enum class XenonAddressStep : uint8_t {
  ManagerRigidBodyCapacity,
  DescriptorHeaderRowCount,
  DescriptorHeaderAndRows,
  DescriptorRigidBodyAllocationCount,
  DescriptorRigidBodyExtent,
  DescriptorAfterBodies,
  DescriptorJointAllocationCount,
  DescriptorJointExtent,
  DescriptorAfterJoints,
  DescriptorDriveAllocationCount,
  DescriptorDriveExtent,
  DescriptorAllocationSize,
  SolverDeltaRowBase,
  SolverDeltaRowExtent,
  RigidBodyBase,
  RigidBodyAllocationCount,
  RigidBodyExtent,
  RigidBodySlotBase,
  JointAllocationCount,
  JointExtent,
  JointBase,
  DriveAllocationCount,
  DriveExtent,
  DriveBase,
  AllocationEnd,
  RigidBodyAddress,
  SolverDeltaRowAddress,
};

const char* xenon_address_step_name(XenonAddressStep step);

struct XenonAddressLayout {
  uint32_t base;
  uint32_t lanes;    // one 64-byte solver delta row per body slot
  uint32_t anchors;  // the body pool's four ring anchors, 176 bytes each
  uint32_t bodies;   // body records, 176 bytes each
  uint32_t joints;   // 32-byte records, two anchors first
  uint32_t drives;   // 32-byte records, two anchors first
  uint32_t end;
  uint32_t body_count;
  uint32_t joint_count;
  uint32_t drive_count;
};

inline constexpr uint32_t kWorldXenonBase = 0x10000080;

struct XenonAddressLayoutError {
  enum class Kind : uint8_t { kNullBase, kMisalignedBase, kOverflow, kSlotOutsideCapacity };
  Kind kind = Kind::kNullBase;
  uint32_t base = 0;
  uint32_t alignment = 0;
  XenonAddressStep step = XenonAddressStep::ManagerRigidBodyCapacity;
  std::optional<uint64_t> value;  // the value that overflowed, for some steps
  uint32_t slot = 0;
  uint32_t capacity = 0;

  std::string message() const;
  bool operator==(const XenonAddressLayoutError&) const = default;
};

base::Result<XenonAddressLayout, XenonAddressLayoutError> xenon_address_layout(
    uint32_t base, uint32_t body_count, uint32_t joint_count, uint32_t drive_count);

// The console address of the body record or ring anchor a link names.
base::Result<uint32_t, XenonAddressLayoutError> xenon_link_address(const XenonAddressLayout& layout,
                                                                   RigidBodyLink link);

// The address of a body's solver delta row: lanes + 64 * slot.
base::Result<uint32_t, XenonAddressLayoutError> xenon_solver_delta_row_address(
    const XenonAddressLayout& layout, uint32_t slot);

struct XenonArenaResource {
  enum State : uint8_t { kAbsent = 0, kBound = 1, kUnavailable = 2 };
  uint8_t state = kAbsent;
  uint32_t base = 0;
  uint32_t end = 0;
};

// The arena resources of one owner, with their console address ranges.
struct XenonArenaBinding {
  uint64_t owner = 0;
  std::array<XenonArenaResource, 5> resources{};
};

// Where a part's Part Inertia record lies: owner, resource, byte offset.
struct InertiaSource {
  uint64_t owner;
  uint32_t resource;
  uint32_t offset;
};

struct ResolvedInertiaSource {
  uint32_t resource;
  uint32_t offset;
  uint32_t address;
};

struct XenonBindingError {
  enum class Kind : uint8_t {
    kForeignOwner,
    kUnavailableResource,
    kSpanOverflow,
    kExceedsAllocation,
    kMisaligned,
  };
  Kind kind = Kind::kForeignOwner;
  uint32_t resource = 0;
  uint32_t offset = 0;
  uint32_t address = 0;

  std::string message() const;
  bool operator==(const XenonBindingError&) const = default;
};

// The 48-byte Part Inertia record's place: inside a bound resource and
// aligned to 16.
base::Result<ResolvedInertiaSource, XenonBindingError> resolve_inertia_source(
    const XenonArenaBinding& binding, const InertiaSource& source);

enum class OccurrenceOutcomeKind : uint8_t { kStatic = 0, kPlain = 1, kRetained = 2 };

struct RetainedInertia {
  uint32_t address;  // of the Part Inertia record
  std::shared_ptr<const SimulationInertia> inertia;
  std::shared_ptr<const XenonArenaBinding> owner;
  uint32_t resource;
  uint32_t offset;
};

struct OccurrenceOutcome {
  OccurrenceOutcomeKind kind;
  std::optional<RetainedInertia> retained;
  SimulationRigidBodyObservation handle;
};

struct XenonAddressImage {
  std::shared_ptr<const XenonArenaBinding> binding;
  std::vector<std::optional<OccurrenceOutcome>> outcomes;  // one per body slot
  SimulationRigidBodyPoolAuthority pool = 0;
};

struct XenonImageError {
  enum class Kind : uint8_t {
    kStorageAllocation,
    kForeignBodyPool,
    kPool,
    kBinding,
    kOccupiedSlot,
    kMissingOccurrenceOutcome,
    kRetainedInertiaMismatch,
  };
  Kind kind = Kind::kStorageAllocation;
  uint64_t capacity = 0;
  uint32_t slot = 0;
  RigidBodyPoolError pool;
  XenonBindingError binding;
  bool expected = false;  // the record retains inertia
  bool actual = false;    // the body has inertia

  std::string message() const;
  bool operator==(const XenonImageError&) const = default;
};

template <typename T>
using ImageResult = base::Result<T, XenonImageError>;

ImageResult<XenonAddressImage> new_xenon_address_image(
    std::shared_ptr<const XenonArenaBinding> binding, const RigidBodyPool& pool);

// As insert_rigid_body, recording where the body's inertia came from. A
// Static body, or one without a source, gets no inertia.
ImageResult<std::optional<SimulationRigidBodyObservation>> insert_xenon_image_body(
    XenonAddressImage& image, RigidBodyPool& pool, const math::Matrix4& transform,
    const std::optional<InertiaSource>& source, std::shared_ptr<const SimulationInertia> inertia,
    uint32_t kind);

struct XenonImageBody {
  RigidBodyLinks links;
  OccurrenceOutcomeKind kind;
  std::optional<RetainedInertia> retained;
};

ImageResult<XenonImageBody> xenon_image_body(const XenonAddressImage& image,
                                             const RigidBodyPool& pool,
                                             const SimulationRigidBodyObservation& h);

ImageResult<void> remove_xenon_image_body(XenonAddressImage& image, RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h);

}  // namespace tarvo2::core::physics::solver::bodies
