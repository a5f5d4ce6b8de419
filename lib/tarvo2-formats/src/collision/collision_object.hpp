#pragma once

// Processed collision objects: the big-endian records that an arena object of
// a collision type holds. A single `Volume` (a primitive shape in its own
// frame), a `MappedArray` of volumes, a `KdTreeMappedArray` of volumes with a
// KD tree over them, and a `ClusteredMesh` of compressed triangle clusters
// with a KD tree over their units. Offsets inside an object count from the
// start of the object's bytes; every read is checked against those bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_error.hpp"

namespace tarvo2::formats::collision {

template <typename T>
using CollisionResult = base::Result<T, CollisionObjectError>;
using Bytes = std::span<const std::uint8_t>;

using Vector4 = std::array<float, 4>;   // x, y, z, w (w is carried, never used)
using Matrix4 = std::array<float, 16>;  // row by row
using Vec3 = std::array<float, 3>;

inline constexpr std::uint32_t kNotCollisionObject = 0x80000;
inline constexpr std::uint32_t kVolumeType = 0x80001;
inline constexpr std::uint32_t kMappedArrayType = 0x80002;
inline constexpr std::uint32_t kKdTreeMappedArrayType = 0x80004;
inline constexpr std::uint32_t kClusteredMeshType = 0x80006;

inline constexpr std::size_t kVolumeSize = 96;
inline constexpr std::size_t kMappedArrayHeaderSize = 64;
inline constexpr std::size_t kKdTreeMappedArrayHeaderSize = 80;
inline constexpr std::size_t kClusteredMeshHeaderSize = 96;
inline constexpr std::size_t kKdTreeHeaderSize = 48;
inline constexpr std::size_t kKdBranchNodeSize = 32;

// A KD child whose content word is this is a branch node, not a leaf.
inline constexpr std::uint32_t kKdBranchContent = 0xFFFFFFFF;

inline constexpr std::uint32_t kPrimitiveSphere = 1;
inline constexpr std::uint32_t kPrimitiveBox = 4;
inline constexpr std::uint32_t kPrimitiveCylinder = 5;
inline constexpr std::uint32_t kPrimitiveAggregate = 6;

struct Volume {
  Matrix4 transform{};              // rows 0..2: local axes in the owner's frame; row 3: origin
  std::uint32_t vtable_offset = 0;  // the primitive kind
  std::array<std::uint32_t, 3> shape_words{};
  float radius = 0.0f;
  std::uint32_t group_id = 0;
  std::uint32_t surface_id = 0;
  std::uint32_t flags = 0;
  bool operator==(const Volume&) const = default;
};

struct MappedArrayHeader {
  Vector4 bounding_box_min{};
  Vector4 bounding_box_max{};
  std::uint32_t aggregate_vtable_offset = 0;
  std::uint32_t tag_bit_count = 0;
  std::uint32_t volume_count = 0;
  std::uint32_t aggregate_padding = 0;
  std::uint32_t volumes_offset = 0;
  bool operator==(const MappedArrayHeader&) const = default;
};

struct KdTreeMappedArrayHeader : MappedArrayHeader {
  std::uint32_t kd_tree_offset = 0;
  bool operator==(const KdTreeMappedArrayHeader&) const = default;
};

struct ClusteredMeshHeader {
  Vector4 bounding_box_min{};
  Vector4 bounding_box_max{};
  std::uint32_t aggregate_vtable_offset = 0;
  std::uint32_t tag_bit_count = 0;
  std::uint32_t volume_count = 0;
  std::uint32_t aggregate_padding = 0;
  std::uint32_t kd_tree_offset = 0;
  std::uint32_t cluster_data_offset = 0;
  float vertex_compression_granularity = 0.0f;
  std::uint16_t cluster_flags = 0;
  std::uint8_t group_id_size = 0;
  std::uint8_t surface_id_size = 0;
  std::uint32_t cluster_count = 0;
  std::uint32_t maximum_cluster_count = 0;
  std::uint32_t unit_count = 0;
  std::uint32_t maximum_unit_count = 0;
  std::uint32_t allocation_size = 0;
  std::uint16_t default_group_id = 0;
  std::uint16_t default_surface_id = 0;
  std::uint8_t default_edge_angle = 0;
  bool operator==(const ClusteredMeshHeader&) const = default;
};

struct KdTreeHeader {
  std::uint32_t branch_node_offset = 0;
  std::uint32_t branch_node_count = 0;  // 0: the whole tree is one leaf
  std::uint32_t entry_count = 0;
  Vector4 bounding_box_min{};
  Vector4 bounding_box_max{};
  bool operator==(const KdTreeHeader&) const = default;
};

struct KdBranchNode {
  std::uint32_t lower_content = 0;  // kKdBranchContent, or the leaf's entry count
  std::uint32_t lower_index = 0;    // branch index, or the leaf's first entry
  std::uint32_t upper_content = 0;
  std::uint32_t upper_index = 0;
  float lower_extent = 0.0f;  // the lower child's maximum along the axis
  float upper_extent = 0.0f;  // the upper child's minimum along the axis
  std::uint32_t link_word = 0;
  std::uint32_t axis = 0;
  bool operator==(const KdBranchNode&) const = default;
};

// The id itself for 0x80001 to 0x80006, else kNotCollisionObject.
std::uint32_t classify_collision_object_type(std::uint32_t type_id);

CollisionResult<Vector4> read_vector4(Bytes bytes, std::uint64_t offset);
CollisionResult<Matrix4> read_matrix4(Bytes bytes, std::uint64_t offset);

CollisionResult<Volume> read_volume(Bytes bytes);
// 0 to 6; none for a stored kind of 7 or more.
std::optional<std::uint32_t> collision_primitive_kind(const Volume& volume);
// (true, word 0) for an aggregate volume with a reference, else (false, word 0).
std::pair<bool, std::uint32_t> volume_aggregate_reference(const Volume& volume);
// Shape word `index` read as a float.
float shape_float(const Volume& volume, std::size_t index);

CollisionResult<MappedArrayHeader> read_mapped_array_header(Bytes bytes);
CollisionResult<KdTreeMappedArrayHeader> read_kd_tree_mapped_array_header(Bytes bytes);
CollisionResult<std::vector<Volume>> read_mapped_array_volumes(const MappedArrayHeader& header,
                                                               Bytes bytes);
CollisionResult<KdTreeHeader> read_kd_tree_header(Bytes bytes, std::uint64_t kd_tree_offset);
CollisionResult<ClusteredMeshHeader> read_clustered_mesh_header(Bytes bytes);
CollisionResult<std::vector<KdBranchNode>> read_kd_branch_nodes(const KdTreeHeader& header,
                                                                Bytes bytes);
CollisionResult<KdBranchNode> read_kd_branch_node(Bytes node_bytes);
CollisionResult<std::vector<std::uint32_t>> read_cluster_offsets(const ClusteredMeshHeader& header,
                                                                 Bytes bytes);

// Width of the unit-offset part of a unit reference: 16 bits while the mesh
// may hold at most 65536 clusters, 20 bits beyond.
unsigned unit_reference_width(std::uint32_t maximum_cluster_count);
struct UnitReference {
  std::uint32_t cluster = 0;
  std::uint32_t unit_offset = 0;
};
UnitReference split_unit_reference(std::uint32_t reference, unsigned width);

}  // namespace tarvo2::formats::collision
