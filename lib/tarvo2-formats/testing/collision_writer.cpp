#include "lib/tarvo2-formats/testing/collision_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

constexpr std::uint32_t kBranch = 0xFFFFFFFF;

std::uint32_t word_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

struct Bounds {
  Point3 lo{};
  Point3 hi{};
};

struct BuiltNode {
  std::uint32_t axis = 0;
  std::uint32_t lower_content = 0, lower_index = 0, upper_content = 0, upper_index = 0;
  float lower_extent = 0, upper_extent = 0;
};

struct Child {
  std::uint32_t content;  // kBranch or the leaf's count
  std::uint32_t index;    // branch index, or the leaf's first position in `order`
};

// Median-split KD tree over boxes; leaves are runs of `order`, lower before
// upper, so sibling leaves are adjacent.
struct KdBuilder {
  const std::vector<Bounds>& items;
  std::size_t leaf_size;
  std::vector<std::size_t> order;
  std::vector<BuiltNode> nodes;

  KdBuilder(const std::vector<Bounds>& boxes, std::size_t leaf)
      : items(boxes), leaf_size(std::max<std::size_t>(leaf, 1)), order(boxes.size()) {
    std::iota(order.begin(), order.end(), std::size_t{0});
  }

  float centre(std::size_t item, std::size_t axis) const {
    return (items[item].lo[axis] + items[item].hi[axis]) * 0.5f;
  }

  Child build(std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    if (n <= leaf_size) {
      return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(begin)};
    }
    Point3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = begin; i < end; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], centre(order[i], k));
        hi[k] = std::max(hi[k], centre(order[i], k));
      }
    }
    std::size_t axis = 0;
    for (std::size_t k = 1; k < 3; ++k) {
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
              order.begin() + static_cast<std::ptrdiff_t>(end), [&](std::size_t a, std::size_t b) {
                const float ca = centre(a, axis), cb = centre(b, axis);
                return ca < cb || (ca == cb && a < b);
              });
    const std::size_t mid = begin + n / 2;
    const auto index = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
    BuiltNode node;
    node.axis = static_cast<std::uint32_t>(axis);
    node.lower_extent = -INFINITY;
    node.upper_extent = INFINITY;
    for (std::size_t i = begin; i < mid; ++i) {
      node.lower_extent = std::max(node.lower_extent, items[order[i]].hi[axis]);
    }
    for (std::size_t i = mid; i < end; ++i) {
      node.upper_extent = std::min(node.upper_extent, items[order[i]].lo[axis]);
    }
    const Child lower = build(begin, mid);
    const Child upper = build(mid, end);
    node.lower_content = lower.content;
    node.lower_index = lower.index;
    node.upper_content = upper.content;
    node.upper_index = upper.index;
    nodes[index] = node;
    return {kBranch, index};
  }
};

Bounds bounds_of(const std::vector<Point3>& points) {
  Bounds b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
  for (const auto& p : points) {
    for (std::size_t k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  }
  if (points.empty()) b = {};
  return b;
}

void put_vector(BeBuffer& out, std::size_t at, const Point3& v) {
  for (std::size_t k = 0; k < 3; ++k) out.put_f32(at + 4 * k, v[k]);
  out.put_f32(at + 12, 0.0f);
}

void put_volume(BeBuffer& out, std::size_t at, const VolumeSpec& v) {
  for (std::size_t k = 0; k < 16; ++k) out.put_f32(at + 4 * k, v.transform[k]);
  out.put_u32(at + 64, v.kind);
  for (std::size_t k = 0; k < 3; ++k) out.put_u32(at + 68 + 4 * k, v.shape_words[k]);
  out.put_f32(at + 80, v.radius);
  out.put_u32(at + 84, v.group_id);
  out.put_u32(at + 88, v.surface_id);
  out.put_u32(at + 92, v.flags);
}

// Writes the tree header at `at` and the branch nodes right after it, leaf
// indices mapped through `leaf_first`. Returns the end.
template <typename MapLeaf>
std::size_t put_kd_tree(BeBuffer& out, std::size_t at, const KdBuilder& tree, const Child& root,
                        std::uint32_t entry_count, const Bounds& box, MapLeaf leaf_first) {
  const std::size_t nodes_at = at + 48;
  out.put_u32(at, root.content == kBranch ? static_cast<std::uint32_t>(nodes_at) : 0);
  out.put_u32(at + 4, static_cast<std::uint32_t>(tree.nodes.size()));
  out.put_u32(at + 8, entry_count);
  out.put_u32(at + 12, 0);
  put_vector(out, at + 16, box.lo);
  put_vector(out, at + 32, box.hi);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const auto& n = tree.nodes[i];
    const std::size_t p = nodes_at + 32 * i;
    out.put_u32(p, 0);
    out.put_u32(p + 4, n.axis);
    out.put_u32(p + 8, n.lower_content);
    out.put_u32(p + 12, n.lower_content == kBranch ? n.lower_index : leaf_first(n.lower_index));
    out.put_u32(p + 16, n.upper_content);
    out.put_u32(p + 20, n.upper_content == kBranch ? n.upper_index : leaf_first(n.upper_index));
    out.put_f32(p + 24, n.lower_extent);
    out.put_f32(p + 28, n.upper_extent);
  }
  return nodes_at + 32 * tree.nodes.size();
}

