#include "lib/tarvo2-formats/src/collision/mesh_box_query.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"

#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;
using E = CollisionObjectError;

TEST(MeshBoxQuery, RailBoxGivesRailTriangles) {
  const auto bytes = t::write_clustered_mesh(t::ramp_and_rail_mesh());
  const CollisionMesh mesh{bytes, read_clustered_mesh_header(bytes)->kd_tree_offset};
  CollisionMeshDecodeCell cell;
  std::vector<MeshTriangle> out;
  ASSERT_TRUE(query_collision_mesh_box(out, mesh, cell, {5, 0.4f, 0.4f}, {5.5f, 0.6f, 0.6f}));
  ASSERT_FALSE(out.empty());
  for (const auto& tri : out) EXPECT_NE(tri.group_id, 1);
}

TEST(MeshBoxQuery, BoxBetweenLeavesFindsNothingButDecodesTheMesh) {
  t::MeshSpec spec;
  spec.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  spec.units = {t::triangle_unit(0, 1, 2), t::triangle_unit(3, 4, 5)};
  spec.leaf_size = 1;
  const auto bytes = t::write_clustered_mesh(spec);
  const CollisionMesh mesh{bytes, read_clustered_mesh_header(bytes)->kd_tree_offset};
  CollisionMeshDecodeCell cell;
  std::vector<MeshTriangle> none;
  ASSERT_TRUE(query_collision_mesh_box(none, mesh, cell, {5, -1, -1}, {6, 2, 1}));
  EXPECT_TRUE(none.empty());
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_TRUE(cell.get()->ok());
  std::vector<MeshTriangle> right;
  ASSERT_TRUE(query_collision_mesh_box(right, mesh, cell, {9, -1, -1}, {12, 2, 1}));
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].vertices[0][0], 10.0f);
}

TEST(MeshBoxQuery, BadBoxLeavesTheCellAndDecodeErrorsStick) {
  auto bytes = t::write_clustered_mesh(t::ramp_and_rail_mesh());
  const auto header = *read_clustered_mesh_header(bytes);
  const CollisionMesh mesh{bytes, header.kd_tree_offset};
  CollisionMeshDecodeCell cell;
  std::vector<MeshTriangle> out;
  EXPECT_EQ(query_collision_mesh_box(out, mesh, cell, {1, 0, 0}, {0, 1, 1}).error(),
            E(E::InvalidBoundingBox{}));
  EXPECT_EQ(cell.get(), nullptr);

  // A first cluster with an unknown compression: every query reports it.
  const auto cluster = base::load_u32_be(bytes, header.cluster_data_offset);
  bytes[cluster + 12] = 7;
  const CollisionMesh broken{bytes, header.kd_tree_offset};
  CollisionMeshDecodeCell broken_cell;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        query_collision_mesh_box(out, broken, broken_cell, {50, 50, 50}, {51, 51, 51}).error(),
        E(E::UnknownVertexCompression{7}));
  }
  const CollisionMesh past{bytes, static_cast<std::uint32_t>(bytes.size() + 1)};
  EXPECT_EQ(query_collision_mesh_box(out, past, cell, {0, 0, 0}, {1, 1, 1}).error(),
            E(E::RangeOutsideObject{bytes.size() + 1, bytes.size() + 1, bytes.size()}));
}

}  // namespace
}  // namespace tarvo2::formats::collision
