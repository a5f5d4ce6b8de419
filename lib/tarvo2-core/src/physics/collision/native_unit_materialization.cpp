#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using E = NativeUnitError;
using math::Vec3;

// Squared lengths and dot products: the encoded variant flushes denormals,
// the mapped one takes plain fused sums.
struct ConsoleDot {
  static float dot(const Vec3& a, const Vec3& b) { return math::native_dot3_vec3(a, b); }
};
struct FusedDot {
  static float dot(const Vec3& a, const Vec3& b) { return fused_dot3(a, b); }
};

Vec3 scale(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

struct FaceNormal {
  Vec3 normal;
  float w;
};

template <typename Dot>
FaceNormal face_normal(const Vec3& a, const Vec3& b, const Vec3& c, float wa, float wb,
                       float wc) {
  const Vec3 n = math::vec3_cross(math::vec3_sub(b, a), math::vec3_sub(c, a));
  const float db = wb - wa;
  const float dc = wc - wa;
  // The weights' own cross term: zero when they are equal, a rounding
  // residue otherwise.
  const float nw = std::fma(-db, dc, db * dc);
  const float r = math::refined_rsqrt(Dot::dot(n, n));
  return {scale(n, r), nw * r};
}

struct TriangleSource {
  std::array<std::size_t, 3> corners;
  std::array<std::uint8_t, 3> slot_codes;
  std::array<float, 3> cosines;
  std::uint32_t flags;
};

template <typename Dot>
NativeGp build_native_gp(std::uint64_t cluster_index, const NativeUnit& unit,
                         std::uint8_t triangle_index, const PlacedVertices& placed,
                         const TriangleSource& source, std::uint32_t packed_ids) {
  NativeGp gp;
  gp.cluster_index = cluster_index;
  gp.unit_offset = unit.offset;
  gp.triangle_index = triangle_index;
  const auto [ia, ib, ic] = source.corners;
  const Vec3 a = placed.points[ia], b = placed.points[ib], c = placed.points[ic];
  gp.vertex_weights = {placed.weights[ia], placed.weights[ib], placed.weights[ic]};
  const FaceNormal n = face_normal<Dot>(a, b, c, gp.vertex_weights[0], gp.vertex_weights[1],
                                        gp.vertex_weights[2]);
  gp.normal = n.normal;
  gp.normal_w = n.w;
  gp.packed_ids = packed_ids;
  gp.vertices = {a, b, c};
  const std::array<Vec3, 3> edges{math::vec3_sub(c, a), math::vec3_sub(b, c),
                                  math::vec3_sub(a, b)};
  for (std::size_t i = 0; i < 3; ++i) {
    const float length_sq = Dot::dot(edges[i], edges[i]);
    const float r = math::refine_rsqrt_once(math::native_reciprocal_sqrt(length_sq), length_sq);
    gp.edge_directions[i] = scale(edges[i], r);
    gp.edge_lengths[i] = math::refined_reciprocal(r);
  }
  gp.edge_cosines = source.cosines;
  gp.flags = source.flags;
  gp.shape_bytes = {1, 3};
  gp.kind = kNativeGpTriangleKind;
  return gp;
}

std::array<float, 3> slot_cosines(const std::array<std::uint8_t, 3>& codes) {
  return {decode_edge_cosine(codes[0] & 0x1F), decode_edge_cosine(codes[1] & 0x1F),
          decode_edge_cosine(codes[2] & 0x1F)};
}

template <typename Dot>
NativeGpBatch build_batch(std::uint64_t cluster_index, const ClusteredMeshHeader& mesh,
                          const NativeUnit& unit, std::uint8_t triangles,
                          const PlacedVertices& placed) {
  const bool has_codes = !unit.edge_codes.empty();
  const std::uint32_t ids = pack_unit_ids(unit);
  NativeGpBatch batch;
  if (triangles == 1) {
    TriangleSource t{{0, 1, 2}, {}, {0.0f, 0.0f, 0.0f}, kTriangleFlagsWithoutEdgeCodes};
    if (has_codes) {
      t.slot_codes = {unit.edge_codes[0], unit.edge_codes[1], unit.edge_codes[2]};
      t.cosines = slot_cosines(t.slot_codes);
      t.flags = encode_triangle_flags(t.slot_codes, mesh.cluster_flags);
    }
    batch.slots[0] = build_native_gp<Dot>(cluster_index, unit, 0, placed, t, ids);
  } else if (triangles == 2) {
    TriangleSource t0{{0, 1, 2}, {}, {0.0f, 0.0f, 0.0f}, kTriangleFlagsWithoutEdgeCodes};
    TriangleSource t1{{3, 2, 1}, {}, {0.0f, 0.0f, 0.0f}, kTriangleFlagsWithoutEdgeCodes};
    if (has_codes) {
      const auto& p = placed.points;
      const QuadDiagonal diagonal = classify_quad_diagonal(p[0], p[1], p[2], p[3], &Dot::dot);
      const auto codes = quad_slot_codes(unit.edge_codes, diagonal.convex);
      for (std::size_t k = 0; k < 2; ++k) {
        TriangleSource& t = k == 0 ? t0 : t1;
        t.slot_codes = codes[k];
        t.cosines = slot_cosines(codes[k]);
        t.cosines[1] = diagonal.fold_cosine;
        t.flags = encode_triangle_flags(codes[k], mesh.cluster_flags);
      }
    }
    batch.slots[0] = build_native_gp<Dot>(cluster_index, unit, 0, placed, t0, ids);
    batch.slots[1] = build_native_gp<Dot>(cluster_index, unit, 1, placed, t1, ids);
  } else {
    base::panic("topology and face-normal counts agree");
  }
  batch.count = triangles;
  return batch;
}

}  // namespace

