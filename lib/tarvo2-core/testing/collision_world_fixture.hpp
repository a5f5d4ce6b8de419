#pragma once

// Worlds of the collision query tests: a static ground pool (two flat
// grounds and the ramp, rail and box) and a collision-object list of placed
// meshes, each with the world-space triangles of a brute-force reference
// that tests every triangle with the line-triangle test.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision::testing {

using math::NativeVector;

inline NativeVector point(float x, float y, float z) { return {1, 1.0f, x, y, z}; }

inline GroundMesh ground_mesh(const ft::MeshSpec& spec) {
  ft::MeshLayout layout;
  GroundMesh mesh;
  mesh.bytes = ft::write_clustered_mesh(spec, &layout);
  mesh.root_offset = static_cast<std::uint32_t>(layout.kd_tree_offset);
  return mesh;
}

inline math::Matrix4 turn_y(float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, -s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{s, 0, c, 0},
           math::Vector4{x, y, z, 1}}};
}

inline math::Matrix4 turn_y_inverse(float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{-s, 0, c, 0},
           math::Vector4{-(c * x - s * z), -y, -(s * x + c * z), 1}}};
}

// A triangle of the brute-force reference, in world space, with what a hit
// on it reports.
struct Reference {
  std::array<NativeVector, 3> vertices;
  std::uint64_t instance;
  std::uint16_t surface;
};

inline std::array<math::Vec3, 3> placed(const math::Matrix4& t, const ft::SpecTriangle& tri) {
  std::array<math::Vec3, 3> out{};
  const auto& [r0, r1, r2, r3] = t.rows;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& p = tri.vertices[k];
    out[k] = {std::fma(p[2], r2.x, std::fma(p[1], r1.x, std::fma(p[0], r0.x, r3.x))),
              std::fma(p[2], r2.y, std::fma(p[1], r1.y, std::fma(p[0], r0.y, r3.y))),
              std::fma(p[2], r2.z, std::fma(p[1], r1.z, std::fma(p[0], r0.z, r3.z)))};
  }
  return out;
}

inline void add_references(std::vector<Reference>& out, const ft::MeshSpec& spec,
                    const math::Matrix4& t, std::uint64_t instance) {
  for (const auto& tri : ft::spec_triangles(spec)) {
    const auto v = placed(t, tri);
    out.push_back({{NativeVector{1, 1.0f, v[0].x, v[0].y, v[0].z},
                    NativeVector{1, 1.0f, v[1].x, v[1].y, v[1].z},
                    NativeVector{1, 1.0f, v[2].x, v[2].y, v[2].z}},
                   instance,
                   spec.units[tri.unit].surface_id.value_or(0)});
  }
}

// The nearest hit by testing every triangle.
struct BruteHit {
  float parameter = 3.4028235e38f;
  std::uint32_t count = 0;
  std::uint64_t instance = 0;
  std::uint16_t surface = 0;
  std::uint32_t ties = 0;  // hits at the kept parameter, itself included
};

inline BruteHit brute_force(const std::vector<Reference>& triangles, const LineTest& line) {
  BruteHit best;
  const NativeVector d = math::native_vector_sub(line.end, line.start);
  for (const Reference& t : triangles) {
    LineTriangleHit hit;
    if (!line_triangle_test(line.start, d, t.vertices[0], t.vertices[1], t.vertices[2],
                            line.radius, 0.0f, hit)) {
      continue;
    }
    ++best.count;
    const float p = std::clamp(hit.parameter, 0.0f, 1.0f);
    if (p == best.parameter) ++best.ties;
    if (p < best.parameter) {
      best.parameter = p;
      best.instance = t.instance;
      best.surface = t.surface;
      best.ties = 1;
    }
  }
  return best;
}

struct GroundWorld {
  std::vector<ft::MeshSpec> specs;
  std::unique_ptr<SimulationEnvironmentUnlockRouter> router;
  std::vector<Reference> triangles;

  GroundWorld() : router(std::make_unique<SimulationEnvironmentUnlockRouter>(16, false)) {
    auto table = std::make_shared<GroundMeshTable>();
    auto arena = std::make_shared<StaticGroundArena>();
    for (float i = 0; i < 2; ++i) {
      specs.push_back(flat_ground_spec(6, 8.0f, 0.0f, 8.0f * i, 0.0f));
    }
    specs.push_back(ramp_rail_box_spec());
    for (std::size_t m = 0; m < specs.size(); ++m) {
      table->meshes.push_back(ground_mesh(specs[m]));
      arena->ground_pairs.push_back({m, m});
      add_references(triangles, specs[m], identity_matrix4(), m);
    }
    arena->mesh_table = table;
    if (!admit_static_ground_arena(*router, arena)) std::abort();
  }
  std::span<const StaticGroundSlot> slots() const { return router->ground_pool.slots(); }
};

struct ObjectWorld {
  std::vector<ft::MeshSpec> specs;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<CollisionObjectInstance> instances;
  std::vector<Reference> triangles;

  void add(const ft::MeshSpec& spec, float angle, float x, float z) {
    specs.push_back(spec);
    bytes.push_back(ft::write_clustered_mesh(spec));
    ClusteredMeshData mesh{bytes.back(),
                           formats::collision::read_clustered_mesh_header(bytes.back()).value()};
    auto owner = std::make_shared<CollisionObjectOwner>();
    owner->object = CollisionObject{{mesh}};
    CollisionObjectInstance instance;
    instance.owner = owner;
    instance.owner_token = owner;
    const auto& h = mesh.header;
    instance.bounds = LocalBounds{{h.bounding_box_min[0], h.bounding_box_min[1], h.bounding_box_min[2]},
                                  {h.bounding_box_max[0], h.bounding_box_max[1], h.bounding_box_max[2]}};
    instance.local_to_world = turn_y(angle, x, 0.0f, z);
    instance.world_to_local = turn_y_inverse(angle, x, 0.0f, z);
    add_references(triangles, spec, instance.local_to_world, instances.size());
    instances.push_back(instance);
  }
};

inline LineTest random_line(std::mt19937& rng, float extent) {
  std::uniform_real_distribution<float> xz(-1.0f, extent), y(-0.5f, 2.0f), radius(0.0f, 0.3f);
  std::uniform_int_distribution<int> thick(0, 2);
  const NativeVector s = point(xz(rng), y(rng) + 0.5f, xz(rng));
  const NativeVector e = point(s.x + (xz(rng) - extent / 2) * 0.3f, y(rng) - 0.6f,
                               s.z + (xz(rng) - extent / 2) * 0.3f);
  return {s, e, thick(rng) == 0 ? radius(rng) : 0.0f};
}

}  // namespace tarvo2::core::physics::collision::testing
