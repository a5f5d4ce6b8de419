// Any collision object from the user's data: read it as each object kind and
// run line, fat-line, sweep and box queries on it. Every reader and query
// must answer with a value or an error: no out-of-bounds read, no unbounded
// allocation, no endless walk. Half of the inputs patch bytes of a small
// well-formed mesh or volume array, to reach deep into the decoders.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-formats/src/collision/assembly_records.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"
#include "lib/tarvo2-formats/src/collision/mesh_box_query.hpp"
#include "lib/tarvo2-formats/src/collision/sphere_sweep_hits.hpp"
#include "lib/tarvo2-formats/src/collision/volume_sweep.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

using namespace tarvo2::formats::collision;
namespace t = tarvo2::formats::testing;

namespace {

const std::vector<std::uint8_t>& base_mesh() {
  static const auto bytes = [] {
    auto spec = t::ramp_and_rail_mesh();
    spec.max_cluster_units = 2;
    return t::write_clustered_mesh(spec);
  }();
  return bytes;
}

const std::vector<std::uint8_t>& base_array() {
  static const auto bytes = t::write_kd_tree_mapped_array(
      {t::sphere_volume({0, 0, 0}, 1), t::box_volume({3, 0, 0}, {1, 1, 1}, 0.1f),
       t::cylinder_volume({6, 0, 0}, 1, 0.5f, 0.2f), t::box_volume({9, 0, 0}, {1, 2, 1})},
      1);
  return bytes;
}

const Vec3 kStarts[] = {{-1, 0.5f, 0.5f}, {4, 0.5f, 3}, {0, 0, 0}};
const Vec3 kEnds[] = {{10, 0.5f, 0.5f}, {4, 0.5f, -3}, {0, 0, 0}};

void query_mesh(std::span<const std::uint8_t> bytes) {
  const auto header = read_clustered_mesh_header(bytes);
  if (!header) return;
  for (std::size_t i = 0; i < 3; ++i) {
    (void)mesh_line_hits(*header, bytes, kStarts[i], kEnds[i]);
    (void)mesh_fat_line_hits(*header, bytes, kStarts[i], kEnds[i], 0.25f);
  }
  SharedClusterCache cache;
  auto cursor = new_cluster_cursor(&cache);
  for (std::uint32_t c = 0; c < header->cluster_count && c < 8; ++c) {
    (void)mesh_cluster(*header, bytes, c, cursor);
  }
  const auto view = collision_object_view(*header, bytes);
  for (std::uint32_t c = 0; c < header->cluster_count && c < 4; ++c) {
    if (const auto cluster = collision_cluster(view, bytes, c)) {
      for (std::uint8_t v = 0; v < cluster->vertex_count && v < 8; ++v) {
        (void)cluster_vertex(*cluster, view, v);
      }
    }
  }
  CollisionMeshDecodeCell cell;
  std::vector<MeshTriangle> found;
  if (query_collision_mesh_box(found, {bytes, header->kd_tree_offset}, cell, {-1, -1, -1},
                               {5, 2, 2})) {
    std::vector<SweepTriangleRecord> records;
    for (const auto& tri : found) records.push_back({{}, tri.vertices, 0, 0, 0, 0});
    (void)collect_sphere_sweep_hits(std::move(records), {-1, 0.5f, 0.7f}, {8, 0, -0.2f}, 0.3f);
  }
  const auto mesh = decode_clustered_mesh(*header, bytes);
  const auto tree = read_kd_tree_header(bytes, header->kd_tree_offset);
  if (!mesh || !tree) return;
  MeshQueryScratch scratch;
  (void)decoded_mesh_box_triangles(*mesh, bytes, *tree, {-1, -1, -1}, {5, 2, 2}, scratch);
  (void)collect_kd_box_leaves_limited(*tree, bytes, {0, 0, 0}, {1, 1, 1}, 3);
}

void query_array(std::span<const std::uint8_t> bytes) {
  const auto header = read_kd_tree_mapped_array_header(bytes);
  if (!header) return;
  (void)kd_tree_mapped_array_box_volumes(*header, bytes, {-1, -1, -1}, {4, 1, 1});
  const auto hits = kd_tree_mapped_array_line_volumes(*header, bytes, {-5, 0, 0}, {12, 0, 0}, 0.1f);
  const auto volumes = read_mapped_array_volumes(*header, bytes);
  if (!hits || !volumes) return;
  for (const auto index : *hits) {
    if (index >= volumes->size()) continue;
    (void)sweep_sphere_against_volume((*volumes)[index], {-5, 0.2f, 0.1f}, {17, 0, 0}, 0.3f);
    (void)line_against_volume((*volumes)[index], {-5, 0.2f, 0.1f}, {17, 0, 0});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::span<const std::uint8_t> input(data + 1, size - 1);
  std::vector<std::uint8_t> patched;
  if (selector & 0x80) {
    // Pairs of (position, value) bytes patched into a well-formed object.
    patched = (selector & 1) ? base_array() : base_mesh();
    for (std::size_t i = 0; i + 2 < input.size(); i += 3) {
      const std::size_t at = (std::size_t{input[i]} << 8 | input[i + 1]) % patched.size();
      patched[at] = input[i + 2];
    }
    input = patched;
  }
  switch (selector & 3) {
    case 0:
      query_mesh(input);
      break;
    case 1:
      query_array(input);
      break;
    case 2:
      if (const auto volume = read_volume(input)) {
        (void)sweep_sphere_against_volume(*volume, {-3, 0.1f, 0.2f}, {6, 0.1f, 0}, 0.5f);
        (void)line_against_volume(*volume, {0.1f, -3, 0.2f}, {0, 6, 0});
      }
      break;
    default:
      if (const auto header = read_mapped_array_header(input)) {
        (void)read_mapped_array_volumes(*header, input);
      }
      (void)read_assembly_record(input);
      (void)read_culling_table(input);
      (void)read_assembly_definition(input, selector & 0x7C);
      break;
  }
  return 0;
}
