#include "lib/tarvo2-core/src/physics/collision/narrow_phase_clearance.hpp"

#include <bit>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_separation.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using SE = DmoShapeError;
using CE = CapsuleClearanceError;

std::string form(const SE::NoCollisionModel&) { return "NoCollisionModel"; }
std::string form(const SE::ModelIndexOutOfRange& e) {
  return fmt::format("ModelIndexOutOfRange {{ index: {}, model_count: {} }}", e.index, e.model_count);
}
std::string form(const SE::UnknownGroup& e) {
  return fmt::format("UnknownGroup {{ reference: {}, group_count: {} }}", e.reference, e.group_count);
}
std::string form(const SE::PrimitiveWithoutShape& e) {
  return fmt::format("PrimitiveWithoutShape {{ index: {} }}", e.index);
}
std::string form(const CE::CapsuleWithoutShape&) { return "CapsuleWithoutShape"; }
std::string form(const CE::SeparationFailed& e) {
  return fmt::format("SeparationFailed {{ shape: {} }}", e.shape);
}
std::string form(const CE::Shapes& e) { return fmt::format("Shapes({})", e.error.debug_form()); }

bool boxes_apart(const Box3& a, const math::Vec3& min, const math::Vec3& max) {
  return a.max.x < min.x || a.min.x > max.x || a.max.y < min.y || a.min.y > max.y ||
         a.max.z < min.z || a.min.z > max.z;
}

}  // namespace

std::string DmoShapeError::debug_form() const {
  return std::visit([](const auto& v) { return form(v); }, value);
}

std::string CapsuleClearanceError::debug_form() const {
  return std::visit([](const auto& v) { return form(v); }, value);
}

base::Result<std::vector<NarrowPhaseShape>, DmoShapeError> collect_dmo_contact_shapes(
    const DmoCollisionRecord& record, std::span<const DmoCollisionModel> models,
    const math::Matrix4& transform) {
  if (!record.model_index) return base::Err(SE{SE::NoCollisionModel{}});
  const uint32_t index = *record.model_index;
  if (index >= models.size()) return base::Err(SE{SE::ModelIndexOutOfRange{index, models.size()}});
  const DmoCollisionModel& model = models[index];
  std::vector<NarrowPhaseShape> shapes;
  shapes.reserve(model.primitives.size());
  const auto add = [&](const assembly::CollisionPrimitive& p) -> std::optional<SE> {
    NarrowPhaseShape s = narrow_phase_shape_from_primitive(p, transform);
    if (s.kind == NarrowPhaseShapeKind::None) return SE{SE::PrimitiveWithoutShape{shapes.size()}};
    shapes.push_back(s);
    return std::nullopt;
  };
  for (const assembly::CollisionPrimitive& p : model.primitives) {
    if (formats::collision::collision_primitive_kind(p) == assembly::kPrimitiveAggregate) {
      const uint32_t reference = p.shape_words[0];
      if (reference >= model.groups.size()) {
        return base::Err(SE{SE::UnknownGroup{reference, model.groups.size()}});
      }
      for (const assembly::CollisionPrimitive& member : model.groups[reference]) {
        if (auto e = add(member)) return base::Err(std::move(*e));
      }
      continue;
    }
    if (auto e = add(p)) return base::Err(std::move(*e));
  }
  return shapes;
}

base::Result<bool, CapsuleClearanceError> test_capsule_clearance(
    const ClearanceObject& object, std::span<const DmoCollisionModel> models,
    const math::Matrix4& transform, const ClearanceCapsule& capsule) {
  const Box3 world = transform_local_bounds(object.local_min, object.local_max, transform);
  if (boxes_apart(world, capsule.box_min, capsule.box_max)) return false;

  assembly::CollisionPrimitive p;
  p.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  p.vtable_offset = assembly::kPrimitiveCapsule;
  p.shape_words = {std::bit_cast<uint32_t>(capsule.half_height), 0, 0};
  p.radius = capsule.radius;
  p.flags = 1;
  const NarrowPhaseShape shape = narrow_phase_shape_from_primitive(p, capsule.transform);
  if (shape.kind == NarrowPhaseShapeKind::None) return base::Err(CE{CE::CapsuleWithoutShape{}});

  auto shapes = collect_dmo_contact_shapes(object.collision, models, transform);
  if (!shapes) return base::Err(CE{CE::Shapes{std::move(shapes.error())}});
  for (std::size_t i = 0; i < shapes->size(); ++i) {
    const NarrowPhaseShape& other = (*shapes)[i];
    if (other.kind == NarrowPhaseShapeKind::None) break;
    const auto sep = separation_query(shape, other);
    if (!sep) return base::Err(CE{CE::SeparationFailed{i}});
    // A NaN distance blocks: only a gap provably wider than the margins clears.
    if (!(sep->separation > shape.margin + other.margin)) return true;
  }
  return false;
}

}  // namespace tarvo2::core::physics::collision
