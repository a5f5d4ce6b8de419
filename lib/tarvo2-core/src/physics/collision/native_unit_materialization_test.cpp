#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/src/math/bits_for_test.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::testing::bits;
using testing::make_fixture_mesh;
using testing::triangle_unit;
namespace ft = formats::testing;

NativeUnit unit_of(std::uint8_t type, std::size_t n, bool flagged_codes, std::size_t codes) {
  NativeUnit u;
  u.unit_type = type;
  u.unit_flags = static_cast<std::uint8_t>(type | (flagged_codes ? 0x20 : 0));
  u.vertex_indices.assign(n, 0);
  u.edge_codes.assign(codes, 0);
  return u;
}

TEST(NativeUnitValidation, CountsTrianglesOrRejectsByMode) {
  using E = NativeUnitError;
  struct Case {
    std::uint8_t type;
    std::size_t n;
    bool flag;
    std::size_t codes;
    NativeUnitResult<std::uint8_t> lenient;
    NativeUnitResult<std::uint8_t> strict;
  };
  const Case cases[] = {
      {1, 3, false, 0, std::uint8_t{1}, std::uint8_t{1}},
      {2, 4, true, 4, std::uint8_t{2}, std::uint8_t{2}},
      {3, 3, false, 0, std::uint8_t{1}, std::uint8_t{1}},
      {3, 4, false, 0, std::uint8_t{2}, std::uint8_t{2}},
      {2, 3, false, 0, base::Err(E{E::InvalidVertexCount{2, 3, 4}}),
       base::Err(E{E::InvalidVertexCount{2, 3, 4}})},
      {3, 2, false, 0, std::uint8_t{0}, base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{3, 0}})},
      {3, 1, false, 0, base::Err(E{E::InvalidVertexCount{3, 1, 2}}),
       base::Err(E{E::InvalidVertexCount{3, 1, 2}})},
      {3, 6, false, 0, base::Err(E{E::UnsupportedTriangleListCount{4}}),
       base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{3, 4}})},
      {0, 3, false, 0, std::uint8_t{0}, base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{0, 0}})},
      {5, 3, false, 0, std::uint8_t{0}, base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{5, 5}})},
      {1, 3, true, 2, base::Err(E{E::InvalidEdgeCount{2, 3}}),
       base::Err(E{E::InvalidEdgeCount{2, 3}})},
      {2, 4, false, 4, base::Err(E{E::InvalidEdgeCount{4, 0}}),
       base::Err(E{E::InvalidEdgeCount{4, 0}})},
  };
  for (const Case& c : cases) {
    const NativeUnit u = unit_of(c.type, c.n, c.flag, c.codes);
    const auto lenient = validate_native_unit(u, UnitValidation::kLenient);
    const auto strict = validate_native_unit(u, UnitValidation::kStrict);
    SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << " n " << c.n);
    ASSERT_EQ(lenient.has_value(), c.lenient.has_value());
    if (lenient) EXPECT_EQ(*lenient, *c.lenient);
    else EXPECT_EQ(lenient.error(), c.lenient.error()) << lenient.error().debug_form();
    ASSERT_EQ(strict.has_value(), c.strict.has_value());
    if (strict) EXPECT_EQ(*strict, *c.strict);
    else EXPECT_EQ(strict.error(), c.strict.error()) << strict.error().debug_form();
  }
}

TEST(NativeUnitError, PrintsVariantWithFields) {
  using E = NativeUnitError;
  EXPECT_EQ((E{E::InvalidVertexCount{2, 3, 4}}.debug_form()),
            "InvalidVertexCount { unit_type: 2, actual: 3, expected: 4 }");
  const E decode{E::VertexDecode{ClusteredMeshError{ClusteredMeshError::Truncated{6, 2}}}};
  EXPECT_EQ(decode.debug_form(),
            "VertexDecode(Truncated { required: 6, actual: 2 })");
}

TEST(EdgeCodes, DecodeIntoCosinesAndFlags) {
  EXPECT_EQ(bits(decode_edge_cosine(0)), bits(-0.23370063f));
  EXPECT_EQ(bits(decode_edge_cosine(1)), bits(0.38314968f));
  EXPECT_EQ(bits(decode_edge_cosine(2)), bits(0.6915748f));
  EXPECT_EQ(bits(decode_edge_cosine(3)), bits(0.8457874f));
  for (std::uint8_t k = 26; k < 32; ++k) EXPECT_EQ(decode_edge_cosine(k), 1.0f);

  EXPECT_EQ(encode_triangle_flags({0, 0, 0}, 0x10), 0x111u);
  // Edge bits of slots 0 and 1, vertex bits of slots 0 and 2.
  EXPECT_EQ(encode_triangle_flags({0x7F, 0x20, 0x40}, 0), 0x101u | 0x020u | 0x040u | 0x200u | 0x800u);
  EXPECT_EQ(encode_triangle_flags({0x7F, 0x20, 0x40}, 0xFFFF), 0xB71u);
}

