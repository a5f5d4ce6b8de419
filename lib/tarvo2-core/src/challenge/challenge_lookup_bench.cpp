// Challenge database lookups on a database of the size the game loads:
// thousands of collections in inheritance chains six deep, two hundred
// attributes per class. Reports lookups per second and heap allocations per
// lookup (which must be zero: physics and animation look values up on every
// tick).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-base/testing/counting_allocator.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace {

namespace ch = tarvo2::core::challenge;
namespace ft = tarvo2::formats::testing;
using tarvo2::formats::attrib::hash_name64;

constexpr int kClasses = 8;
constexpr int kChainsPerClass = 100;
constexpr int kDepth = 6;
constexpr int kAttributes = 200;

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

struct Lookup {
  std::uint64_t class_key;
  std::uint64_t collection;
};

struct Fixture {
  ch::SharedChallengeAttributeDatabase db;
  std::vector<Lookup> leaves;

  Fixture() {
    ft::AttribWriter w;
    const auto data = w.add_dependency("bench.bin", 1);
    for (int c = 0; c < kClasses; ++c) {
      std::vector<ft::AttribDefinitionSpec> defs;
      for (int a = 0; a < kAttributes; ++a) defs.push_back({.key = attribute_key(a), .size = 4});
      for (int a = 0; a < 16; ++a) {
        defs.push_back({.key = layout_key(a),
                        .layout_offset = static_cast<std::uint16_t>(4 * a),
                        .size = 4,
                        .flags = 0x02});
      }
      w.add_class(class_key(c), defs);
      for (int chain = 0; chain < kChainsPerClass; ++chain) {
        const int id = c * kChainsPerClass + chain;
        for (int level = 0; level < kDepth; ++level) {
          ft::AttribCollectionSpec spec;
          spec.class_key = class_key(c);
          spec.collection = collection_key(id, level);
          spec.parent = level == 0 ? 0 : collection_key(id, level - 1);
          // The root sets every attribute; each descendant overrides a few,
          // half inline and half behind pointers into the data file.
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
        leaves.push_back({class_key(c), collection_key(id, kDepth - 1)});
      }
    }
    const auto built = w.build();
    tarvo2::formats::mount::ArchiveTableSet files;
    files.install_replacement_file("data\\db\\bench.qlt", built.database);
    files.install_replacement_file("data\\db\\bench.bin", built.data_files[0].second);
    auto loaded =
        ch::build_challenge_database(files, std::vector<std::string>{"data\\db\\bench.qlt"});
    if (!loaded) std::abort();
    db = ch::share_challenge_database(std::move(loaded).value());
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Looks a value up and reads its four bytes, as a typed u32 read does.
std::uint32_t read_u32(const ch::ChallengeAttributeDatabase& db, const Lookup& at,
                       std::uint64_t key) {
  const auto handle = ch::find_challenge_attribute(db, at.class_key, at.collection, key);
  if (!handle) return 0;
  const auto where = ch::locate_challenge_attribute_value(*handle, 0);
  if (!where) return 0;
  const auto bytes = ch::challenge_bytes_at(db, *where, 4);
  return bytes ? tarvo2::base::load_u32_be(*bytes, 0) : 0;
}

void run_lookups(benchmark::State& state, const std::vector<std::uint64_t>& keys) {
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
    benchmark::DoNotOptimize(read_u32(*f.db, f.leaves[leaf], keys[key]));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_lookup"] =
      static_cast<double>(g_allocations.load() - allocations_before) /
      static_cast<double>(state.iterations());
}

void BM_ChallengeLookupMixed(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < kAttributes; ++a) keys.push_back(attribute_key(a));
  run_lookups(state, keys);
}
BENCHMARK(BM_ChallengeLookupMixed);

// Keys only the root of each six-deep chain sets.
void BM_ChallengeLookupFromRootOfChain(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < kAttributes; ++a) {
    if (a % 40 == 0 || a % 40 >= kDepth) keys.push_back(attribute_key(a));
  }
  run_lookups(state, keys);
}
BENCHMARK(BM_ChallengeLookupFromRootOfChain);

// Keys no collection sets: the whole chain is walked, then the class layout.
void BM_ChallengeLookupFromClassLayout(benchmark::State& state) {
  std::vector<std::uint64_t> keys;
  for (int a = 0; a < 16; ++a) keys.push_back(layout_key(a));
  run_lookups(state, keys);
}
BENCHMARK(BM_ChallengeLookupFromClassLayout);

}  // namespace
