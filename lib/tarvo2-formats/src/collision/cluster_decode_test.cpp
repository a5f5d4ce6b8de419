#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

#include <bit>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;
using E = CollisionObjectError;

std::vector<std::uint8_t> cluster_header(std::uint16_t total, std::uint8_t mode,
                                         std::uint8_t vertices = 0) {
  std::vector<std::uint8_t> c(16);
  t::store_be(c, 8, total, 2);
  c[10] = vertices;
  c[12] = mode;
  c.resize(std::max<std::size_t>(total, 16));
  return c;
}

TEST(ClusterDecode, EmptyClusterAndHeaderFaults) {
  const auto empty = decode_cluster(cluster_header(16, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->vertices.empty() && empty->normals.empty() && empty->unit_data.empty());

  EXPECT_EQ(decode_cluster(std::vector<std::uint8_t>(15)).error(), E(E::Truncated{16, 15}));
  auto too_big = cluster_header(16, 0);
  t::store_be(too_big, 8, 17, 2);
  EXPECT_EQ(decode_cluster(too_big).error(), E(E::RangeOutsideObject{0, 17, 16}));
  EXPECT_EQ(decode_cluster(cluster_header(16, 3)).error(), E(E::UnknownVertexCompression{3}));
  EXPECT_EQ(decode_cluster(cluster_header(27, 1)).error(), E(E::RangeOutsideObject{28, 28, 27}));
  auto units = cluster_header(16, 0);
  t::store_be(units, 2, 1, 2);  // one byte of unit data that the cluster lacks
  EXPECT_EQ(decode_cluster(units).error(), E(E::RangeOutsideObject{16, 17, 16}));
}

TEST(ClusterDecode, Mode1CoordinatesSaturateInsteadOfWrapping) {
  auto c = cluster_header(34, 1, 1);
  t::store_be(c, 16, 0x7FFFFFFF, 4);
  t::store_be(c, 20, 2147483000, 4);
  t::store_be(c, 24, static_cast<std::uint32_t>(-5), 4);
  t::store_be(c, 28, 1, 2);
  t::store_be(c, 30, 65535, 2);
  t::store_be(c, 32, 2, 2);
  const auto cluster = decode_cluster(c);
  ASSERT_TRUE(cluster);
  const auto p = decode_vertex_position(cluster->vertices[0], 0.5f);
  EXPECT_EQ(p[0], 1073741824.0f);
  EXPECT_EQ(p[1], 1073741824.0f);
  EXPECT_EQ(p[2], -1.5f);
}

ClusteredMeshHeader id_header(std::uint8_t group_size, std::uint8_t surface_size) {
  ClusteredMeshHeader h;
  h.group_id_size = group_size;
  h.surface_id_size = surface_size;
  return h;
}

TEST(ClusterDecode, DecodesUnitsByTypeAndFlags) {
  const auto header = id_header(2, 1);
  const std::vector<std::uint8_t> strip{0x43, 2, 0, 1, 2, 3, 0x34, 0x12};
  const auto unit = decode_unit(strip, 5, header);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit_type, 3);
  EXPECT_EQ(unit->vertex_indices, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_TRUE(unit->edge_codes.empty());
  EXPECT_EQ(unit->group_id, 0x1234);
  EXPECT_EQ(unit->surface_id, std::nullopt);
  EXPECT_EQ(unit->encoded_size, 8u);
  EXPECT_EQ(unit->offset, 5u);

  const std::vector<std::uint8_t> coded{0xE3, 2, 0, 1, 2, 3, 9, 9, 9, 9, 0x34, 0x12, 7};
  const auto full = decode_unit(coded, 0, header);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->edge_codes.size(), 4u);
  EXPECT_EQ(full->surface_id, 7);

  struct Case {
    std::vector<std::uint8_t> bytes;
    ClusteredMeshHeader header;
    E error;
  };
  const Case cases[] = {
      {{}, header, E::Truncated{1, 0}},
      {{0x24}, header, E::UnknownUnitType{4}},
      {{0x03}, header, E::Truncated{2, 1}},
      {{0x00, 1, 2}, header, E::Truncated{4, 3}},
      {{0x20, 1, 2, 3, 0}, header, E::Truncated{7, 5}},
      {{0x40, 1, 2, 3}, id_header(0, 1), E::InvalidIdSize{0}},
      {{0x40, 1, 2, 3, 0}, header, E::Truncated{6, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_unit(c.bytes, 0, c.header).error(), c.error) << c.error.debug_form();
  }
}

TEST(ClusterDecode, UnitTrianglesOfQuadsAndStrips) {
  ClusterUnit quad;
  quad.unit_type = 2;
  quad.vertex_indices = {0, 1, 2, 3};
  using Tri = std::array<std::uint8_t, 3>;
  EXPECT_EQ(unit_triangles(quad), (std::vector<Tri>{{0, 1, 2}, {3, 2, 1}}));
  ClusterUnit strip;
  strip.unit_type = 3;
  strip.vertex_indices = {0, 1, 2, 3, 4};
  EXPECT_EQ(unit_triangles(strip), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
}

TEST(ClusterDecode, UnitDataMustBeConsumedExactly) {
  DecodedCluster cluster;
  cluster.unit_data = {0, 1, 2};
  EXPECT_EQ(decode_cluster_units(cluster, id_header(2, 2)).error(),
            E(E::UnitDataSizeMismatch{0, 3}));
  cluster.unit_count = 2;
  cluster.unit_data = {0, 1, 2, 3, 0, 1, 2};
  EXPECT_EQ(decode_cluster_units(cluster, id_header(2, 2)).error(), E(E::Truncated{4, 3}));
}

struct DecodedFixture {
  t::MeshSpec spec;
  std::vector<std::uint8_t> bytes;
  ClusteredMeshHeader header;
  t::MeshLayout layout;
};

DecodedFixture fixture(t::MeshSpec spec) {
  DecodedFixture f{std::move(spec), {}, {}, {}};
  f.bytes = t::write_clustered_mesh(f.spec, &f.layout);
  f.header = *read_clustered_mesh_header(f.bytes);
  return f;
}

TEST(ClusterDecode, LeafRunsDecodeAcrossClustersInEveryCompression) {
  for (const int mode : {0, 1, 2}) {
    auto spec = t::terrain_mesh(4, 8.0f);
    spec.compression_mode = static_cast<std::uint8_t>(mode);
    spec.granularity = 0.25f;
    for (auto& v : spec.vertices) v[2] = 0.25f * std::round(v[2] * 4.0f);
    spec.max_cluster_units = 5;
    auto f = fixture(spec);
    ASSERT_GT(f.header.cluster_count, 2u);
    // Every unit from the first one, running through all clusters.
    const auto triangles = decode_leaves_triangles(
        f.header, f.bytes, {{0, static_cast<std::uint32_t>(f.spec.units.size())}});
    ASSERT_TRUE(triangles) << triangles.error().debug_form();
    const auto reference = t::spec_triangles(f.spec);
    ASSERT_EQ(triangles->size(), reference.size());
    for (std::size_t i = 0; i < triangles->size(); ++i) {
      const std::size_t unit = f.layout.unit_order[i];
      EXPECT_EQ((*triangles)[i].vertices, reference[unit].vertices) << mode << " " << i;
    }
    // One unit past the end of the last cluster.
    EXPECT_EQ(decode_leaves_triangles(f.header, f.bytes,
                                      {{0, static_cast<std::uint32_t>(f.spec.units.size() + 1)}})
                  .error(),
              E(E::EncodedClusterOutsideMesh{f.header.cluster_count, f.header.cluster_count}));
  }
}

TEST(ClusterDecode, LeafReferenceFaults) {
  auto f = fixture(t::ramp_and_rail_mesh());
  const auto mesh = decode_clustered_mesh(f.header, f.bytes);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(decoded_mesh_leaves_triangles(*mesh, {{5u << 16, 0}}).error(),
            E(E::EncodedClusterOutsideMesh{5, 1}));
  EXPECT_EQ(decoded_mesh_leaves_triangles(*mesh, {{1, 0}}).error(),
            E(E::EncodedUnitOffsetNotFound{0, 1}));
  auto broken = *mesh;
  broken.units[0][0].vertex_indices[1] = 255;
  EXPECT_EQ(decoded_mesh_leaves_triangles(broken, {{0, 1}}).error(),
            E(E::VertexIndexOutsideCluster{0}));
  auto short_run = *mesh;
  short_run.units[0].resize(1);
  short_run.clusters.push_back(short_run.clusters[0]);
  short_run.units.emplace_back();
  EXPECT_EQ(decoded_mesh_leaves_triangles(short_run, {{0, 2}}).error(),
            E(E::EncodedUnitRangeOutsideCluster{1, 0, 1, 0}));
}

TEST(ClusterDecode, RampCarriesIdsAndFirstClusterNeedsOne) {
  auto f = fixture(t::ramp_and_rail_mesh());
  const auto mesh = decode_clustered_mesh(f.header, f.bytes);
  ASSERT_TRUE(mesh);
  const auto all = decoded_mesh_leaves_triangles(*mesh, {{0, 6}});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 12u);
  std::size_t ramp = 0;
  for (const auto& tri : *all) {
    if (tri.group_id == 1) {
      EXPECT_EQ(tri.surface_id, 10);
      ++ramp;
    }
  }
  EXPECT_EQ(ramp, 2u);
  auto none = f.header;
  none.cluster_count = 0;
  EXPECT_EQ(first_mesh_cluster(none, f.bytes).error(), E(E::NoClusters{}));
}

TEST(ClusterDecode, ATableRepeatingOneClusterCannotMultiplyTheData) {
  auto f = fixture(t::ramp_and_rail_mesh());
  const auto first = f.layout.cluster_offsets[0];
  const std::size_t table = f.bytes.size();
  const std::size_t repeats = f.bytes.size();  // far more bytes than the object
  for (std::size_t i = 0; i < repeats; ++i) t::append_be(f.bytes, first, 4);
  t::store_be(f.bytes, 52, table, 4);
  t::store_be(f.bytes, 64, repeats, 4);
  const auto header = *read_clustered_mesh_header(f.bytes);
  const auto result = decode_clustered_mesh(header, f.bytes);
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<E::RangeOutsideObject>(result.error().value));
}

