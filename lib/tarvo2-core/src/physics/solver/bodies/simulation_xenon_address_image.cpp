#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_xenon_address_image.hpp"

#include <fmt/format.h>

#include <new>

namespace tarvo2::core::physics::solver::bodies {

using Step = XenonAddressStep;
using LayoutError = XenonAddressLayoutError;
using BindingKind = XenonBindingError::Kind;
using ImageKind = XenonImageError::Kind;

namespace {

constexpr uint64_t kU32Limit = uint64_t{1} << 32;
constexpr uint32_t kBaseAlignment = 0x80;
constexpr uint32_t kInertiaAlignment = 0x10;
constexpr uint32_t kInertiaRecordSize = 48;
constexpr uint32_t kBodyRecordSize = 176;

base::ErrValue<LayoutError> overflow(Step step, std::optional<uint64_t> value = std::nullopt) {
  LayoutError e;
  e.kind = LayoutError::Kind::kOverflow;
  e.step = step;
  e.value = value;
  return base::Err(std::move(e));
}

base::ErrValue<LayoutError> outside_capacity(uint32_t slot, uint32_t capacity) {
  LayoutError e;
  e.kind = LayoutError::Kind::kSlotOutsideCapacity;
  e.slot = slot;
  e.capacity = capacity;
  return base::Err(std::move(e));
}

// a + b as a console address, or the overflow at `step` carrying the
// wrapped sum.
base::Result<uint32_t, LayoutError> add(uint64_t a, uint64_t b, Step step) {
  const uint64_t sum = a + b;
  if (sum >= kU32Limit) return overflow(step, sum & 0xffffffffu);
  return static_cast<uint32_t>(sum);
}

base::ErrValue<XenonBindingError> binding_failure(BindingKind kind, uint32_t resource = 0,
                                                  uint32_t offset = 0, uint32_t address = 0) {
  return base::Err(XenonBindingError{kind, resource, offset, address});
}

base::ErrValue<XenonImageError> image_failure(ImageKind kind, uint32_t slot = 0) {
  XenonImageError e;
  e.kind = kind;
  e.slot = slot;
  return base::Err(std::move(e));
}

base::ErrValue<XenonImageError> pool_failure(const RigidBodyPoolError& source) {
  XenonImageError e;
  e.kind = ImageKind::kPool;
  e.pool = source;
  return base::Err(std::move(e));
}

// The image's pool test, the handle check and the slot's own record.
ImageResult<const OccurrenceOutcome*> outcome_of(const XenonAddressImage& image,
                                                 const RigidBodyPool& pool,
                                                 const SimulationRigidBodyObservation& h) {
  if (image.pool != pool.authority) return image_failure(ImageKind::kForeignBodyPool);
  if (auto checked = check_rigid_body_handle(pool, h); !checked)
    return pool_failure(checked.error());
  const auto& outcome = image.outcomes.at(h.id);
  if (!outcome || !(outcome->handle == h)) {
    return image_failure(ImageKind::kMissingOccurrenceOutcome, h.id);
  }
  return &*outcome;
}

}  // namespace

const char* xenon_address_step_name(Step step) {
  static constexpr const char* kNames[] = {"ManagerRigidBodyCapacity",
                                           "DescriptorHeaderRowCount",
                                           "DescriptorHeaderAndRows",
                                           "DescriptorRigidBodyAllocationCount",
                                           "DescriptorRigidBodyExtent",
                                           "DescriptorAfterBodies",
                                           "DescriptorJointAllocationCount",
                                           "DescriptorJointExtent",
                                           "DescriptorAfterJoints",
                                           "DescriptorDriveAllocationCount",
                                           "DescriptorDriveExtent",
                                           "DescriptorAllocationSize",
                                           "SolverDeltaRowBase",
                                           "SolverDeltaRowExtent",
                                           "RigidBodyBase",
                                           "RigidBodyAllocationCount",
                                           "RigidBodyExtent",
                                           "RigidBodySlotBase",
                                           "JointAllocationCount",
                                           "JointExtent",
                                           "JointBase",
                                           "DriveAllocationCount",
                                           "DriveExtent",
                                           "DriveBase",
                                           "AllocationEnd",
                                           "RigidBodyAddress",
                                           "SolverDeltaRowAddress"};
  return kNames[static_cast<size_t>(step)];
}

std::string XenonAddressLayoutError::message() const {
  switch (kind) {
    case Kind::kNullBase:
      return "Xenon Simulation base address is null";
    case Kind::kMisalignedBase:
      return fmt::format("Xenon Simulation base {:#x} is not aligned to {:#x}", base, alignment);
    case Kind::kOverflow:
      return fmt::format("Xenon Simulation address overflow at {}", xenon_address_step_name(step));
    case Kind::kSlotOutsideCapacity:
      return fmt::format("rigid-body slot {} is outside Xenon Simulation capacity {}", slot,
                         capacity);
  }
  return "Xenon Simulation layout error";
}

base::Result<XenonAddressLayout, LayoutError> xenon_address_layout(uint32_t base,
                                                                   uint32_t body_count,
                                                                   uint32_t joint_count,
                                                                   uint32_t drive_count) {
  if (base == 0) return base::Err(LayoutError{});
  if (base % kBaseAlignment != 0) {
    LayoutError e;
    e.kind = LayoutError::Kind::kMisalignedBase;
    e.base = base;
    e.alignment = kBaseAlignment;
    return base::Err(std::move(e));
  }
  XenonAddressLayout l{};
  l.base = base;
  l.body_count = body_count;
  l.joint_count = joint_count;
  l.drive_count = drive_count;
  l.lanes = TARVO2_TRY(add(base, 768, Step::SolverDeltaRowBase));
  if (body_count >= (uint32_t{1} << 26)) return overflow(Step::SolverDeltaRowExtent);
  l.anchors = TARVO2_TRY(add(l.lanes, uint64_t{64} * body_count, Step::RigidBodyBase));
  const uint64_t body_extent = uint64_t{kBodyRecordSize} * (uint64_t{body_count} + 4);
  if (body_extent >= kU32Limit) return overflow(Step::RigidBodyExtent);
  l.bodies = TARVO2_TRY(add(l.anchors, 704, Step::RigidBodySlotBase));
  l.joints = TARVO2_TRY(add(l.anchors, body_extent, Step::JointBase));
  const uint64_t joint_records = uint64_t{joint_count} + 2;
  if (joint_records >= kU32Limit) return overflow(Step::JointAllocationCount, joint_records);
  if (joint_records >= (uint64_t{1} << 27)) return overflow(Step::JointExtent);
  l.drives = TARVO2_TRY(add(l.joints, 32 * joint_records, Step::DriveBase));
  const uint64_t drive_records = uint64_t{drive_count} + 2;
  if (drive_records >= kU32Limit) return overflow(Step::DriveAllocationCount, drive_records);
  if (drive_records >= (uint64_t{1} << 27)) return overflow(Step::DriveExtent);
  const uint64_t end = uint64_t{l.joints} + 32 * (uint64_t{joint_count} + drive_count + 4);
  const auto wrapped = static_cast<uint32_t>(end);
  if (end >= kU32Limit || wrapped < l.drives) return overflow(Step::AllocationEnd, wrapped);
  l.end = wrapped;
  return l;
}

base::Result<uint32_t, LayoutError> xenon_link_address(const XenonAddressLayout& layout,
                                                       RigidBodyLink link) {
  if (link.names_anchor()) {
    return add(layout.anchors, uint64_t{kBodyRecordSize} * link.anchor_list(),
               Step::RigidBodyAddress);
  }
  const uint32_t slot = link.slot_index();
  if (slot >= layout.body_count) return outside_capacity(slot, layout.body_count);
  return add(layout.bodies, uint64_t{kBodyRecordSize} * slot, Step::RigidBodyAddress);
}

base::Result<uint32_t, LayoutError> xenon_solver_delta_row_address(const XenonAddressLayout& layout,
                                                                   uint32_t slot) {
  if (slot >= layout.body_count) return outside_capacity(slot, layout.body_count);
  if (slot >= (uint32_t{1} << 26)) return overflow(Step::SolverDeltaRowAddress);
  const uint64_t address = uint64_t{layout.lanes} + uint64_t{64} * slot;
  if (address >= kU32Limit) return overflow(Step::SolverDeltaRowAddress);
  return static_cast<uint32_t>(address);
}

std::string XenonBindingError::message() const {
  switch (kind) {
    case BindingKind::kForeignOwner:
      return "Part Inertia source belongs to another arena owner";
    case BindingKind::kUnavailableResource:
      return fmt::format("Part Inertia selects unavailable Xenon arena resource {}", resource);
    case BindingKind::kSpanOverflow:
      return "Part Inertia Xenon address span overflows";
    case BindingKind::kExceedsAllocation:
      return fmt::format("Part Inertia at resource {} offset {:#x} exceeds the Xenon allocation",
                         resource, offset);
    case BindingKind::kMisaligned:
      return fmt::format("Part Inertia Xenon address {:#010x} is not aligned to {:#x}", address,
                         kInertiaAlignment);
  }
  return "Part Inertia binding error";
}

base::Result<ResolvedInertiaSource, XenonBindingError> resolve_inertia_source(
    const XenonArenaBinding& binding, const InertiaSource& source) {
  if (source.owner != binding.owner) return binding_failure(BindingKind::kForeignOwner);
  if (source.resource > 4 ||
      binding.resources[source.resource].state != XenonArenaResource::kBound) {
    return binding_failure(BindingKind::kUnavailableResource, source.resource);
  }
  const XenonArenaResource& r = binding.resources[source.resource];
  const uint64_t record_end = uint64_t{source.offset} + kInertiaRecordSize;
  if (record_end >= kU32Limit) return binding_failure(BindingKind::kSpanOverflow);
  const uint64_t size = r.end >= r.base ? r.end - r.base : 0;
  if (r.end < r.base || record_end > size) {
    return binding_failure(BindingKind::kExceedsAllocation, source.resource, source.offset);
  }
  const uint64_t address = uint64_t{r.base} + source.offset;
  if (address >= kU32Limit || address + kInertiaRecordSize >= kU32Limit) {
    return binding_failure(BindingKind::kSpanOverflow);
  }
  if (address + kInertiaRecordSize > r.end) {
    return binding_failure(BindingKind::kExceedsAllocation, source.resource, source.offset);
  }
  if (address % kInertiaAlignment != 0) {
    return binding_failure(BindingKind::kMisaligned, source.resource, source.offset,
                           static_cast<uint32_t>(address));
  }
  return ResolvedInertiaSource{source.resource, source.offset, static_cast<uint32_t>(address)};
}

std::string XenonImageError::message() const {
  switch (kind) {
    case ImageKind::kStorageAllocation:
      return fmt::format("could not allocate {} occurrence outcome records", capacity);
    case ImageKind::kForeignBodyPool:
      return "Simulation address image belongs to another body pool";
    case ImageKind::kPool:
      return pool.message();
    case ImageKind::kBinding:
      return binding.message();
    case ImageKind::kOccupiedSlot:
      return fmt::format("rigid-body slot {} still has an occurrence outcome record", slot);
    case ImageKind::kMissingOccurrenceOutcome:
      return fmt::format("rigid-body slot {} has no occurrence outcome record", slot);
    case ImageKind::kRetainedInertiaMismatch:
      return fmt::format(
          "rigid-body slot {} inertia disagrees with its outcome record "
          "(record retains inertia: {}, body has inertia: {})",
          slot, expected, actual);
  }
  return "Simulation address image error";
}

ImageResult<XenonAddressImage> new_xenon_address_image(
    std::shared_ptr<const XenonArenaBinding> binding, const RigidBodyPool& pool) {
  XenonAddressImage image;
  image.binding = std::move(binding);
  image.pool = pool.authority;
  try {
    image.outcomes.resize(pool.slots.size());
  } catch (const std::bad_alloc&) {
    XenonImageError e;
    e.capacity = pool.slots.size();
    return base::Err(std::move(e));
  }
  return image;
}

ImageResult<std::optional<SimulationRigidBodyObservation>> insert_xenon_image_body(
    XenonAddressImage& image, RigidBodyPool& pool, const math::Matrix4& transform,
    const std::optional<InertiaSource>& source, std::shared_ptr<const SimulationInertia> inertia,
    uint32_t kind) {
  using Inserted = std::optional<SimulationRigidBodyObservation>;
  if (image.pool != pool.authority) return image_failure(ImageKind::kForeignBodyPool);
  if (pool.counts[kFreeList] == 0) return Inserted{};
  if (auto valid = validate_rigid_body_pool(pool); !valid) return pool_failure(valid.error());
  if (pool.next_occurrence == 0) {
    return pool_failure(RigidBodyPoolError{RigidBodyPoolErrorKind::kOccurrenceExhausted, 0, 0, 0});
  }
  const RigidBodyLink head = pool.anchors[kFreeList].head;
  if (head.names_slot() && image.outcomes.at(head.slot_index())) {
    return image_failure(ImageKind::kOccupiedSlot, head.slot_index());
  }

  OccurrenceOutcome outcome{
      kind == kInsertStatic ? OccurrenceOutcomeKind::kStatic : OccurrenceOutcomeKind::kPlain,
      std::nullopt,
      {}};
  std::shared_ptr<const SimulationInertia> body_inertia;
  if (source && kind != kInsertStatic) {
    auto resolved = resolve_inertia_source(*image.binding, *source);
    if (!resolved) {
      XenonImageError e;
      e.kind = ImageKind::kBinding;
      e.binding = resolved.error();
      return base::Err(std::move(e));
    }
    body_inertia = inertia;
    outcome.kind = OccurrenceOutcomeKind::kRetained;
    outcome.retained = RetainedInertia{resolved->address, std::move(inertia), image.binding,
                                       resolved->resource, resolved->offset};
  }
  auto inserted = insert_rigid_body(pool, transform, std::move(body_inertia), kind);
  if (!inserted) return pool_failure(inserted.error());
  if (!*inserted) return Inserted{};
  outcome.handle = **inserted;
  image.outcomes.at(outcome.handle.id) = std::move(outcome);
  return *inserted;
}

ImageResult<XenonImageBody> xenon_image_body(const XenonAddressImage& image,
                                             const RigidBodyPool& pool,
                                             const SimulationRigidBodyObservation& h) {
  const OccurrenceOutcome* outcome = TARVO2_TRY(outcome_of(image, pool, h));
  auto links = rigid_body_links(pool, h);
  if (!links) return pool_failure(links.error());
  const bool retains = outcome->kind == OccurrenceOutcomeKind::kRetained;
  if (retains != links->has_inertia) {
    XenonImageError e;
    e.kind = ImageKind::kRetainedInertiaMismatch;
    e.slot = h.id;
    e.expected = retains;
    e.actual = links->has_inertia;
    return base::Err(std::move(e));
  }
  return XenonImageBody{*links, outcome->kind, outcome->retained};
}

ImageResult<void> remove_xenon_image_body(XenonAddressImage& image, RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(outcome_of(image, pool, h));
  if (auto removed = remove_rigid_body(pool, h); !removed) return pool_failure(removed.error());
  image.outcomes.at(h.id).reset();
  return base::Ok{};
}

}  // namespace tarvo2::core::physics::solver::bodies
