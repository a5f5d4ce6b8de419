#pragma once

// CollisionObjectError: the one failure of every reader and query over the
// processed collision objects (volumes, mapped arrays, clustered meshes and
// their KD trees). Its text is "invalid Tarvo 2 collision object: " and the
// variant in its field-listing form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace tarvo2::formats::collision {

struct CollisionObjectError {
  struct Truncated {
    std::uint64_t required;
    std::uint64_t actual;
    bool operator==(const Truncated&) const = default;
  };
  struct RangeOutsideObject {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t object_size;
    bool operator==(const RangeOutsideObject&) const = default;
  };
  struct UnknownVertexCompression {
    std::uint8_t value;
    bool operator==(const UnknownVertexCompression&) const = default;
  };
  struct NoClusters {
    bool operator==(const NoClusters&) const = default;
  };
  struct UnknownUnitType {
    std::uint8_t value;
    bool operator==(const UnknownUnitType&) const = default;
  };
  struct InvalidIdSize {
    std::uint8_t size;
    bool operator==(const InvalidIdSize&) const = default;
  };
  struct UnitDataSizeMismatch {
    std::uint64_t decoded;
    std::uint64_t declared;
    bool operator==(const UnitDataSizeMismatch&) const = default;
  };
  struct InvalidBoundingBox {
    bool operator==(const InvalidBoundingBox&) const = default;
  };
  struct InvalidKdAxis {
    std::uint32_t node;
    std::uint32_t axis;
    bool operator==(const InvalidKdAxis&) const = default;
  };
  struct KdBranchOutsideTree {
    std::uint64_t index;
    std::uint64_t branch_count;
    bool operator==(const KdBranchOutsideTree&) const = default;
  };
  struct KdLineStackCapacityExceeded {
    std::uint64_t capacity;
    std::uint64_t required;
    bool operator==(const KdLineStackCapacityExceeded&) const = default;
  };
  struct EncodedClusterOutsideMesh {
    std::uint64_t index;
    std::uint64_t cluster_count;
    bool operator==(const EncodedClusterOutsideMesh&) const = default;
  };
  struct EncodedUnitOffsetNotFound {
    std::uint64_t cluster;
    std::uint64_t offset;
    bool operator==(const EncodedUnitOffsetNotFound&) const = default;
  };
  struct EncodedUnitRangeOutsideCluster {
    std::uint64_t cluster;
    std::uint64_t first;
    std::uint64_t end;
    std::uint64_t unit_count;
    bool operator==(const EncodedUnitRangeOutsideCluster&) const = default;
  };
  struct VertexIndexOutsideCluster {
    std::uint64_t cluster;
    bool operator==(const VertexIndexOutsideCluster&) const = default;
  };
  struct KdEntryOutsideMappedArray {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t volume_count;
    bool operator==(const KdEntryOutsideMappedArray&) const = default;
  };
  struct IntegerOverflow {
    bool operator==(const IntegerOverflow&) const = default;
  };

  // The order is part of the format's contract: callers report errors by
  // their position in this list.
  using Variant =
      std::variant<Truncated, RangeOutsideObject, UnknownVertexCompression, NoClusters,
                   UnknownUnitType, InvalidIdSize, UnitDataSizeMismatch, InvalidBoundingBox,
                   InvalidKdAxis, KdBranchOutsideTree, KdLineStackCapacityExceeded,
                   EncodedClusterOutsideMesh, EncodedUnitOffsetNotFound,
                   EncodedUnitRangeOutsideCluster, VertexIndexOutsideCluster,
                   KdEntryOutsideMappedArray, IntegerOverflow>;
  Variant value;

  CollisionObjectError() = default;
  // Only the variant's own alternatives convert, so that a variant holding
  // this error beside others still picks the right alternative.
  template <typename V>
  requires std::is_constructible_v<Variant, V> CollisionObjectError(V v)
      : value(std::move(v)) {}  // NOLINT: variants convert

  std::size_t kind() const { return value.index(); }
  // "Truncated { required: 96, actual: 40 }", "NoClusters"
  std::string debug_form() const;
  // "invalid Tarvo 2 collision object: " and the debug form.
  std::string message() const;
  bool operator==(const CollisionObjectError&) const = default;
};

}  // namespace tarvo2::formats::collision