TEST(QuadDiagonal, ClassifiesFlatFoldedAndDegenerateQuads) {
  using math::Vec3;
  // Flat square: the fold is straight and the diagonal not convex.
  const QuadDiagonal flat = classify_quad_diagonal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1});
  EXPECT_NEAR(flat.fold_cosine, 1.0f, 1e-6f);
  EXPECT_FALSE(flat.convex);
  // Raising the far corner bends the two halves into a ridge along p1-p2.
  const QuadDiagonal ridge = classify_quad_diagonal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, -1, 1});
  EXPECT_LT(ridge.fold_cosine, 0.99f);
  const QuadDiagonal valley = classify_quad_diagonal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 1, 1});
  EXPECT_NE(ridge.convex, valley.convex);
  // First triangle of zero area: exactly 1.
  const QuadDiagonal degenerate =
      classify_quad_diagonal({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 1});
  EXPECT_EQ(bits(degenerate.fold_cosine), bits(1.0f));
}

ft::MeshSpec single_unit_spec(std::vector<ft::Point3> vertices, ft::MeshUnitSpec unit) {
  ft::MeshSpec m;
  m.vertices = std::move(vertices);
  m.units = {std::move(unit)};
  return m;
}

const LocalBox kEverywhere{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};

TEST(NativeUnitMaterialization, AxisAlignedTriangleUnderIdentity) {
  auto spec = single_unit_spec({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangle_unit(0, 1, 2));
  spec.units[0].surface_id = 7;
  spec.units[0].group_id = 3;
  const auto mesh = make_fixture_mesh(spec);
  const auto batch = materialize_encoded_native_unit(5, mesh.header, mesh.cluster(0),
                                                     mesh.units[0][0], kEverywhere,
                                                     identity_matrix4());
  ASSERT_TRUE(batch) << batch.error().debug_form();
  const auto slots = native_gp_batch_slots(*batch);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(batch->slots[1].kind, kNativeGpEmptyKind);
  const NativeGp& gp = slots[0];
  EXPECT_EQ(gp.cluster_index, 5u);
  EXPECT_EQ(gp.triangle_index, 0);
  EXPECT_EQ(gp.packed_ids, 3u | (7u << 16));
  EXPECT_EQ(gp.kind, kNativeGpTriangleKind);
  EXPECT_EQ(gp.shape_bytes, (std::array<std::uint8_t, 2>{1, 3}));
  EXPECT_EQ(gp.flags, kTriangleFlagsWithoutEdgeCodes);
  EXPECT_EQ(gp.edge_cosines, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(gp.vertex_weights, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(bits(gp.normal_w), bits(0.0f));
  EXPECT_EQ(gp.normal.x, 0.0f);
  EXPECT_EQ(gp.normal.y, 0.0f);
  EXPECT_EQ(gp.normal.z, 1.0f);
  const float h = 1.0f / std::sqrt(2.0f);
  const math::Vec3 expected_dirs[3] = {{0, 1, 0}, {h, -h, 0}, {-1, 0, 0}};
  const float expected_lengths[3] = {1.0f, std::sqrt(2.0f), 1.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(gp.edge_directions[i].x, expected_dirs[i].x, 1e-6f);
    EXPECT_NEAR(gp.edge_directions[i].y, expected_dirs[i].y, 1e-6f);
    EXPECT_NEAR(gp.edge_directions[i].z, expected_dirs[i].z, 1e-6f);
    EXPECT_NEAR(gp.edge_lengths[i], expected_lengths[i], 1e-6f);
  }
}

TEST(NativeUnitMaterialization, QuadWithEdgeCodesGivesTwoTrianglesWithDiagonalSlots) {
  // A ridge: (V0, V1, V2) flat, V3 below the plane.
  ft::MeshUnitSpec quad{2, {0, 1, 2, 3}, 4, 9, true};
  const auto mesh = make_fixture_mesh(
      single_unit_spec({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, -1, 1}}, quad));
  NativeUnit unit = mesh.units[0][0];
  unit.edge_codes = {0x61, 0x42, 0x03, 0x24};
  auto header = mesh.header;
  header.cluster_flags = 0x10;
  const auto batch = materialize_encoded_native_unit(0, header, mesh.cluster(0), unit,
                                                     kEverywhere, identity_matrix4());
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->count, 2);
  const NativeGp& t0 = batch->slots[0];
  const NativeGp& t1 = batch->slots[1];
  EXPECT_EQ(t1.triangle_index, 1);
  EXPECT_EQ(t0.vertices[2].x, 1.0f);  // T0 = (V0, V1, V2)
  EXPECT_EQ(t1.vertices[0].y, -1.0f);  // T1 = (V3, V2, V1)
  EXPECT_EQ(t1.vertices[1].x, 1.0f);
  EXPECT_EQ(t1.vertices[2].z, 1.0f);
  EXPECT_EQ(t0.packed_ids, t1.packed_ids);
  EXPECT_EQ(t0.unit_offset, t1.unit_offset);
  const QuadDiagonal d = classify_quad_diagonal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, -1, 1},
                                                math::native_dot3_vec3);
  const std::uint8_t edge = d.convex ? 0x20 : 0;
  EXPECT_EQ(t0.flags, encode_triangle_flags({0x61, std::uint8_t(0x40 | edge), 0x03}, 0x10));
  EXPECT_EQ(t1.flags, encode_triangle_flags({0x24, edge, 0x42}, 0x10));
  EXPECT_EQ(bits(t0.edge_cosines[0]), bits(decode_edge_cosine(1)));
  EXPECT_EQ(bits(t0.edge_cosines[1]), bits(d.fold_cosine));
  EXPECT_EQ(bits(t0.edge_cosines[2]), bits(decode_edge_cosine(3)));
  EXPECT_EQ(bits(t1.edge_cosines[0]), bits(decode_edge_cosine(4)));
  EXPECT_EQ(bits(t1.edge_cosines[2]), bits(decode_edge_cosine(2)));
}

