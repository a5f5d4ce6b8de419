#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

#include <bit>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::collision {

namespace {

using E = CollisionObjectError;

// `count` big-endian words from `offset`, each checked before it is read.
template <std::size_t N>
CollisionResult<std::array<float, N>> read_floats(Bytes bytes, std::uint64_t offset) {
  std::array<float, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    const std::uint64_t end = offset + 4 * (k + 1);
    if (end < offset) return base::Err(E{E::IntegerOverflow{}});
    if (end > bytes.size()) return base::Err(E{E::Truncated{end, bytes.size()}});
    out[k] = std::bit_cast<float>(base::load_u32_be(bytes, static_cast<std::size_t>(end - 4)));
  }
  return out;
}

std::uint32_t u32(Bytes bytes, std::size_t offset) {
  return base::load_u32_be(bytes, offset);
}
float f32(Bytes bytes, std::size_t offset) {
  return std::bit_cast<float>(u32(bytes, offset));
}

Vector4 vector_at(Bytes bytes, std::size_t offset) {
  return {f32(bytes, offset), f32(bytes, offset + 4), f32(bytes, offset + 8),
          f32(bytes, offset + 12)};
}

void read_mapped_array_fields(Bytes bytes, MappedArrayHeader& h) {
  h.bounding_box_min = vector_at(bytes, 0);
  h.bounding_box_max = vector_at(bytes, 16);
  h.aggregate_vtable_offset = u32(bytes, 32);
  h.tag_bit_count = u32(bytes, 36);
  h.volume_count = u32(bytes, 40);
  h.aggregate_padding = u32(bytes, 44);
  h.volumes_offset = u32(bytes, 48);
}

}  // namespace

std::uint32_t classify_collision_object_type(std::uint32_t type_id) {
  return type_id >= 0x80001 && type_id <= 0x80006 ? type_id : kNotCollisionObject;
}

CollisionResult<Vector4> read_vector4(Bytes bytes, std::uint64_t offset) {
  return read_floats<4>(bytes, offset);
}

CollisionResult<Matrix4> read_matrix4(Bytes bytes, std::uint64_t offset) {
  return read_floats<16>(bytes, offset);
}

CollisionResult<Volume> read_volume(Bytes bytes) {
  if (bytes.size() < kVolumeSize) return base::Err(E{E::Truncated{kVolumeSize, bytes.size()}});
  Volume v;
  v.transform = TARVO2_TRY(read_matrix4(bytes, 0));
  v.vtable_offset = u32(bytes, 64);
  v.shape_words = {u32(bytes, 68), u32(bytes, 72), u32(bytes, 76)};
  v.radius = f32(bytes, 80);
  v.group_id = u32(bytes, 84);
  v.surface_id = u32(bytes, 88);
  v.flags = u32(bytes, 92);
  return v;
}

std::optional<std::uint32_t> collision_primitive_kind(const Volume& volume) {
  if (volume.vtable_offset > kPrimitiveAggregate) return std::nullopt;
  return volume.vtable_offset;
}

std::pair<bool, std::uint32_t> volume_aggregate_reference(const Volume& volume) {
  const std::uint32_t word = volume.shape_words[0];
  return {volume.vtable_offset == kPrimitiveAggregate && word != 0, word};
}

float shape_float(const Volume& volume, std::size_t index) {
  return std::bit_cast<float>(volume.shape_words.at(index));
}

CollisionResult<MappedArrayHeader> read_mapped_array_header(Bytes bytes) {
  if (bytes.size() < kMappedArrayHeaderSize) {
    return base::Err(E{E::Truncated{kMappedArrayHeaderSize, bytes.size()}});
  }
  MappedArrayHeader h;
  read_mapped_array_fields(bytes, h);
  return h;
}

CollisionResult<KdTreeMappedArrayHeader> read_kd_tree_mapped_array_header(Bytes bytes) {
  if (bytes.size() < kKdTreeMappedArrayHeaderSize) {
    return base::Err(E{E::Truncated{kKdTreeMappedArrayHeaderSize, bytes.size()}});
  }
  KdTreeMappedArrayHeader h;
  read_mapped_array_fields(bytes, h);
  h.kd_tree_offset = u32(bytes, 64);
  return h;
}

CollisionResult<std::vector<Volume>> read_mapped_array_volumes(const MappedArrayHeader& header,
                                                               Bytes bytes) {
  const std::uint64_t start = header.volumes_offset;
  const std::uint64_t end = start + std::uint64_t{kVolumeSize} * header.volume_count;
  if (bytes.size() < end) return base::Err(E{E::RangeOutsideObject{start, end, bytes.size()}});
  std::vector<Volume> volumes;
  volumes.reserve(header.volume_count);
  for (std::uint64_t at = start; at < end; at += kVolumeSize) {
    volumes.push_back(TARVO2_TRY(read_volume(bytes.subspan(at, kVolumeSize))));
  }
  return volumes;
}

