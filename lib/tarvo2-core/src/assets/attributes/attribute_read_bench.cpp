// Typed attribute reads on a database of the size the game mounts: thousands
// of collections in inheritance chains six deep, two hundred attributes per
// class. Reports reads per second and heap allocations per read (which must
// be zero: the simulation reads tuning values on every tick).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-base/testing/counting_allocator.hpp"

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_typed.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace {

namespace attrs = tarvo2::core::assets::attributes;
namespace ft = tarvo2::formats::testing;
using tarvo2::formats::attrib::hash_name64;

constexpr int kClasses = 8;
constexpr int kChainsPerClass = 100;
constexpr int kDepth = 6;  // collections per chain: 8 × 100 × 6 = 4800 collections
constexpr int kAttributes = 200;
constexpr std::uint64_t kU32 = hash_name64("u32");

std::uint64_t class_key(int c) {
  return hash_name64("class_" + std::to_string(c));
}
std::uint64_t attribute_key(int a) {
  return hash_name64("attribute_" + std::to_string(a));
}
std::uint64_t layout_key(int a) {
  return hash_name64("layout_" + std::to_string(a));
}
std::uint64_t collection_key(int chain, int level) {
  return hash_name64("collection_" + std::to_string(chain) + "_" + std::to_string(level));
}

struct Fixture {
  attrs::AttributeDatabase db;
  std::vector<attrs::AttributeCollectionRef> leaves;
  std::vector<std::uint64_t> classes;

  Fixture() {
    ft::AttribWriter w;
    const auto data = w.add_dependency("bench.bin", 1);
    for (int c = 0; c < kClasses; ++c) {
      std::vector<ft::AttribDefinitionSpec> defs;
      for (int a = 0; a < kAttributes; ++a) {
        defs.push_back({.key = attribute_key(a), .type_key = kU32, .size = 4});
      }
      for (int a = 0; a < 16; ++a) {
        defs.push_back({.key = layout_key(a),
                        .type_key = kU32,
                        .layout_offset = static_cast<std::uint16_t>(4 * a),
                        .size = 4,
                        .flags = 0x02});
      }
      w.add_class(class_key(c), defs);
      classes.push_back(class_key(c));
      for (int chain = 0; chain < kChainsPerClass; ++chain) {
        const int id = c * kChainsPerClass + chain;
        for (int level = 0; level < kDepth; ++level) {
          ft::AttribCollectionSpec spec;
          spec.class_key = class_key(c);
          spec.collection = collection_key(id, level);
          spec.parent = level == 0 ? 0 : collection_key(id, level - 1);
          spec.type_keys = {kU32};
          // The root sets every attribute; each descendant overrides a few,
          // half of them inline and half behind pointers into the data file.
          for (int a = 0; a < kAttributes; ++a) {
            if (level > 0 && a % 40 != level) continue;
            if (a % 2 == 0) {
              spec.nodes.push_back(
                  ft::inline_u32_node(attribute_key(a), 0, static_cast<std::uint32_t>(a + level)));
            } else {
              const auto at = w.append(data, ft::be32(static_cast<std::uint32_t>(a)));
              spec.nodes.push_back(ft::pointer_node(attribute_key(a), 0, at));
            }
          }
          spec.layout = w.append_zeros(data, 64);
          w.add_collection(spec);
        }
      }
    }
    const auto built = w.build();
    const attrs::ReadGameFile read =
        [&](std::string_view path) -> tarvo2::base::Result<std::vector<std::uint8_t>, std::string> {
      if (path == "data\\db\\bench.qlt") return built.database;
      return built.data_files[0].second;
    };
    auto mounted = attrs::mount_attribute_runtime(read, "data\\db\\bench.qlt", classes);
    if (!mounted.ok()) std::abort();
    db = *mounted;
    for (int c = 0; c < kClasses; ++c) {
      for (int chain = 0; chain < kChainsPerClass; ++chain) {
        leaves.push_back(attrs::collection_ref(
            db, class_key(c), collection_key(c * kChainsPerClass + chain, kDepth - 1)));
      }
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Reads a mix of keys from leaf collections in a fixed shuffled order, so
// that successive reads touch different collections as a tick does.
void run_reads(benchmark::State& state, const std::vector<std::uint64_t>& keys) {
  const auto& f = fixture();
  std::mt19937 rng(7);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order(4096);
  for (auto& o : order) {
    o = {static_cast<std::uint32_t>(rng() % f.leaves.size()),
         static_cast<std::uint32_t>(rng() % keys.size())};
  }
  std::size_t i = 0;
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const auto& [leaf, key] = order[i++ & 4095];
    auto value = attrs::read_attribute_u32(f.leaves[leaf], keys[key]);
    benchmark::DoNotOptimize(value);
  }
  const double reads = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_read"] =
      static_cast<double>(g_allocations.load() - allocations_before) / reads;
}

void BM_ReadU32Mixed(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < kAttributes; ++a) keys.push_back(attribute_key(a));
  run_reads(state, keys);
}
BENCHMARK(BM_ReadU32Mixed);

// Keys that only the root of each six-deep chain sets.
void BM_ReadU32FromRootOfChain(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < kAttributes; ++a) {
    if (a % 40 == 0 || a % 40 >= kDepth) keys.push_back(attribute_key(a));
  }
  run_reads(state, keys);
}
BENCHMARK(BM_ReadU32FromRootOfChain);

// Keys no collection sets: found in the class layout, read from the leaf's
// own layout block after walking the whole chain.
void BM_ReadU32FromClassLayout(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < 16; ++a) keys.push_back(layout_key(a));
  run_reads(state, keys);
}
BENCHMARK(BM_ReadU32FromClassLayout);

// The common case within one tick: a handful of collections read over and
// over, so the index and values stay in cache.
void BM_ReadU32HotCollections(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < kAttributes; ++a) keys.push_back(attribute_key(a));
  std::size_t i = 0;
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const std::size_t n = i++;
    auto value = attrs::read_attribute_u32(f.leaves[n % 4], keys[n % keys.size()]);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_read"] =
      static_cast<double>(g_allocations.load() - allocations_before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadU32HotCollections);

void BM_CollectionRef(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
  for (const auto& leaf : f.leaves) keys.emplace_back(leaf.class_key, leaf.collection_key);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [cls, collection] = keys[i++ % keys.size()];
    auto ref = attrs::collection_ref(f.db, cls, collection);
    benchmark::DoNotOptimize(ref);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectionRef);

}  // namespace
