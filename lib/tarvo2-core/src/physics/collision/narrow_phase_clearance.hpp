#pragma once

// Whether a capsule is clear of a dynamic object's collision shapes, as the
// reset check of a dynamic object asks before putting it back; and the
// object's shapes themselves, its collision model's primitives placed by the
// object's transform with aggregates expanded into the primitives they group.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

namespace tarvo2::core::physics::collision {

// A collision model: its primitives, and the primitive groups that its
// aggregate primitives name by index (their reference word).
struct DmoCollisionModel {
  std::vector<assembly::CollisionPrimitive> primitives;
  std::vector<std::vector<assembly::CollisionPrimitive>> groups;
};

struct DmoCollisionRecord {
  std::optional<uint32_t> model_index;  // none: the object has no collision model
};

struct DmoShapeError {
  struct NoCollisionModel {
    bool operator==(const NoCollisionModel&) const = default;
  };
  struct ModelIndexOutOfRange {
    uint32_t index;
    uint64_t model_count;
    bool operator==(const ModelIndexOutOfRange&) const = default;
  };
  struct UnknownGroup {
    uint32_t reference;
    uint64_t group_count;
    bool operator==(const UnknownGroup&) const = default;
  };
  struct PrimitiveWithoutShape {
    uint64_t index;  // in collection order
    bool operator==(const PrimitiveWithoutShape&) const = default;
  };
  using Variant =
      std::variant<NoCollisionModel, ModelIndexOutOfRange, UnknownGroup, PrimitiveWithoutShape>;
  Variant value;

  DmoShapeError() = default;
  // Only the variant's own alternatives convert, so that a variant holding
  // this error beside others still picks the right alternative.
  template <typename V>
  requires std::is_constructible_v<Variant, V> DmoShapeError(V v)
      : value(std::move(v)) {}  // NOLINT: variants convert

  std::string debug_form() const;
  bool operator==(const DmoShapeError&) const = default;
};

base::Result<std::vector<NarrowPhaseShape>, DmoShapeError> collect_dmo_contact_shapes(
    const DmoCollisionRecord& record, std::span<const DmoCollisionModel> models,
    const math::Matrix4& transform);

struct ClearanceCapsule {
  math::Matrix4 transform;  // the capsule runs along its z axis
  math::Vec3 box_min;       // world box
  math::Vec3 box_max;
  float radius;
  float half_height;
};

struct ClearanceObject {
  math::Vec3 local_min;  // local box
  math::Vec3 local_max;
  DmoCollisionRecord collision;
};

struct CapsuleClearanceError {
  struct CapsuleWithoutShape {
    bool operator==(const CapsuleWithoutShape&) const = default;
  };
  struct SeparationFailed {
    uint64_t shape;
    bool operator==(const SeparationFailed&) const = default;
  };
  struct Shapes {
    DmoShapeError error;
    bool operator==(const Shapes&) const = default;
  };
  using Variant = std::variant<CapsuleWithoutShape, SeparationFailed, Shapes>;
  Variant value;

  CapsuleClearanceError() = default;
  // Only the variant's own alternatives convert, so that a variant holding
  // this error beside others still picks the right alternative.
  template <typename V>
  requires std::is_constructible_v<Variant, V> CapsuleClearanceError(V v)
      : value(std::move(v)) {}  // NOLINT: variants convert

  std::string debug_form() const;
  bool operator==(const CapsuleClearanceError&) const = default;
};

// True when the capsule (radius included) touches or overlaps a shape of
// the object placed by `transform`.
base::Result<bool, CapsuleClearanceError> test_capsule_clearance(
    const ClearanceObject& object, std::span<const DmoCollisionModel> models,
    const math::Matrix4& transform, const ClearanceCapsule& capsule);

}  // namespace tarvo2::core::physics::collision