CollisionResult<KdTreeHeader> read_kd_tree_header(Bytes bytes, std::uint64_t kd_tree_offset) {
  if (bytes.size() < kd_tree_offset) {
    return base::Err(E{E::RangeOutsideObject{kd_tree_offset, kd_tree_offset, bytes.size()}});
  }
  const std::uint64_t remaining = bytes.size() - kd_tree_offset;
  if (remaining < kKdTreeHeaderSize) {
    return base::Err(E{E::Truncated{kKdTreeHeaderSize, remaining}});
  }
  const auto tree = bytes.subspan(kd_tree_offset, kKdTreeHeaderSize);
  KdTreeHeader h;
  h.branch_node_offset = u32(tree, 0);
  h.branch_node_count = u32(tree, 4);
  h.entry_count = u32(tree, 8);
  h.bounding_box_min = vector_at(tree, 16);
  h.bounding_box_max = vector_at(tree, 32);
  return h;
}

CollisionResult<ClusteredMeshHeader> read_clustered_mesh_header(Bytes bytes) {
  if (bytes.size() < kClusteredMeshHeaderSize) {
    return base::Err(E{E::Truncated{kClusteredMeshHeaderSize, bytes.size()}});
  }
  ClusteredMeshHeader h;
  h.bounding_box_min = vector_at(bytes, 0);
  h.bounding_box_max = vector_at(bytes, 16);
  h.aggregate_vtable_offset = u32(bytes, 32);
  h.tag_bit_count = u32(bytes, 36);
  h.volume_count = u32(bytes, 40);
  h.aggregate_padding = u32(bytes, 44);
  h.kd_tree_offset = u32(bytes, 48);
  h.cluster_data_offset = u32(bytes, 52);
  h.vertex_compression_granularity = f32(bytes, 56);
  h.cluster_flags = base::load_u16_be(bytes, 60);
  h.group_id_size = bytes[62];
  h.surface_id_size = bytes[63];
  h.cluster_count = u32(bytes, 64);
  h.maximum_cluster_count = u32(bytes, 68);
  h.unit_count = u32(bytes, 72);
  h.maximum_unit_count = u32(bytes, 76);
  h.allocation_size = u32(bytes, 80);
  h.default_group_id = base::load_u16_be(bytes, 84);
  h.default_surface_id = base::load_u16_be(bytes, 86);
  h.default_edge_angle = bytes[88];
  return h;
}

CollisionResult<std::vector<KdBranchNode>> read_kd_branch_nodes(const KdTreeHeader& header,
                                                                Bytes bytes) {
  if (header.branch_node_count == 0) return std::vector<KdBranchNode>{};
  const std::uint64_t start = header.branch_node_offset;
  const std::uint64_t end = start + std::uint64_t{kKdBranchNodeSize} * header.branch_node_count;
  if (bytes.size() < end) return base::Err(E{E::RangeOutsideObject{start, end, bytes.size()}});
  std::vector<KdBranchNode> nodes;
  nodes.reserve(header.branch_node_count);
  for (std::uint64_t at = start; at < end; at += kKdBranchNodeSize) {
    nodes.push_back(TARVO2_TRY(read_kd_branch_node(bytes.subspan(at, kKdBranchNodeSize))));
  }
  return nodes;
}

CollisionResult<KdBranchNode> read_kd_branch_node(Bytes node) {
  if (node.size() < kKdBranchNodeSize) {
    return base::Err(E{E::Truncated{kKdBranchNodeSize, node.size()}});
  }
  KdBranchNode n;
  n.link_word = u32(node, 0);
  n.axis = u32(node, 4);
  n.lower_content = u32(node, 8);
  n.lower_index = u32(node, 12);
  n.upper_content = u32(node, 16);
  n.upper_index = u32(node, 20);
  n.lower_extent = f32(node, 24);
  n.upper_extent = f32(node, 28);
  return n;
}

CollisionResult<std::vector<std::uint32_t>> read_cluster_offsets(const ClusteredMeshHeader& header,
                                                                 Bytes bytes) {
  const std::uint64_t start = header.cluster_data_offset;
  const std::uint64_t end = start + std::uint64_t{4} * header.cluster_count;
  if (bytes.size() < end) return base::Err(E{E::RangeOutsideObject{start, end, bytes.size()}});
  std::vector<std::uint32_t> offsets;
  offsets.reserve(header.cluster_count);
  for (std::uint64_t at = start; at < end; at += 4) {
    offsets.push_back(u32(bytes, static_cast<std::size_t>(at)));
  }
  return offsets;
}

unsigned unit_reference_width(std::uint32_t maximum_cluster_count) {
  return maximum_cluster_count <= 0x10000 ? 16u : 20u;
}

UnitReference split_unit_reference(std::uint32_t reference, unsigned width) {
  return {reference >> width, reference & ((1u << width) - 1u)};
}

}  // namespace tarvo2::formats::collision
