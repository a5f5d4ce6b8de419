#include "lib/tarvo2-core/src/physics/solver/bodies/xenon_body_record.hpp"

namespace tarvo2::core::physics::solver::bodies {

using Kind = XenonBodyRecordError::Kind;

std::string XenonBodyRecordError::message() const {
  switch (kind) {
    case Kind::kForeignImageBodyPool:
      return "Simulation address image belongs to another body pool";
    case Kind::kForeignInertiaBodyPool:
      return "Inertia outcomes belong to another body pool";
    case Kind::kForeignArenaOwner:
      return "Inertia outcomes belong to another arena owner";
    case Kind::kBodyInertia:
      return "body Inertia lookup failed: " + image.message();
    case Kind::kAddressImage:
      return "Simulation address lookup failed: " + address.message();
    case Kind::kPool:
      return pool.message();
  }
  return "Xenon body record error";
}

base::Result<XenonBodyRecord, XenonBodyRecordError> read_xenon_body_record(
    uint64_t arena_owner, const RigidBodyPool& pool, const XenonAddressImage& image,
    const BoundXenonAddressLayout& layout, const SimulationRigidBodyObservation& h) {
  const auto fail = [](Kind kind) {
    XenonBodyRecordError e;
    e.kind = kind;
    return base::Err(std::move(e));
  };
  if (layout.body_pool != pool.authority) return fail(Kind::kForeignImageBodyPool);
  if (image.pool != pool.authority) return fail(Kind::kForeignInertiaBodyPool);
  if (!image.binding || image.binding->owner != arena_owner) return fail(Kind::kForeignArenaOwner);

  auto state = read_rigid_body_state(pool, h);
  if (!state) {
    XenonBodyRecordError e;
    e.pool = state.error();
    return base::Err(std::move(e));
  }
  auto body = xenon_image_body(image, pool, h);
  if (!body) {
    XenonBodyRecordError e;
    e.kind = Kind::kBodyInertia;
    e.image = body.error();
    return base::Err(std::move(e));
  }
  const uint32_t inertia_address =
      body->kind == OccurrenceOutcomeKind::kRetained ? body->retained->address : 0;
  auto lane = xenon_solver_delta_row_address(layout.layout, h.id);
  if (!lane) {
    XenonBodyRecordError e;
    e.kind = Kind::kAddressImage;
    e.address = lane.error();
    return base::Err(std::move(e));
  }
  const auto& r = state->rotation;
  const auto& p = state->position;
  return XenonBodyRecord{{{{r[0].x, r[0].y, r[0].z, layout.layout.base},
                           {r[1].x, r[1].y, r[1].z, inertia_address},
                           {r[2].x, r[2].y, r[2].z, state->console_word},
                           {p.x, p.y, p.z, *lane}}}};
}

}  // namespace tarvo2::core::physics::solver::bodies
