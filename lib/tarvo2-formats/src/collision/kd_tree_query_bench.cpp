// KD-tree line and box queries over a clustered mesh of about 100,000
// triangles, against testing every triangle, in the same run. The mesh is
// decoded once, as a loaded mesh keeps it; each query then reuses its
// scratch lists and reports its heap allocations (expected: none).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib/tarvo2-base/testing/counting_allocator.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace {

using namespace tarvo2::formats::collision;
namespace t = tarvo2::formats::testing;

constexpr float kSize = 1000.0f;

struct Fixture {
  std::vector<std::uint8_t> bytes;
  KdTreeHeader tree;
  DecodedClusteredMesh mesh;
  std::vector<Triangle> triangles;
  std::vector<std::pair<Vec3, Vec3>> lines;
  std::vector<std::pair<Vec3, Vec3>> boxes;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    const auto spec = t::terrain_mesh(224, kSize);  // 100,352 triangles
    out.bytes = t::write_clustered_mesh(spec);
    const auto header = *read_clustered_mesh_header(out.bytes);
    out.tree = *read_kd_tree_header(out.bytes, header.kd_tree_offset);
    out.mesh = *decode_clustered_mesh(header, out.bytes);
    for (const auto& tri : t::spec_triangles(spec)) {
      out.triangles.push_back({tri.vertices[0], tri.vertices[1], tri.vertices[2]});
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> at(0.0f, kSize), step(-3.0f, 3.0f);
    for (int i = 0; i < 1024; ++i) {
      const Vec3 s{at(rng), at(rng), 5.0f};
      out.lines.push_back({s, {s[0] + step(rng), s[1] + step(rng), -5.0f}});
      const Vec3 lo{at(rng), at(rng), -3.0f};
      out.boxes.push_back({lo, {lo[0] + 2.0f, lo[1] + 2.0f, 3.0f}});
    }
    return out;
  }();
  return f;
}

void report(benchmark::State& state, std::uint64_t allocations, std::size_t found) {
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/query"] = benchmark::Counter(static_cast<double>(allocations) /
                                                      static_cast<double>(state.iterations()));
  state.counters["found/query"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_KdLineQuery(benchmark::State& state) {
  const auto& f = fixture();
  MeshQueryScratch scratch;
  std::size_t i = 0, found = 0;
  // One warm-up query grows the scratch lists.
  (void)decoded_mesh_line_hits(f.mesh, f.bytes, f.tree, f.lines[0].first, f.lines[0].second, 0,
                               scratch);
  const auto before = g_allocations.load();
  for (auto _ : state) {
    const auto& [s, e] = f.lines[i++ % f.lines.size()];
    const auto ok = decoded_mesh_line_hits(f.mesh, f.bytes, f.tree, s, e, 0, scratch);
    found += scratch.hits.size();
    benchmark::DoNotOptimize(ok);
  }
  report(state, g_allocations.load() - before, found);
}

void BM_BruteForceLine(benchmark::State& state) {
  const auto& f = fixture();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const auto& [s, e] = f.lines[i++ % f.lines.size()];
    const Vec3 d{e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    for (const auto& tri : f.triangles) found += segment_triangle_hit(s, d, tri).hit ? 1 : 0;
  }
  report(state, 0, found);
}

void BM_KdBoxQuery(benchmark::State& state) {
  const auto& f = fixture();
  MeshQueryScratch scratch;
  std::size_t i = 0, found = 0;
  (void)decoded_mesh_box_triangles(f.mesh, f.bytes, f.tree, f.boxes[0].first, f.boxes[0].second,
                                   scratch);
  const auto before = g_allocations.load();
  for (auto _ : state) {
    const auto& [lo, hi] = f.boxes[i++ % f.boxes.size()];
    const auto ok = decoded_mesh_box_triangles(f.mesh, f.bytes, f.tree, lo, hi, scratch);
    for (const auto& tri : scratch.triangles) found += triangle_box_overlap(lo, hi, tri.vertices);
    benchmark::DoNotOptimize(ok);
  }
  report(state, g_allocations.load() - before, found);
}

void BM_BruteForceBox(benchmark::State& state) {
  const auto& f = fixture();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const auto& [lo, hi] = f.boxes[i++ % f.boxes.size()];
    for (const auto& tri : f.triangles) found += triangle_box_overlap(lo, hi, tri);
  }
  report(state, 0, found);
}

BENCHMARK(BM_KdLineQuery);
BENCHMARK(BM_BruteForceLine);
BENCHMARK(BM_KdBoxQuery);
BENCHMARK(BM_BruteForceBox);

}  // namespace
