// The script heap under churn: scripts that make many small tables or
// closures, and collections over a large live heap. Each figure comes with
// the heap allocations per run, which should stay near zero once the heap's
// slots come round again.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-base/testing/counting_allocator.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace {

using namespace tarvo2::core::challenge::lua;

// 100k two-field tables, all garbage by the end of the call.
const char* const kSmallTables = R"(
local n = 0
for i = 1, 100000 do local p = {x = i, y = 2} n = n + p.x - p.y end
return n
)";

// Closures over a loop variable (a new open cell each time) and counters
// whose cell is closed when the making function returns.
const char* const kClosures = R"(
local n = 0
for i = 1, 100000 do
  local f = function(x) return x + i end
  n = f(n) % 1000
end
local function counter() local c = 0 return function() c = c + 1 return c end end
for i = 1, 50000 do local g = counter() g() n = n + g() end
return n
)";

// Builds a live heap of 50k tables held by a global list; each run then
// makes just enough garbage for the collection at the end of the call.
const char* const kLiveHeapSetup = R"(
keep = {}
for i = 1, 50000 do keep[i] = {i} end
)";
const char* const kGarbageForOneCollection = R"(
for i = 1, 8192 do local t = {} end
)";

void run_script(benchmark::State& st, const char* setup, const char* source) {
  auto s = open_lua_stdlib();
  if (setup != nullptr) {
    auto prepare = lua_load_source(*s, setup, "setup");
    if (!prepare || !lua_call_from_host(*s, nullptr, *prepare, {})) {
      st.SkipWithError("setup failed");
      return;
    }
  }
  auto fn = lua_load_source(*s, source, "bench");
  if (!fn) {
    st.SkipWithError(fn.error().message.c_str());
    return;
  }
  uint64_t ref = lua_registry_ref(*s, *fn);
  // One run first, so that the figures show the heap's steady state.
  if (!lua_call_from_host(*s, nullptr, lua_registry_get(*s, ref), {})) {
    st.SkipWithError("run failed");
    return;
  }
  const uint64_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : st) {
    auto r = lua_call_from_host(*s, nullptr, lua_registry_get(*s, ref), {});
    if (!r) st.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  st.counters["allocations_per_run"] = benchmark::Counter(
      static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before),
      benchmark::Counter::kAvgIterations);
}

void BM_SmallTables(benchmark::State& st) { run_script(st, nullptr, kSmallTables); }
void BM_Closures(benchmark::State& st) { run_script(st, nullptr, kClosures); }
void BM_CollectionOverLiveHeap(benchmark::State& st) {
  run_script(st, kLiveHeapSetup, kGarbageForOneCollection);
}

BENCHMARK(BM_SmallTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Closures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionOverLiveHeap)->Unit(benchmark::kMillisecond);

}  // namespace
