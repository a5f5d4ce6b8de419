#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"

#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;
using E = CollisionObjectError;

TEST(CollisionObjectAccess, VerticesMatchTheDecodedClusterInEveryMode) {
  for (const int mode : {0, 1, 2}) {
    auto spec = t::terrain_mesh(3, 6.0f);
    spec.compression_mode = static_cast<std::uint8_t>(mode);
    spec.granularity = 0.5f;
    for (auto& v : spec.vertices) v[2] = 0.5f * std::round(v[2] * 2.0f);
    const auto bytes = t::write_clustered_mesh(spec);
    const auto header = *read_clustered_mesh_header(bytes);
    const auto view = collision_object_view(header, bytes);
    const auto decoded = *decode_mesh_clusters(header, bytes);
    for (std::uint32_t c = 0; c < header.cluster_count; ++c) {
      const auto cluster = collision_cluster(view, bytes, c);
      ASSERT_TRUE(cluster);
      EXPECT_EQ(cluster->compression, mode);
      for (std::uint8_t v = 0; v < cluster->vertex_count; ++v) {
        EXPECT_EQ(*cluster_vertex(*cluster, view, v),
                  decode_vertex_position(decoded[c].vertices[v], 0.5f));
      }
      EXPECT_EQ(cluster_vertex(*cluster, view, cluster->vertex_count).error(),
                E(E::VertexIndexOutsideCluster{c}));
    }
    EXPECT_EQ(collision_cluster(view, bytes, header.cluster_count).error(),
              E(E::EncodedClusterOutsideMesh{header.cluster_count, header.cluster_count}));
  }
}

TEST(CollisionObjectAccess, ClusterBoundsAndSizes) {
  auto bytes = t::write_clustered_mesh(t::ramp_and_rail_mesh());
  const auto header = *read_clustered_mesh_header(bytes);
  const auto view = collision_object_view(header, bytes);
  const auto table = header.cluster_data_offset;
  const auto offset = base::load_u32_be(bytes, table);
  const auto recorded = base::load_u16_be(std::span(bytes).subspan(offset), 8);

  auto cut = bytes;
  t::store_be(cut, offset + 8, 20, 2);
  EXPECT_EQ(collision_cluster(view, cut, 0)->size, 20u);
  t::store_be(cut, offset + 8, 0xFFFF, 2);
  EXPECT_EQ(collision_cluster(view, cut, 0)->size, cut.size() - offset);
  EXPECT_EQ(collision_cluster(view, bytes, 0)->size, recorded);

  auto at_end = bytes;
  t::store_be(at_end, table, at_end.size(), 4);
  EXPECT_EQ(collision_cluster(view, at_end, 0).error(), E(E::Truncated{16, 0}));
  t::store_be(at_end, table, at_end.size() + 1, 4);
  EXPECT_EQ(collision_cluster(view, at_end, 0).error(),
            E(E::RangeOutsideObject{at_end.size() + 1, at_end.size() + 1, at_end.size()}));
  EXPECT_EQ(collision_cluster(view, std::span(bytes).first(table + 2), 0).error(),
            E(E::Truncated{table + 4, table + 2}));
  EXPECT_EQ(unit_walk_start(), UnitWalkPosition{});
}

TEST(CollisionObjectAccess, Mode1VertexSaturatesAndShortClustersFail) {
  std::vector<std::uint8_t> bytes(34);
  t::store_be(bytes, 8, 34, 2);
  bytes[10] = 1;
  bytes[12] = 1;
  t::store_be(bytes, 16, 2147483000, 4);
  t::store_be(bytes, 28, 65535, 2);
  CollisionObjectView view{bytes, 0, 1, 1.0f};
  CollisionCluster cluster{bytes, 34, 0, 0, 1, 1};
  EXPECT_EQ((*cluster_vertex(cluster, view, 0))[0], 2147483648.0f);
  cluster.size = 22;
  EXPECT_EQ(cluster_vertex(cluster, view, 0).error(), E(E::Truncated{24, 22}));
  cluster.size = 30;
  EXPECT_EQ(cluster_vertex(cluster, view, 0).error(), E(E::Truncated{6, 2}));
  cluster.compression = 3;
  EXPECT_EQ(cluster_vertex(cluster, view, 0).error(), E(E::UnknownVertexCompression{3}));
  // Mode 0 keeps the stored floats whatever the granularity.
  t::BeBuffer floats(32);
  floats.put_f32(16, 1.5f);
  floats.put_f32(20, -2.0f);
  CollisionCluster plain{floats.span(), 32, 0, 0, 1, 0};
  CollisionObjectView scaled{floats.span(), 0, 1, 8.0f};
  EXPECT_EQ(*cluster_vertex(plain, scaled, 0), (Vec3{1.5f, -2.0f, 0}));
}

}  // namespace
}  // namespace tarvo2::formats::collision