math::Vec3 decode_mapped_cluster_vertex(formats::collision::Bytes entry,
                                        const ClusteredMeshHeader& mesh) {
  const auto word = [&](std::size_t at) { return base::load_u32_be(entry, at); };
  const std::uint16_t tag = base::load_u16_be(entry, 0);
  if (tag == 0) {
    return {std::bit_cast<float>(word(4)), std::bit_cast<float>(word(8)),
            std::bit_cast<float>(word(12))};
  }
  std::array<float, 3> p{};
  for (std::size_t k = 0; k < 3; ++k) {
    std::int32_t value = 0;
    if (tag == 1) {
      // The sum saturates: a coordinate never wraps to the far side.
      const std::int64_t sum = std::int64_t{std::bit_cast<std::int32_t>(word(8 + 4 * k))} +
                               base::load_u16_be(entry, 2 + 2 * k);
      value = static_cast<std::int32_t>(
          std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    } else {
      value = std::bit_cast<std::int32_t>(word(4 + 4 * k));
    }
    p[k] = static_cast<float>(value) * mesh.vertex_compression_granularity;
  }
  return {p[0], p[1], p[2]};
}

NativeUnitResult<UnitVertices> read_encoded_unit_vertices(const NativeUnit& unit,
                                                          const EncodedCluster& cluster,
                                                          const ClusteredMeshHeader& mesh) {
  const formats::collision::CollisionObjectView view{
      {}, 0, 0, mesh.vertex_compression_granularity};
  UnitVertices out;
  for (const std::uint8_t index : unit.vertex_indices) {
    if (out.count == out.points.size()) base::panic("a native unit has at most four materialized vertices");
    auto v = formats::collision::cluster_vertex(cluster, view, index);
    if (!v) return base::Err(E{E::VertexDecode{std::move(v).error()}});
    out.points[out.count++] = {(*v)[0], (*v)[1], (*v)[2]};
  }
  return out;
}

NativeUnitResult<UnitVertices> read_mapped_unit_vertices(const NativeUnit& unit,
                                                         const MappedCluster& cluster,
                                                         const ClusteredMeshHeader& mesh) {
  UnitVertices out;
  for (const std::uint8_t index : unit.vertex_indices) {
    if (out.count == out.points.size()) base::panic("a native unit has at most four materialized vertices");
    if (index >= cluster.vertex_count()) return base::Err(E{E::VertexOutsideCluster{index}});
    out.points[out.count++] = decode_mapped_cluster_vertex(
        cluster.entries.subspan(std::size_t{index} * kMappedVertexEntrySize,
                                kMappedVertexEntrySize),
        mesh);
  }
  return out;
}

bool unit_bounds_overlap(const UnitVertices& vertices, const LocalBox& box) {
  if (vertices.count == 0) return true;
  Vec3 lo = vertices.points[0], hi = vertices.points[0];
  for (std::size_t i = 1; i < vertices.count; ++i) {
    const Vec3& p = vertices.points[i];
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  return !(lo.x > box.max.x || hi.x < box.min.x || lo.y > box.max.y || hi.y < box.min.y ||
           lo.z > box.max.z || hi.z < box.min.z);
}

PlacedVertices transform_unit_vertices(const UnitVertices& vertices,
                                       const math::Matrix4& m) {
  PlacedVertices out;
  const auto& [r0, r1, r2, r3] = m.rows;
  for (std::size_t i = 0; i < vertices.count; ++i) {
    const Vec3& p = vertices.points[i];
    out.points[i] = {std::fma(p.z, r2.x, std::fma(p.y, r1.x, std::fma(p.x, r0.x, r3.x))),
                     std::fma(p.z, r2.y, std::fma(p.y, r1.y, std::fma(p.x, r0.y, r3.y))),
                     std::fma(p.z, r2.z, std::fma(p.y, r1.z, std::fma(p.x, r0.z, r3.z)))};
    out.weights[i] = std::fma(p.z, r2.w, std::fma(p.y, r1.w, std::fma(p.x, r0.w, r3.w)));
  }
  return out;
}

NativeUnitResult<NativeGpBatch> materialize_encoded_native_unit(
    std::uint64_t cluster_index, const ClusteredMeshHeader& mesh, const EncodedCluster& cluster,
    const NativeUnit& unit, const LocalBox& query_box, const math::Matrix4& transform) {
  const std::uint8_t triangles = TARVO2_TRY(validate_native_unit(unit, UnitValidation::kLenient));
  if (triangles == 0) return empty_native_gp_batch();
  // Every vertex is read before the box test, so a unit outside the box
  // still reports a decode failure.
  const UnitVertices local = TARVO2_TRY(read_encoded_unit_vertices(unit, cluster, mesh));
  if (!unit_bounds_overlap(local, query_box)) return empty_native_gp_batch();
  return build_batch<ConsoleDot>(cluster_index, mesh, unit, triangles,
                                 transform_unit_vertices(local, transform));
}

NativeUnitResult<NativeGpBatch> materialize_mapped_native_unit(std::uint64_t cluster_index,
                                                               const ClusteredMeshHeader& mesh,
                                                               const MappedCluster& cluster,
                                                               const NativeUnit& unit,
                                                               const math::Matrix4& transform) {
  const std::uint8_t triangles = TARVO2_TRY(validate_native_unit(unit, UnitValidation::kStrict));
  const UnitVertices local = TARVO2_TRY(read_mapped_unit_vertices(unit, cluster, mesh));
  return build_batch<FusedDot>(cluster_index, mesh, unit, triangles,
                               transform_unit_vertices(local, transform));
}

}  // namespace tarvo2::core::physics::collision