TEST(ClusterDecode, CursorKeepsItsClusterAndCacheSharesOne) {
  auto spec = t::terrain_mesh(4, 8.0f);
  spec.max_cluster_units = 8;
  auto f = fixture(spec);
  auto cursor = new_cluster_cursor();
  const auto first = mesh_cluster(f.header, f.bytes, 1, cursor);
  ASSERT_TRUE(first);
  EXPECT_EQ(*mesh_cluster(f.header, f.bytes, 1, cursor), *first);
  EXPECT_EQ(mesh_cluster(f.header, f.bytes, f.header.cluster_count, cursor).error(),
            E(E::EncodedClusterOutsideMesh{f.header.cluster_count, f.header.cluster_count}));
  EXPECT_EQ(cursor.index, 1u);

  SharedClusterCache cache;
  std::vector<std::thread> threads;
  std::vector<const DecodedCluster*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      auto own = new_cluster_cursor(&cache);
      for (std::uint32_t c = 0; c < f.header.cluster_count; ++c) {
        ASSERT_TRUE(mesh_cluster(f.header, f.bytes, c, own));
      }
      seen[i] = *mesh_cluster(f.header, f.bytes, 0, own);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(cache.size(), f.header.cluster_count);
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(ClusterDecode, CacheStaysWithinItsBudget) {
  auto f = fixture(t::terrain_mesh(4, 8.0f));
  SharedClusterCache tiny(16);
  const auto offset = static_cast<std::uint32_t>(f.layout.cluster_offsets[0]);
  const auto a = cached_cluster(tiny, f.bytes, offset);
  const auto b = cached_cluster(tiny, f.bytes, offset);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ(tiny.size(), 0u);
  EXPECT_EQ(cached_cluster(tiny, f.bytes, static_cast<std::uint32_t>(f.bytes.size() + 1)).error(),
            E(E::RangeOutsideObject{f.bytes.size() + 1, f.bytes.size() + 1, f.bytes.size()}));
}

}  // namespace
}  // namespace tarvo2::formats::collision