Bounds volume_bounds(const VolumeSpec& v) {
  const Point3 c{v.transform[12], v.transform[13], v.transform[14]};
  float reach = 0.0f;
  const auto f = [&](std::size_t k) { return std::bit_cast<float>(v.shape_words[k]); };
  if (v.kind == 1) reach = v.radius;
  if (v.kind == 4) reach = std::sqrt(f(0) * f(0) + f(1) * f(1) + f(2) * f(2)) + v.radius;
  if (v.kind == 5) reach = std::sqrt(f(0) * f(0) + f(1) * f(1)) + v.radius;
  return {{c[0] - reach, c[1] - reach, c[2] - reach}, {c[0] + reach, c[1] + reach, c[2] + reach}};
}

std::int32_t grid_value(float v, float granularity) {
  return static_cast<std::int32_t>(std::lround(static_cast<double>(v) / granularity));
}

struct PackedCluster {
  std::vector<std::uint32_t> vertices;  // global indices, in local order
  std::map<std::uint32_t, std::uint8_t> local;
  std::vector<std::uint8_t> unit_data;
  std::vector<std::size_t> units;
  std::vector<std::size_t> unit_offsets;
};

std::size_t new_vertices(const PackedCluster& c, const MeshUnitSpec& u) {
  std::vector<std::uint32_t> fresh;
  for (auto v : u.vertices) {
    if (!c.local.count(v) && std::find(fresh.begin(), fresh.end(), v) == fresh.end()) {
      fresh.push_back(v);
    }
  }
  return fresh.size();
}

std::size_t unit_size(const MeshUnitSpec& u, const MeshSpec& mesh) {
  std::size_t size = (u.type == 3 ? 2 : 1) + u.vertices.size();
  if (u.edge_codes) size += u.vertices.size();
  if (u.group_id) size += mesh.group_id_size;
  if (u.surface_id) size += mesh.surface_id_size;
  return size;
}

void encode_unit(PackedCluster& c, const MeshUnitSpec& u, const MeshSpec& mesh) {
  std::uint8_t head = u.type;
  if (u.edge_codes) head |= 0x20;
  if (u.group_id) head |= 0x40;
  if (u.surface_id) head |= 0x80;
  auto& d = c.unit_data;
  d.push_back(head);
  if (u.type == 3) d.push_back(static_cast<std::uint8_t>(u.vertices.size() - 2));
  for (auto v : u.vertices) {
    if (!c.local.count(v)) {
      c.local[v] = static_cast<std::uint8_t>(c.vertices.size());
      c.vertices.push_back(v);
    }
    d.push_back(c.local[v]);
  }
  if (u.edge_codes) {
    for (std::size_t i = 0; i < u.vertices.size(); ++i) d.push_back(static_cast<std::uint8_t>(i));
  }
  if (u.group_id) append_le(d, *u.group_id, mesh.group_id_size);
  if (u.surface_id) append_le(d, *u.surface_id, mesh.surface_id_size);
}

