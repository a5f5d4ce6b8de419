// Script interpreter speed: calls, arithmetic loops, table access, method
// calls and string building, each also run on the reference Lua 5.1 library
// (loaded at run time when it is installed) for comparison. The `ratio`
// entries run both alternately and report ours_over_ref, CPU time of ours
// divided by the reference's, which holds up on a busy machine better than
// two separate figures.

#include <chrono>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"
#include "lib/tarvo2-platform/src/process/shared_library.hpp"

namespace {

using namespace tarvo2::core::challenge::lua;

const char* const kFib = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
return fib(24)
)";

const char* const kLoop = R"(
local s = 0
for i = 1, 1000000 do s = (s + i * 3) % 65521 end
return s
)";

const char* const kTables = R"(
local t = {}
for i = 1, 100000 do t[i] = i end
local s = 0
for r = 1, 5 do for i = 1, #t do s = s + t[i] end end
local h = {}
for i = 1, 20000 do h['k' .. (i % 1000)] = i end
local p = {x = 1, y = 2, z = 3}
for i = 1, 200000 do p.x = p.x + p.y * p.z end
return s
)";

const char* const kObjects = R"(
local V = {} V.__index = V
function V.new(x, y) return setmetatable({x = x, y = y}, V) end
function V:add(o) return V.new(self.x + o.x, self.y + o.y) end
local acc = V.new(0, 0)
for i = 1, 100000 do acc = acc:add(V.new(1, 2)) end
local parts = {}
for i = 1, 10000 do parts[#parts + 1] = tostring(i) end
return acc.x + #table.concat(parts, ',')
)";

const char* const kNumberText = R"(
local n = 0
for i = 1, 20000 do n = n + #tostring(i / 7) + #string.format('%.2f', i / 3) end
return n
)";

const char* const kStrings = R"(
local n = 0
for i = 1, 20000 do
  local s = 'item' .. i .. ':' .. (i * 2)
  n = n + #s + #string.format('%d/%s/%5.1f', i, s, i / 4)
end
return n
)";

void run_ours(benchmark::State& st, const char* source) {
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, source, "bench");
  if (!fn) {
    st.SkipWithError(fn.error().message.c_str());
    return;
  }
  uint64_t ref = lua_registry_ref(*s, *fn);
  for (auto _ : st) {
    auto r = lua_call_from_host(*s, nullptr, lua_registry_get(*s, ref), {});
    if (!r) st.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}

// The reference library through a handful of entry points.
struct Reference {
  std::optional<tarvo2::platform::process::SharedLibrary> lib;
  void* (*newstate)() = nullptr;
  void (*openlibs)(void*) = nullptr;
  int (*loadbuffer)(void*, const char*, size_t, const char*) = nullptr;
  int (*pcall)(void*, int, int, int) = nullptr;
  void (*pushvalue)(void*, int) = nullptr;
  void (*settop)(void*, int) = nullptr;
  void (*close)(void*) = nullptr;

  Reference() : lib(tarvo2::platform::process::SharedLibrary::open("liblua5.1.so.0")) {
    if (!lib) return;
    newstate = lib->function<void* (*)()>("luaL_newstate");
    openlibs = lib->function<void (*)(void*)>("luaL_openlibs");
    loadbuffer = lib->function<int (*)(void*, const char*, size_t, const char*)>("luaL_loadbuffer");
    pcall = lib->function<int (*)(void*, int, int, int)>("lua_pcall");
    pushvalue = lib->function<void (*)(void*, int)>("lua_pushvalue");
    settop = lib->function<void (*)(void*, int)>("lua_settop");
    close = lib->function<void (*)(void*)>("lua_close");
  }
  bool ok() const {
    return newstate && openlibs && loadbuffer && pcall && pushvalue && settop && close;
  }
};

void run_reference(benchmark::State& st, const char* source) {
  static Reference ref;
  if (!ref.ok()) {
    st.SkipWithError("reference Lua 5.1 library not installed");
    return;
  }
  void* L = ref.newstate();
  ref.openlibs(L);
  std::string text(source);
  if (ref.loadbuffer(L, text.data(), text.size(), "bench") != 0) {
    st.SkipWithError("reference compile failed");
    ref.close(L);
    return;
  }
  for (auto _ : st) {
    ref.pushvalue(L, -1);
    if (ref.pcall(L, 0, 1, 0) != 0) st.SkipWithError("reference run failed");
    ref.settop(L, 1);
  }
  ref.close(L);
}

double cpu_seconds() {
  return std::chrono::duration<double>(tarvo2::platform::clock::thread_cpu_time()).count();
}

void run_ratio(benchmark::State& st, const char* source) {
  static Reference ref;
  if (!ref.ok()) {
    st.SkipWithError("reference Lua 5.1 library not installed");
    return;
  }
  auto s = open_lua_stdlib();
  auto fn = lua_load_source(*s, source, "bench");
  void* L = ref.newstate();
  ref.openlibs(L);
  std::string text(source);
  if (!fn || ref.loadbuffer(L, text.data(), text.size(), "bench") != 0) {
    st.SkipWithError("compile failed");
    ref.close(L);
    return;
  }
  uint64_t handle = lua_registry_ref(*s, *fn);
  double ours = 0, reference = 0;
  for (auto _ : st) {
    double t0 = cpu_seconds();
    auto r = lua_call_from_host(*s, nullptr, lua_registry_get(*s, handle), {});
    double t1 = cpu_seconds();
    ref.pushvalue(L, -1);
    int rc = ref.pcall(L, 0, 1, 0);
    ref.settop(L, 1);
    double t2 = cpu_seconds();
    if (!r || rc != 0) st.SkipWithError("run failed");
    benchmark::DoNotOptimize(r);
    ours += t1 - t0;
    reference += t2 - t1;
  }
  if (reference > 0) st.counters["ours_over_ref"] = ours / reference;
  ref.close(L);
}

}  // namespace

BENCHMARK_CAPTURE(run_ours, fib, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, fib, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ours, loop, kLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, loop, kLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ours, tables, kTables)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, tables, kTables)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ours, objects, kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, objects, kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ours, number_text, kNumberText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, number_text, kNumberText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ours, strings, kStrings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_reference, strings, kStrings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, fib, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, loop, kLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, tables, kTables)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, objects, kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, number_text, kNumberText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_ratio, strings, kStrings)->Unit(benchmark::kMillisecond);
