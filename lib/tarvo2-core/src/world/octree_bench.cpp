// The loose octree beside a plain list of boxes on 10,000 objects: building
// the index, overlap queries and retiring every entry.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib/tarvo2-core/src/world/octree.hpp"

namespace tarvo2::core::world {
namespace {

constexpr int kObjects = 10000;
constexpr int kQueries = 256;

OctreeBounds world_bounds() {
  return {{0, 0, 0, 0}, {1000, 200, 1000, 0}};
}

std::vector<OctreeBounds> random_boxes(int n, float max_size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> xz(0, 990), y(0, 190), size(0.2f, max_size);
  std::vector<OctreeBounds> boxes;
  boxes.reserve(n);
  for (int i = 0; i < n; ++i) {
    const float x = xz(rng), h = y(rng), z = xz(rng);
    boxes.push_back({{x, h, z, 0}, {x + size(rng), h + size(rng), z + size(rng), 0}});
  }
  return boxes;
}

bool overlaps(const OctreeBounds& a, const OctreeBounds& b) {
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (!(a.min[axis] <= b.max[axis] && b.min[axis] <= a.max[axis])) return false;
  }
  return true;
}

void BM_OctreeInsert(benchmark::State& state) {
  const auto boxes = random_boxes(kObjects, 6, 1);
  for (auto _ : state) {
    LocalOctree tree(kObjects, world_bounds());
    for (const auto& b : boxes) benchmark::DoNotOptimize(tree.insert(b));
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_OctreeInsert);

void BM_ListInsert(benchmark::State& state) {
  const auto boxes = random_boxes(kObjects, 6, 1);
  for (auto _ : state) {
    std::vector<OctreeBounds> list;
    list.reserve(kObjects);
    for (const auto& b : boxes) list.push_back(b);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ListInsert);

void BM_OctreeQuery(benchmark::State& state) {
  const auto boxes = random_boxes(kObjects, 6, 1);
  const auto probes = random_boxes(kQueries, 20, 2);
  LocalOctree tree(kObjects, world_bounds());
  for (const auto& b : boxes) (void)tree.insert(b);
  std::vector<uint16_t> hits;
  for (auto _ : state) {
    for (const auto& p : probes) {
      hits.clear();
      tree.query_overlaps(p, hits);
      benchmark::DoNotOptimize(hits.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_OctreeQuery);

void BM_ListQuery(benchmark::State& state) {
  const auto boxes = random_boxes(kObjects, 6, 1);
  const auto probes = random_boxes(kQueries, 20, 2);
  std::vector<uint16_t> hits;
  for (auto _ : state) {
    for (const auto& p : probes) {
      hits.clear();
      for (size_t i = 0; i < boxes.size(); ++i) {
        if (overlaps(boxes[i], p)) hits.push_back(static_cast<uint16_t>(i));
      }
      benchmark::DoNotOptimize(hits.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ListQuery);

void BM_OctreeRetireAll(benchmark::State& state) {
  const auto boxes = random_boxes(kObjects, 6, 1);
  for (auto _ : state) {
    state.PauseTiming();
    LocalOctree tree(kObjects, world_bounds());
    for (const auto& b : boxes) (void)tree.insert(b);
    state.ResumeTiming();
    for (int i = 0; i < kObjects; ++i) benchmark::DoNotOptimize(tree.retire_oldest());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_OctreeRetireAll);

}  // namespace
}  // namespace tarvo2::core::world