std::vector<std::uint8_t> write_cluster(const PackedCluster& c, const MeshSpec& mesh) {
  const std::size_t n = c.vertices.size();
  std::vector<std::array<std::int32_t, 3>> grid(n);
  std::array<std::int32_t, 3> base{};
  if (mesh.compression_mode != 0) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        grid[i][k] = grid_value(mesh.vertices[c.vertices[i]][k], mesh.granularity);
      }
    }
    if (mesh.compression_mode == 1 && n > 0) {
      base = grid[0];
      for (const auto& g : grid) {
        for (std::size_t k = 0; k < 3; ++k) base[k] = std::min(base[k], g[k]);
      }
    }
  }
  BeBuffer out;
  std::size_t at = 16;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = mesh.vertices[c.vertices[i]];
    if (mesh.compression_mode == 0) {
      for (std::size_t k = 0; k < 3; ++k) out.put_f32(16 + 16 * i + 4 * k, p[k]);
      out.put_f32(16 + 16 * i + 12, 0.0f);
      at = 16 + 16 * (i + 1);
    } else if (mesh.compression_mode == 1) {
      for (std::size_t k = 0; k < 3; ++k) {
        const std::int64_t u = std::int64_t{grid[i][k]} - base[k];
        if (u > 0xFFFF) std::abort();  // a fixture whose cluster is too wide
        out.put_u16(28 + 6 * i + 2 * k, static_cast<std::uint16_t>(u));
      }
      at = 28 + 6 * (i + 1);
    } else {
      for (std::size_t k = 0; k < 3; ++k) {
        out.put_u32(16 + 12 * i + 4 * k, static_cast<std::uint32_t>(grid[i][k]));
      }
      at = 16 + 12 * (i + 1);
    }
  }
  if (mesh.compression_mode == 1) {
    for (std::size_t k = 0; k < 3; ++k)
      out.put_u32(16 + 4 * k, static_cast<std::uint32_t>(base[k]));
    at = std::max<std::size_t>(at, 28);
  }
  const std::size_t unit_start = (at - 16 + 15) / 16;
  const std::size_t units_at = 16 + 16 * unit_start;
  out.put_bytes(units_at, c.unit_data);
  const std::size_t total = units_at + c.unit_data.size();
  out.resize(total);
  out.put_u16(0, static_cast<std::uint16_t>(c.units.size()));
  out.put_u16(2, static_cast<std::uint16_t>(c.unit_data.size()));
  out.put_u16(4, static_cast<std::uint16_t>(unit_start));
  out.put_u16(6, static_cast<std::uint16_t>(unit_start));
  out.put_u16(8, static_cast<std::uint16_t>(total));
  out.put_u8(10, static_cast<std::uint8_t>(n));
  out.put_u8(11, 0);
  out.put_u8(12, mesh.compression_mode);
  return out.bytes();
}

}  // namespace

VolumeSpec sphere_volume(Point3 centre, float radius) {
  VolumeSpec v = raw_volume(centre, 1, {});
  v.radius = radius;
  return v;
}

VolumeSpec box_volume(Point3 centre, Point3 half_extents, float rounding) {
  VolumeSpec v = raw_volume(
      centre, 4, {word_of(half_extents[0]), word_of(half_extents[1]), word_of(half_extents[2])});
  v.radius = rounding;
  return v;
}

VolumeSpec cylinder_volume(Point3 centre, float half_height, float radius, float rounding) {
  VolumeSpec v = raw_volume(centre, 5, {word_of(half_height), word_of(radius), 0});
  v.radius = rounding;
  return v;
}

VolumeSpec raw_volume(Point3 centre, std::uint32_t kind, std::array<std::uint32_t, 3> words) {
  VolumeSpec v;
  v.transform[12] = centre[0];
  v.transform[13] = centre[1];
  v.transform[14] = centre[2];
  v.kind = kind;
  v.shape_words = words;
  return v;
}

std::vector<std::uint8_t> write_volume(const VolumeSpec& volume) {
  BeBuffer out(96);
  put_volume(out, 0, volume);
  return out.bytes();
}

