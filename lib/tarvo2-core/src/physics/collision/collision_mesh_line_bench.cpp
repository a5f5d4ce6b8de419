// Mesh line tests over a bumpy ground of 10,000 and 100,000 clustered
// triangles, through the KD tree and the unit materialisation, against a
// loop that tests every triangle and against Bullet's BVH triangle mesh ray
// test over the same triangles (thin lines: Bullet's ray has no radius).

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::NativeVector;

// Bullet's copy of the ground: the mesh and the shape built over it.
struct BulletGround {
  btTriangleMesh mesh{true, false};
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

struct Ground {
  std::unique_ptr<SimulationEnvironmentUnlockRouter> router;
  std::vector<std::array<NativeVector, 3>> triangles;
  std::unique_ptr<BulletGround> bullet;
  std::vector<LineTest> lines;
  float size = 0.0f;
};

// 2 * cells^2 triangles over a square of `cells` metres.
Ground make_ground(std::size_t triangles, float radius) {
  const auto cells = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(triangles) / 2.0)));
  Ground g;
  g.size = static_cast<float>(cells);
  ft::MeshSpec spec = testing::flat_ground_spec(cells, g.size);
  for (auto& v : spec.vertices) v[1] = 0.5f * std::sin(v[0] * 0.3f) * std::cos(v[2] * 0.2f);
  spec.leaf_size = 4;
  spec.max_cluster_units = 200;
  ft::MeshLayout layout;
  auto table = std::make_shared<GroundMeshTable>();
  table->meshes.push_back({ft::write_clustered_mesh(spec, &layout),
                           static_cast<std::uint32_t>(layout.kd_tree_offset)});
  auto arena = std::make_shared<StaticGroundArena>();
  arena->ground_pairs.push_back({0, 0});
  arena->mesh_table = table;
  g.router = std::make_unique<SimulationEnvironmentUnlockRouter>(4, false);
  if (!admit_static_ground_arena(*g.router, arena)) std::abort();
  for (const auto& t : ft::spec_triangles(spec)) {
    std::array<NativeVector, 3> v{};
    for (std::size_t k = 0; k < 3; ++k) {
      v[k] = {1, 1.0f, t.vertices[k][0], t.vertices[k][1], t.vertices[k][2]};
    }
    g.triangles.push_back(v);
  }
  g.bullet = std::make_unique<BulletGround>();
  for (const auto& t : g.triangles) {
    g.bullet->mesh.addTriangle(btVector3(t[0].x, t[0].y, t[0].z), btVector3(t[1].x, t[1].y, t[1].z),
                               btVector3(t[2].x, t[2].y, t[2].z));
  }
  g.bullet->shape = std::make_unique<btBvhTriangleMeshShape>(&g.bullet->mesh, true);
  // Wheel-like probes: short lines down through the ground, some slanted.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> at(1.0f, g.size - 1.0f), lean(-0.5f, 0.5f);
  for (int i = 0; i < 512; ++i) {
    const float x = at(rng), z = at(rng);
    g.lines.push_back({{1, 1.0f, x, 1.0f, z}, {1, 1.0f, x + lean(rng), -1.0f, z + lean(rng)}, radius});
  }
  return g;
}

const Ground& ground(std::size_t triangles, float radius) {
  static std::map<std::pair<std::size_t, float>, Ground> cache;
  auto [it, fresh] = cache.try_emplace({triangles, radius});
  if (fresh) it->second = make_ground(triangles, radius);
  return it->second;
}

void BM_MeshLine(benchmark::State& state, float radius) {
  const Ground& g = ground(static_cast<std::size_t>(state.range(0)), radius);
  const auto slots = g.router->ground_pool.slots();
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    LineHit hit;
    if (!sweep_static_line_instances(slots, 0, g.lines[i++ % g.lines.size()], hit)) std::abort();
    hits += hit.hit;
    benchmark::DoNotOptimize(hit.parameter);
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_BruteForce(benchmark::State& state, float radius) {
  const Ground& g = ground(static_cast<std::size_t>(state.range(0)), radius);
  std::size_t i = 0;
  for (auto _ : state) {
    const LineTest& line = g.lines[i++ % g.lines.size()];
    const NativeVector d = math::native_vector_sub(line.end, line.start);
    float best = 3.4028235e38f;
    for (const auto& t : g.triangles) {
      LineTriangleHit hit;
      if (line_triangle_test(line.start, d, t[0], t[1], t[2], line.radius, 0.0f, hit)) {
        best = std::min(best, hit.parameter);
      }
    }
    benchmark::DoNotOptimize(best);
  }
}

// The nearest hit: each report shortens the ray to the hit found.
struct NearestRay : btTriangleRaycastCallback {
  using btTriangleRaycastCallback::btTriangleRaycastCallback;
  btScalar reportHit(const btVector3&, btScalar fraction, int, int) override { return fraction; }
};

void BM_Bullet(benchmark::State& state) {
  const Ground& g = ground(static_cast<std::size_t>(state.range(0)), 0.0f);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const LineTest& line = g.lines[i++ % g.lines.size()];
    const btVector3 from(line.start.x, line.start.y, line.start.z);
    const btVector3 to(line.end.x, line.end.y, line.end.z);
    NearestRay ray(from, to);
    g.bullet->shape->performRaycast(&ray, from, to);
    hits += ray.m_hitFraction < 1 ? 1 : 0;
    benchmark::DoNotOptimize(ray.m_hitFraction);
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(BM_MeshLine, thin, 0.0f)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_BruteForce, thin, 0.0f)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Bullet)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MeshLine, thick, 0.1f)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_BruteForce, thick, 0.1f)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace tarvo2::core::physics::collision