TEST(NativeUnitMaterialization, BoxFilterKeepsTouchingUnitsAndReadsVerticesFirst) {
  const auto mesh = make_fixture_mesh(
      single_unit_spec({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangle_unit(0, 1, 2)));
  const auto& unit = mesh.units[0][0];
  const LocalBox touching{{1, 1, 0}, {2, 2, 1}};
  const LocalBox beyond{{1.001f, -5, -5}, {2, 5, 5}};
  const auto kept = materialize_encoded_native_unit(0, mesh.header, mesh.cluster(0), unit,
                                                    touching, identity_matrix4());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->count, 1);
  const auto skipped = materialize_encoded_native_unit(0, mesh.header, mesh.cluster(0), unit,
                                                       beyond, identity_matrix4());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->count, 0);
  EXPECT_EQ(skipped->slots[0].kind, kNativeGpEmptyKind);

  NativeUnit broken = unit;
  broken.vertex_indices[2] = 3;  // the cluster holds three vertices
  const auto failed = materialize_encoded_native_unit(0, mesh.header, mesh.cluster(0), broken,
                                                      beyond, identity_matrix4());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            NativeUnitError{NativeUnitError::VertexDecode{
                ClusteredMeshError{ClusteredMeshError::VertexIndexOutsideCluster{0}}}});
}