namespace {

std::vector<std::uint8_t> write_array(const std::vector<VolumeSpec>& volumes, bool with_tree,
                                      std::size_t leaf_size, std::vector<std::size_t>* order) {
  std::vector<Bounds> boxes;
  std::vector<Point3> corners;
  for (const auto& v : volumes) {
    boxes.push_back(volume_bounds(v));
    corners.push_back(boxes.back().lo);
    corners.push_back(boxes.back().hi);
  }
  KdBuilder tree(boxes, leaf_size);
  Child root{static_cast<std::uint32_t>(volumes.size()), 0};
  if (with_tree) root = tree.build(0, volumes.size());
  const Bounds box = bounds_of(corners);
  const std::size_t header = with_tree ? 80 : 64;
  BeBuffer out(header);
  put_vector(out, 0, box.lo);
  put_vector(out, 16, box.hi);
  out.put_u32(40, static_cast<std::uint32_t>(volumes.size()));
  out.put_u32(48, static_cast<std::uint32_t>(header));
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    put_volume(out, header + 96 * i, volumes[tree.order[i]]);
  }
  if (with_tree) {
    const std::size_t tree_at = header + 96 * volumes.size();
    out.put_u32(64, static_cast<std::uint32_t>(tree_at));
    put_kd_tree(out, tree_at, tree, root, static_cast<std::uint32_t>(volumes.size()), box,
                [](std::uint32_t first) { return first; });
  }
  if (order) *order = tree.order;
  return out.bytes();
}

}  // namespace

std::vector<std::uint8_t> write_mapped_array(const std::vector<VolumeSpec>& volumes) {
  return write_array(volumes, false, 1, nullptr);
}

std::vector<std::uint8_t> write_kd_tree_mapped_array(const std::vector<VolumeSpec>& volumes,
                                                     std::size_t leaf_size,
                                                     std::vector<std::size_t>* order) {
  return write_array(volumes, true, leaf_size, order);
}

MeshUnitSpec triangle_unit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  MeshUnitSpec u;
  u.vertices = {a, b, c};
  return u;
}

std::vector<std::uint8_t> write_clustered_mesh(const MeshSpec& mesh, MeshLayout* layout) {
  std::vector<Bounds> boxes;
  for (const auto& u : mesh.units) {
    std::vector<Point3> points;
    for (auto v : u.vertices) points.push_back(mesh.vertices.at(v));
    boxes.push_back(bounds_of(points));
  }
  KdBuilder tree(boxes, mesh.leaf_size);
  const Child root = tree.build(0, mesh.units.size());

  // Units in tree order, packed into clusters.
  std::vector<PackedCluster> clusters;
  std::vector<std::pair<std::uint32_t, std::size_t>> position_ref;  // (cluster, unit offset)
  for (std::size_t pos = 0; pos < tree.order.size(); ++pos) {
    const auto& u = mesh.units[tree.order[pos]];
    if (clusters.empty() ||
        clusters.back().vertices.size() + new_vertices(clusters.back(), u) > 255 ||
        clusters.back().unit_data.size() + unit_size(u, mesh) > 60000 ||
        clusters.back().units.size() >= mesh.max_cluster_units) {
      clusters.emplace_back();
    }
    auto& c = clusters.back();
    position_ref.emplace_back(static_cast<std::uint32_t>(clusters.size() - 1), c.unit_data.size());
    c.unit_offsets.push_back(c.unit_data.size());
    c.units.push_back(tree.order[pos]);
    encode_unit(c, u, mesh);
  }
  const auto cluster_count = static_cast<std::uint32_t>(clusters.size());
  const unsigned width = cluster_count <= 0x10000 ? 16 : 20;
  const auto reference = [&](std::uint32_t position) -> std::uint32_t {
    if (position >= position_ref.size()) return 0;
    const auto [cluster, offset] = position_ref[position];
    return (cluster << width) | static_cast<std::uint32_t>(offset);
  };

  const Bounds box = bounds_of(mesh.vertices);
  BeBuffer out(96);
  put_vector(out, 0, box.lo);
  put_vector(out, 16, box.hi);
  const std::size_t tree_at = 96;
  out.put_u32(48, static_cast<std::uint32_t>(tree_at));
  const std::size_t table_at = put_kd_tree(
      out, tree_at, tree, root, static_cast<std::uint32_t>(mesh.units.size()), box, reference);
  out.put_u32(52, static_cast<std::uint32_t>(table_at));
  out.put_f32(56, mesh.granularity);
  out.put_u8(62, mesh.group_id_size);
  out.put_u8(63, mesh.surface_id_size);
  out.put_u32(64, cluster_count);
  out.put_u32(68, cluster_count);
  out.put_u32(72, static_cast<std::uint32_t>(mesh.units.size()));
  out.put_u32(76, static_cast<std::uint32_t>(mesh.units.size()));
  std::size_t at = (table_at + 4 * clusters.size() + 15) / 16 * 16;
  MeshLayout placed;
  placed.kd_tree_offset = tree_at;
  placed.branch_nodes_offset = tree_at + 48;
  placed.branch_node_count = tree.nodes.size();
  placed.cluster_table_offset = table_at;
  out.resize(at);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const auto bytes = write_cluster(clusters[i], mesh);
    out.put_u32(table_at + 4 * i, static_cast<std::uint32_t>(at));
    out.put_bytes(at, bytes);
    placed.cluster_offsets.push_back(at);
    for (auto u : clusters[i].units) placed.unit_order.push_back(u);
    at = (at + bytes.size() + 15) / 16 * 16;
    out.resize(at);
  }
  out.put_u32(80, static_cast<std::uint32_t>(out.size()));
  if (layout) *layout = placed;
  return out.bytes();
}

