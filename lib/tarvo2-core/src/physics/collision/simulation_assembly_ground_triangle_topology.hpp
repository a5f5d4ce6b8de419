#pragma once

// How one native unit of a clustered collision mesh becomes triangles: the
// unit's topology (triangle count, vertex and edge-code slots), the decoding
// of edge codes into edge cosines and triangle flags, the classification of a
// quad's shared diagonal, and the triangle record (`NativeGp`) that line
// tests, the ground triangle cache and ground contacts read.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_error.hpp"

namespace tarvo2::core::physics::collision {

// A unit as the mesh's unit decoder gives it: type, header flags, vertex
// indices into its cluster, optional edge codes and ids, and its offset.
using NativeUnit = formats::collision::ClusterUnit;
using ClusteredMeshError = formats::collision::CollisionObjectError;

inline constexpr std::uint8_t kNativeGpTriangleKind = 2;
inline constexpr std::uint8_t kNativeGpEmptyKind = 255;
inline constexpr std::uint32_t kTriangleFlagsWithoutEdgeCodes = 0x1E0;

struct NativeGp {
  std::uint64_t cluster_index = 0;
  std::uint64_t unit_offset = 0;
  std::uint8_t triangle_index = 0;
  std::array<float, 3> vertex_weights{};
  float normal_w = 0.0f;
  std::uint32_t reserved0 = 0;
  std::uint32_t packed_ids = 0;  // group id, surface id << 16
  std::array<math::Vec3, 3> vertices{};
  math::Vec3 normal{};
  std::array<float, 6> reserved1{};
  std::array<math::Vec3, 3> edge_directions{};  // C - A, B - C, A - B, unit length
  std::array<float, 3> edge_lengths{};
  float reserved2 = 0.0f;
  std::array<float, 3> edge_cosines{};
  std::uint32_t flags = 0;
  std::array<std::uint8_t, 2> shape_bytes{};
  std::uint8_t kind = kNativeGpEmptyKind;

  std::uint16_t surface_id() const { return static_cast<std::uint16_t>(packed_ids >> 16); }
};

// The at most two triangles of one unit. Slots below `count` are filled,
// the others empty.
struct NativeGpBatch {
  std::array<NativeGp, 2> slots{};
  std::uint8_t count = 0;
};

// A static ground triangle as exported to the sequel mode; it carries no ids.
struct GroundExportTriangle {
  std::array<math::Vec3, 3> vertices{};
  std::array<float, 3> edge_cosines{};
  std::uint32_t flags = 0;
};

struct NativeUnitError {
  struct VertexDecode {
    ClusteredMeshError error;
    bool operator==(const VertexDecode&) const = default;
  };
  struct InvalidVertexCount {
    std::uint8_t unit_type;
    std::uint64_t actual;
    std::uint64_t expected;
    bool operator==(const InvalidVertexCount&) const = default;
  };
  struct InvalidEdgeCount {
    std::uint64_t actual;
    std::uint64_t expected;
    bool operator==(const InvalidEdgeCount&) const = default;
  };
  struct VertexOutsideCluster {
    std::uint8_t index;
    bool operator==(const VertexOutsideCluster&) const = default;
  };
  struct MissingQuadDiagonal {
    bool operator==(const MissingQuadDiagonal&) const = default;
  };
  struct UnsupportedTriangleListCount {
    std::uint64_t count;
    bool operator==(const UnsupportedTriangleListCount&) const = default;
  };
  struct AssemblyNativeAssertedPrimitiveCount {
    std::uint8_t unit_type;
    std::uint64_t count;
    bool operator==(const AssemblyNativeAssertedPrimitiveCount&) const = default;
  };
  using Variant = std::variant<VertexDecode, InvalidVertexCount, InvalidEdgeCount,
                               VertexOutsideCluster, MissingQuadDiagonal,
                               UnsupportedTriangleListCount, AssemblyNativeAssertedPrimitiveCount>;
  Variant value;

  NativeUnitError() = default;
  // Only the variant's own alternatives convert, so that a variant holding
  // this error beside others still picks the right alternative.
  template <typename V>
  requires std::is_constructible_v<Variant, V> NativeUnitError(V v)
      : value(std::move(v)) {}  // NOLINT: variants convert

  // "InvalidVertexCount { unit_type: 2, actual: 3, expected: 4 }"
  std::string debug_form() const;
  bool operator==(const NativeUnitError&) const = default;
};

template <typename T>
using NativeUnitResult = base::Result<T, NativeUnitError>;

// Line tests accept whatever a well-formed mesh may hold; the ground cache
// and the ground export insist on one or two triangles.
enum class UnitValidation : std::uint8_t { kLenient, kStrict };

// The unit's triangle count: 0, 1 or 2 (lenient), 1 or 2 (strict).
NativeUnitResult<std::uint8_t> validate_native_unit(const NativeUnit& unit, UnitValidation mode);

// The cosine of the dihedral angle that edge-code angle bits k (0 to 31) name.
float decode_edge_cosine(std::uint8_t k);

// The flags of a triangle whose three edge-code slots hold `codes`.
std::uint32_t encode_triangle_flags(const std::array<std::uint8_t, 3>& codes,
                                    std::uint16_t cluster_flags);

struct QuadDiagonal {
  bool convex = false;
  float fold_cosine = 1.0f;
};

// The dot product of plain-float geometry: fma(y, y', fma(z, z', x * x')).
float fused_dot3(const math::Vec3& a, const math::Vec3& b);
using Dot3 = float (*)(const math::Vec3& a, const math::Vec3& b);

// The diagonal p1-p2 shared by (p0, p1, p2) and (p3, p2, p1): convex when
// p2 - p1 points along N1 x N2, and the cosine of the fold between the two
// normals (1 when either has no usable length). `dot` takes the squared
// lengths and dot products.
QuadDiagonal classify_quad_diagonal(const math::Vec3& p0, const math::Vec3& p1,
                                    const math::Vec3& p2, const math::Vec3& p3,
                                    Dot3 dot = fused_dot3);

// The slot codes of a triangle: (c0, c1, c2) for a single triangle; for the
// two triangles of a quad, (c0, d0, c2) and (c3, d1, c1) where the diagonal's
// codes take their vertex bit from c1 or c2 and their edge bit from convexity.
std::array<std::array<std::uint8_t, 3>, 2> quad_slot_codes(std::span<const std::uint8_t> codes,
                                                           bool convex);

// 0, 1, ..., n - 1: a unit re-indexed against its materialised vertices.
// Validation bounds n by 4; more is a broken invariant.
std::vector<std::uint8_t> materialized_vertex_indices(std::size_t n);

NativeGpBatch empty_native_gp_batch();
// The published slots; an empty slot among them is a broken invariant.
std::span<const NativeGp> native_gp_batch_slots(const NativeGpBatch& batch);

// Group id in the low half, surface id in the high half; absent ids are 0.
std::uint32_t pack_unit_ids(const NativeUnit& unit);

}  // namespace tarvo2::core::physics::collision
