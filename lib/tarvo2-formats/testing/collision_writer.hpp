#pragma once

// Writers of processed collision objects from readable geometry: volumes
// given by their shape and placement, and clustered meshes given by their
// vertices and their triangles, quads and strips. Each writer also builds the
// KD tree that the format carries (median splits over the shapes' centres),
// so tests state the geometry they query and nothing of the layout.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo2::formats::testing {

using Point3 = std::array<float, 3>;

struct VolumeSpec {
  std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::uint32_t kind = 0;
  std::array<std::uint32_t, 3> shape_words{};
  float radius = 0.0f;
  std::uint32_t group_id = 0;
  std::uint32_t surface_id = 0;
  std::uint32_t flags = 0;
};

VolumeSpec sphere_volume(Point3 centre, float radius);
// An axis-aligned box (rounded by `rounding`) centred on `centre`.
VolumeSpec box_volume(Point3 centre, Point3 half_extents, float rounding = 0.0f);
// A cylinder along the z axis.
VolumeSpec cylinder_volume(Point3 centre, float half_height, float radius, float rounding = 0.0f);
// Any volume kind with raw shape words (aggregates, kinds without queries).
VolumeSpec raw_volume(Point3 centre, std::uint32_t kind, std::array<std::uint32_t, 3> words);

std::vector<std::uint8_t> write_volume(const VolumeSpec& volume);
std::vector<std::uint8_t> write_mapped_array(const std::vector<VolumeSpec>& volumes);
// Volumes with a KD tree of leaves of at most `leaf_size` volumes. The tree
// sorts the volumes, so the object's order is returned in `order` (object
// index -> index in `volumes`).
std::vector<std::uint8_t> write_kd_tree_mapped_array(const std::vector<VolumeSpec>& volumes,
                                                     std::size_t leaf_size,
                                                     std::vector<std::size_t>* order = nullptr);

struct MeshUnitSpec {
  std::uint8_t type = 0;                // 0 or 1 triangle, 2 quad, 3 strip
  std::vector<std::uint32_t> vertices;  // indices into MeshSpec::vertices
  std::optional<std::uint16_t> group_id;
  std::optional<std::uint16_t> surface_id;
  bool edge_codes = false;
};

struct MeshSpec {
  std::vector<Point3> vertices;
  std::vector<MeshUnitSpec> units;
  std::uint8_t compression_mode = 0;  // 0 floats, 1 unsigned16, 2 signed32
  float granularity = 1.0f;           // modes 1 and 2: vertices lie on this grid
  std::uint8_t group_id_size = 2;
  std::uint8_t surface_id_size = 2;
  std::size_t leaf_size = 4;             // units per KD leaf at most
  std::size_t max_cluster_units = 1000;  // a smaller value spreads units over clusters
};

MeshUnitSpec triangle_unit(std::uint32_t a, std::uint32_t b, std::uint32_t c);

// Where the writer put things, for tests that patch single fields.
struct MeshLayout {
  std::size_t kd_tree_offset = 0;
  std::size_t branch_nodes_offset = 0;
  std::size_t branch_node_count = 0;
  std::size_t cluster_table_offset = 0;
  std::vector<std::size_t> cluster_offsets;
  // Units in the object's order (cluster by cluster): index into MeshSpec::units.
  std::vector<std::size_t> unit_order;
};

std::vector<std::uint8_t> write_clustered_mesh(const MeshSpec& mesh, MeshLayout* layout = nullptr);

// A ramp (a quad rising along +x from height 0 to 1 over x in [0, 2], y in
// [0, 1]) and a rail (a square bar of half width 0.05 along x from 3 to 7 at
// height 0.5, y = 0.5, its four long faces as quads), with group ids.
MeshSpec ramp_and_rail_mesh();
// A bumpy height field of 2 * cells * cells triangles over [0, size]^2.
MeshSpec terrain_mesh(std::size_t cells, float size);

// The triangles of a mesh as stored (quads and strips split as the format
// does), in unit order: a brute-force reference for queries.
struct SpecTriangle {
  std::array<Point3, 3> vertices;
  std::size_t unit = 0;
};
std::vector<SpecTriangle> spec_triangles(const MeshSpec& mesh);

}  // namespace tarvo2::formats::testing