MeshSpec ramp_and_rail_mesh() {
  MeshSpec m;
  m.vertices = {// ramp
                {0, 0, 0},
                {2, 0, 1},
                {0, 1, 0},
                {2, 1, 1},
                // the ramp's back wall
                {2, 0, 1},
                {2, 0, 0},
                {2, 1, 1},
                {2, 1, 0},
                // rail corners: x 3 and 7, y 0.45 and 0.55, z 0.45 and 0.55
                {3, 0.45f, 0.45f},
                {7, 0.45f, 0.45f},
                {3, 0.55f, 0.45f},
                {7, 0.55f, 0.45f},
                {3, 0.45f, 0.55f},
                {7, 0.45f, 0.55f},
                {3, 0.55f, 0.55f},
                {7, 0.55f, 0.55f}};
  MeshUnitSpec ramp{2, {0, 1, 2, 3}, 1, 10, false};
  MeshUnitSpec wall{3, {4, 5, 6, 7}, std::nullopt, std::nullopt, true};
  MeshUnitSpec top{2, {12, 13, 14, 15}, 2, 20, false};
  MeshUnitSpec bottom{2, {8, 10, 9, 11}, 2, 20, false};
  MeshUnitSpec south{2, {8, 9, 12, 13}, 2, std::nullopt, false};
  MeshUnitSpec north{2, {10, 14, 11, 15}, std::nullopt, 20, false};
  m.units = {ramp, wall, top, bottom, south, north};
  m.leaf_size = 1;
  return m;
}

MeshSpec terrain_mesh(std::size_t cells, float size) {
  MeshSpec m;
  const float step = size / static_cast<float>(cells);
  for (std::size_t j = 0; j <= cells; ++j) {
    for (std::size_t i = 0; i <= cells; ++i) {
      const float x = step * static_cast<float>(i), y = step * static_cast<float>(j);
      m.vertices.push_back({x, y, 2.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f)});
    }
  }
  const auto at = [&](std::size_t i, std::size_t j) {
    return static_cast<std::uint32_t>(j * (cells + 1) + i);
  };
  for (std::size_t j = 0; j < cells; ++j) {
    for (std::size_t i = 0; i < cells; ++i) {
      m.units.push_back(triangle_unit(at(i, j), at(i + 1, j), at(i, j + 1)));
      m.units.push_back(triangle_unit(at(i + 1, j + 1), at(i, j + 1), at(i + 1, j)));
    }
  }
  m.leaf_size = 4;
  return m;
}

std::vector<SpecTriangle> spec_triangles(const MeshSpec& mesh) {
  const auto position = [&](std::uint32_t v) {
    Point3 p = mesh.vertices.at(v);
    if (mesh.compression_mode != 0) {
      for (auto& x : p) x = mesh.granularity * static_cast<float>(grid_value(x, mesh.granularity));
    }
    return p;
  };
  std::vector<SpecTriangle> out;
  for (std::size_t u = 0; u < mesh.units.size(); ++u) {
    const auto& x = mesh.units[u].vertices;
    const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
      out.push_back({{position(a), position(b), position(c)}, u});
    };
    const std::uint8_t type = mesh.units[u].type;
    if (type <= 1) {
      add(x[0], x[1], x[2]);
    } else if (type == 2) {
      add(x[0], x[1], x[2]);
      add(x[3], x[2], x[1]);
    } else {
      for (std::size_t i = 0; i + 2 < x.size(); ++i) {
        if (i % 2 == 0) {
          add(x[i], x[i + 1], x[i + 2]);
        } else {
          add(x[i + 1], x[i], x[i + 2]);
        }
      }
    }
  }
  return out;
}

}  // namespace tarvo2::formats::testing
