#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

#include <bit>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;
using E = CollisionObjectError;

TEST(CollisionObject, ClassifiesTypeIds) {
  EXPECT_EQ(classify_collision_object_type(0x80000), kNotCollisionObject);
  EXPECT_EQ(classify_collision_object_type(0x80007), kNotCollisionObject);
  EXPECT_EQ(classify_collision_object_type(0x80003), 0x80003u);
  EXPECT_EQ(classify_collision_object_type(0x80006), kClusteredMeshType);
}

TEST(CollisionObject, ReadsVolumeFieldsAndKinds) {
  auto bytes = t::write_volume(t::box_volume({1, 2, 3}, {0.5f, 1, 2}, 0.25f));
  t::store_be(bytes, 84, 7, 4);
  t::store_be(bytes, 92, 0xABCD, 4);
  const auto volume = read_volume(bytes);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->transform[12], 1.0f);
  EXPECT_EQ(volume->transform[14], 3.0f);
  EXPECT_EQ(collision_primitive_kind(*volume), kPrimitiveBox);
  EXPECT_EQ(shape_float(*volume, 2), 2.0f);
  EXPECT_EQ(volume->radius, 0.25f);
  EXPECT_EQ(volume->group_id, 7u);
  EXPECT_EQ(volume->flags, 0xABCDu);

  t::store_be(bytes, 64, 9, 4);
  const auto odd = read_volume(bytes);
  ASSERT_TRUE(odd);
  EXPECT_EQ(collision_primitive_kind(*odd), std::nullopt);

  bytes.pop_back();
  EXPECT_EQ(read_volume(bytes).error(), E(E::Truncated{96, 95}));
}

TEST(CollisionObject, AggregateReferenceNeedsKindSixAndAWord) {
  const auto read = [](std::uint32_t kind, std::uint32_t word) {
    return volume_aggregate_reference(
        *read_volume(t::write_volume(t::raw_volume({}, kind, {word, 0, 0}))));
  };
  EXPECT_EQ(read(6, 0x00400003), std::make_pair(true, 0x00400003u));
  EXPECT_EQ(read(6, 0), std::make_pair(false, 0u));
  EXPECT_EQ(read(4, 5), std::make_pair(false, 5u));
}

TEST(CollisionObject, ReadsMappedArrayVolumesAndChecksTheirRange) {
  const std::vector<t::VolumeSpec> specs{t::sphere_volume({0, 0, 0}, 1),
                                         t::sphere_volume({5, 0, 0}, 2)};
  auto bytes = t::write_mapped_array(specs);
  const auto header = read_mapped_array_header(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->volume_count, 2u);
  const auto volumes = read_mapped_array_volumes(*header, bytes);
  ASSERT_TRUE(volumes);
  ASSERT_EQ(volumes->size(), 2u);
  EXPECT_EQ((*volumes)[1].radius, 2.0f);

  auto empty = *header;
  empty.volume_count = 0;
  empty.volumes_offset = static_cast<std::uint32_t>(bytes.size());
  EXPECT_TRUE(read_mapped_array_volumes(empty, bytes)->empty());

  auto huge = *header;
  huge.volume_count = 0xFFFFFFFF;
  EXPECT_EQ(read_mapped_array_volumes(huge, bytes).error(),
            E(E::RangeOutsideObject{64, 64 + 96ull * 0xFFFFFFFF, bytes.size()}));
  EXPECT_EQ(read_mapped_array_header(std::span(bytes).first(63)).error(), E(E::Truncated{64, 63}));
}

TEST(CollisionObject, KdTreeHeaderAtOrPastTheEnd) {
  const auto bytes = t::write_kd_tree_mapped_array({t::sphere_volume({0, 0, 0}, 1)}, 1);
  const auto n = bytes.size();
  EXPECT_EQ(read_kd_tree_header(bytes, n).error(), E(E::Truncated{48, 0}));
  EXPECT_EQ(read_kd_tree_header(bytes, n + 1).error(), E(E::RangeOutsideObject{n + 1, n + 1, n}));
  const auto header = read_kd_tree_mapped_array_header(bytes);
  ASSERT_TRUE(header);
  const auto tree = read_kd_tree_header(bytes, header->kd_tree_offset);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->branch_node_count, 0u);
  EXPECT_EQ(tree->entry_count, 1u);
}

TEST(CollisionObject, BranchNodesAreReadOnlyWhenThereAreAny) {
  KdTreeHeader tree;
  tree.branch_node_offset = 0xFFFFFF00;
  const std::vector<std::uint8_t> bytes(40);
  EXPECT_TRUE(read_kd_branch_nodes(tree, bytes)->empty());
  tree.branch_node_count = 2;
  EXPECT_EQ(read_kd_branch_nodes(tree, bytes).error(),
            E(E::RangeOutsideObject{0xFFFFFF00, 0xFFFFFF00ull + 64, 40}));
  EXPECT_EQ(read_kd_branch_node(std::span(bytes).first(31)).error(), E(E::Truncated{32, 31}));
}

TEST(CollisionObject, ReadsMeshHeaderAndClusterTable) {
  const auto spec = t::ramp_and_rail_mesh();
  t::MeshLayout layout;
  const auto bytes = t::write_clustered_mesh(spec, &layout);
  const auto header = read_clustered_mesh_header(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->group_id_size, 2);
  EXPECT_EQ(header->cluster_count, layout.cluster_offsets.size());
  const auto offsets = read_cluster_offsets(*header, bytes);
  ASSERT_TRUE(offsets);
  EXPECT_EQ(offsets->front(), layout.cluster_offsets.front());
  auto broken = *header;
  broken.cluster_count = 1000000;
  EXPECT_EQ(read_cluster_offsets(broken, bytes).error(),
            E(E::RangeOutsideObject{layout.cluster_table_offset,
                                    layout.cluster_table_offset + 4000000, bytes.size()}));
}

TEST(CollisionObject, UnitReferenceWidthFollowsMaximumClusterCount) {
  EXPECT_EQ(unit_reference_width(0x10000), 16u);
  EXPECT_EQ(unit_reference_width(0x10001), 20u);
  const auto r = split_unit_reference(0x00123456, 20);
  EXPECT_EQ(r.cluster, 0x1u);
  EXPECT_EQ(r.unit_offset, 0x23456u);
}

TEST(CollisionObject, ErrorTextListsFields) {
  EXPECT_EQ(E(E::Truncated{96, 40}).message(),
            "invalid Tarvo 2 collision object: Truncated { required: 96, actual: 40 }");
  EXPECT_EQ(E(E::NoClusters{}).debug_form(), "NoClusters");
  EXPECT_EQ(E(E::VertexIndexOutsideCluster{3}).message(),
            "invalid Tarvo 2 collision object: VertexIndexOutsideCluster { cluster: 3 }");
  EXPECT_EQ(E(E::UnknownUnitType{4}).debug_form(), "UnknownUnitType { value: 4 }");
  EXPECT_EQ(E(E::InvalidKdAxis{2, 3}).kind(), 8u);
  EXPECT_EQ(E(E::KdBranchOutsideTree{9, 1}).kind(), 9u);
}

}  // namespace
}  // namespace tarvo2::formats::collision