TEST(NativeUnitMaterialization, EveryGroundUnitMatchesTheStoredTrianglesWhenPlaced) {
  const auto spec = testing::flat_ground_spec(6, 12.0f);
  const auto mesh = make_fixture_mesh(spec);
  const auto reference = ft::spec_triangles(spec);
  math::Matrix4 placement = identity_matrix4();
  placement.rows[3] = {100.0f, 2.0f, -50.0f, 1.0f};
  std::size_t seen = 0;
  for (std::uint32_t c = 0; c < mesh.units.size(); ++c) {
    for (const auto& unit : mesh.units[c]) {
      const auto batch = materialize_encoded_native_unit(c, mesh.header, mesh.cluster(c), unit,
                                                         kEverywhere, placement);
      ASSERT_TRUE(batch);
      for (const NativeGp& gp : native_gp_batch_slots(*batch)) {
        // Find the stored triangle with the same first vertex and check all.
        bool found = false;
        for (const auto& t : reference) {
          if (t.vertices[0][0] + 100.0f == gp.vertices[0].x &&
              t.vertices[0][2] - 50.0f == gp.vertices[0].z &&
              t.vertices[1][0] + 100.0f == gp.vertices[1].x &&
              t.vertices[1][2] - 50.0f == gp.vertices[1].z &&
              t.vertices[2][0] + 100.0f == gp.vertices[2].x &&
              t.vertices[2][2] - 50.0f == gp.vertices[2].z) {
            found = true;
          }
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(gp.vertices[0].y, 2.0f);
        EXPECT_EQ(gp.normal.y, 1.0f);
        ++seen;
      }
    }
  }
  EXPECT_EQ(seen, reference.size());
}

std::vector<std::uint8_t> mapped_entries() {
  std::vector<std::uint8_t> out(60, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
  };
  // Tag 0: floats.
  put32(4, std::bit_cast<std::uint32_t>(1.0f));
  put32(8, std::bit_cast<std::uint32_t>(0.0f));
  put32(12, std::bit_cast<std::uint32_t>(0.0f));
  // Tag 1: offsets on bases; x saturates at the largest int32.
  put16(20, 1);
  put16(22, 10);
  put16(24, 0);
  put16(26, 4);
  put32(28, 0x7FFFFFFFu);
  put32(32, 0);
  put32(36, static_cast<std::uint32_t>(-4));
  // Tag 2: integers.
  put16(40, 2);
  put32(44, static_cast<std::uint32_t>(-8));
  put32(48, 0);
  put32(52, 8);
  return out;
}

TEST(NativeUnitMaterialization, MappedVariantDecodesEntryTagsAndChecksIndices) {
  const auto entries = mapped_entries();
  const MappedCluster cluster{entries};
  ClusteredMeshHeader header{};
  header.vertex_compression_granularity = 0.25f;
  const math::Vec3 v0 = decode_mapped_cluster_vertex(cluster.entries.subspan(0, 20), header);
  const math::Vec3 v1 = decode_mapped_cluster_vertex(cluster.entries.subspan(20, 20), header);
  const math::Vec3 v2 = decode_mapped_cluster_vertex(cluster.entries.subspan(40, 20), header);
  EXPECT_EQ(v0.x, 1.0f);
  EXPECT_EQ(v1.x, static_cast<float>(0x7FFFFFFF) * 0.25f);
  EXPECT_EQ(v1.y, 0.0f);
  EXPECT_EQ(v1.z, 0.0f);
  EXPECT_EQ(v2.x, -2.0f);
  EXPECT_EQ(v2.z, 2.0f);

  NativeUnit unit = unit_of(1, 3, false, 0);
  unit.vertex_indices = {0, 2, 3};
  const auto outside = materialize_mapped_native_unit(0, header, cluster, unit, identity_matrix4());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), NativeUnitError{NativeUnitError::VertexOutsideCluster{3}});

  unit.vertex_indices = {2, 0, 1};
  unit.unit_type = 0;  // strict: a type-0 unit asserts no triangles
  EXPECT_FALSE(materialize_mapped_native_unit(0, header, cluster, unit, identity_matrix4()));
}

TEST(NativeUnitMaterialization, WeightsComeFromTheTransformsFourthColumn) {
  const auto mesh = make_fixture_mesh(
      single_unit_spec({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangle_unit(0, 1, 2)));
  math::Matrix4 projective = identity_matrix4();
  projective.rows[0].w = 0.5f;  // w = 1 + 0.5 x
  const auto batch = materialize_encoded_native_unit(0, mesh.header, mesh.cluster(0),
                                                     mesh.units[0][0], kEverywhere, projective);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->slots[0].vertex_weights, (std::array<float, 3>{1.0f, 1.5f, 1.0f}));
  // Unequal weights leave the rounding residue of the weights' product, which
  // is exact here.
  EXPECT_EQ(batch->slots[0].normal_w, 0.0f);
}

TEST(NativeUnitMaterialization, DegenerateUnitGetsNonFiniteFieldsAndNoError) {
  const auto mesh = make_fixture_mesh(
      single_unit_spec({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangle_unit(0, 1, 2)));
  NativeUnit unit = mesh.units[0][0];
  unit.vertex_indices = {0, 0, 1};
  const auto batch = materialize_encoded_native_unit(0, mesh.header, mesh.cluster(0), unit,
                                                     kEverywhere, identity_matrix4());
  ASSERT_TRUE(batch);
  EXPECT_FALSE(std::isfinite(batch->slots[0].normal.x));
  EXPECT_FALSE(std::isfinite(batch->slots[0].edge_directions[2].x));
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
