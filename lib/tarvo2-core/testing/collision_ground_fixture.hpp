#pragma once

// Test geometry of the collision queries, y up: a flat ground of clustered
// triangles, a ramp, a rail and a box, written as clustered meshes by the
// formats' collision writer, with the readers' views of them.

#include <cstdint>
#include <vector>

#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision::testing {

namespace fc = formats::collision;
namespace ft = formats::testing;

// A single-triangle unit (type 1: type 0 units carry no triangles for the
// line tests).
inline ft::MeshUnitSpec triangle_unit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  ft::MeshUnitSpec u = ft::triangle_unit(a, b, c);
  u.type = 1;
  return u;
}

// Triangles (x, z), (x, z + s), (x + s, z) and the other half of each cell,
// both facing +y, at height `y` over [x0, x0 + size] by [z0, z0 + size].
inline ft::MeshSpec flat_ground_spec(std::size_t cells, float size, float y = 0.0f,
                                     float x0 = 0.0f, float z0 = 0.0f) {
  ft::MeshSpec m;
  const float step = size / static_cast<float>(cells);
  for (std::size_t j = 0; j <= cells; ++j) {
    for (std::size_t i = 0; i <= cells; ++i) {
      m.vertices.push_back(
          {x0 + step * static_cast<float>(i), y, z0 + step * static_cast<float>(j)});
    }
  }
  const auto at = [&](std::size_t i, std::size_t j) {
    return static_cast<std::uint32_t>(j * (cells + 1) + i);
  };
  for (std::size_t j = 0; j < cells; ++j) {
    for (std::size_t i = 0; i < cells; ++i) {
      auto a = triangle_unit(at(i, j), at(i, j + 1), at(i + 1, j));
      a.surface_id = static_cast<std::uint16_t>(1 + (i + j) % 7);
      m.units.push_back(a);
      m.units.push_back(triangle_unit(at(i + 1, j + 1), at(i + 1, j), at(i, j + 1)));
    }
  }
  m.leaf_size = 4;
  m.max_cluster_units = 40;  // many clusters
  return m;
}

// A ramp rising along +x from y 0 to 1 over x in [0, 2], z in [0, 2] (one
// quad facing up), a rail (a square bar of half width 0.05 along x from 3 to
// 7 at y 0.5, z 1, faces outward) and a unit box at (10, 0.5, 1).
inline ft::MeshSpec ramp_rail_box_spec() {
  ft::MeshSpec m;
  m.vertices = {{0, 0, 0}, {0, 0, 2}, {2, 1, 0}, {2, 1, 2}};
  ft::MeshUnitSpec ramp{2, {0, 1, 2, 3}, 1, 10, false};
  m.units.push_back(ramp);
  const auto add_box = [&](float x0, float x1, float y0, float y1, float z0, float z1,
                           std::uint16_t surface) {
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (int k = 0; k < 8; ++k) {
      m.vertices.push_back({(k & 1) ? x1 : x0, (k & 2) ? y1 : y0, (k & 4) ? z1 : z0});
    }
    // Quads (V0, V1, V2, V3) give (V0, V1, V2) and (V3, V2, V1); each is
    // listed so that both face outward.
    const std::uint32_t faces[6][4] = {{0, 1, 4, 5}, {2, 6, 3, 7}, {0, 4, 2, 6},
                                       {1, 3, 5, 7}, {0, 2, 1, 3}, {4, 5, 6, 7}};
    for (const auto& f : faces) {
      ft::MeshUnitSpec quad{2, {base + f[0], base + f[1], base + f[2], base + f[3]}, 2,
                            surface, false};
      m.units.push_back(quad);
    }
  };
  add_box(3.0f, 7.0f, 0.45f, 0.55f, 0.95f, 1.05f, 20);
  add_box(9.5f, 10.5f, 0.0f, 1.0f, 0.5f, 1.5f, 30);
  m.leaf_size = 2;
  return m;
}

struct FixtureMesh {
  std::vector<std::uint8_t> bytes;
  fc::ClusteredMeshHeader header;
  std::vector<fc::DecodedCluster> clusters;
  std::vector<std::vector<fc::ClusterUnit>> units;  // per cluster

  fc::Bytes span() const { return bytes; }
  fc::CollisionCluster cluster(std::uint32_t index) const {
    return fc::collision_cluster(fc::collision_object_view(header, bytes), bytes, index).value();
  }
};

inline FixtureMesh make_fixture_mesh(const ft::MeshSpec& spec) {
  FixtureMesh m;
  m.bytes = ft::write_clustered_mesh(spec);
  m.header = fc::read_clustered_mesh_header(m.bytes).value();
  m.clusters = fc::decode_mesh_clusters(m.header, m.bytes).value();
  for (const auto& c : m.clusters) m.units.push_back(fc::decode_cluster_units(c, m.header).value());
  return m;
}

}  // namespace tarvo2::core::physics::collision::testing
