// Script interpreter speed and memory on workloads shaped like challenge
// scripts. `ours/<name>` runs a workload in this process (for profiling);
// `isolated/<name>` runs it alone in a fresh process for each side, ours (this
// program run again with --lua-workload) and the reference (Debian's lua5.1
// program), alternately, and reports both sides' CPU time and peak resident
// memory over what the process held before the run, with the ratios ours
// over the reference's. Separate processes keep either side's heap from
// warming the other's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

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

// Method calls through a three-level __index chain.
const char* const kMethodChain = R"(
local Base = {} Base.__index = Base
function Base:get() return self.v end
function Base:bump(d) self.v = self.v + d return self end
local Mid = setmetatable({}, Base) Mid.__index = Mid
function Mid:twice() return self:get() * 2 end
local Leaf = setmetatable({}, Mid) Leaf.__index = Leaf
local o = setmetatable({v = 0}, Leaf)
local s = 0
for i = 1, 300000 do o:bump(1) s = s + o:twice() % 7 end
return s
)";

// Object and counter-closure construction.
const char* const kConstruction = R"(
local P = {} P.__index = P
local function new(x, y) return setmetatable({x = x, y = y, tag = 'p'}, P) end
local function counter() local n = 0 return function() n = n + 1 return n end end
local keep, s = {}, 0
for i = 1, 100000 do
  local p = new(i, i + 1)
  local c = counter() c() s = s + c() + p.x
  if i % 100 == 0 then keep[#keep + 1] = p end
end
return s + #keep
)";

// Large array-part tables: a sieve and table.insert loops.
const char* const kArrays = R"(
local n = 400000
local sieve = {}
for i = 1, n do sieve[i] = true end
for i = 2, math.floor(math.sqrt(n)) do
  if sieve[i] then for j = i * i, n, i do sieve[j] = false end end
end
local primes = {}
for i = 2, n do if sieve[i] then table.insert(primes, i) end end
local q = {}
for r = 1, 3 do for i = 1, 100000 do table.insert(q, i) end end
return #primes + #q
)";

// table.sort of 200,000 numbers with a Lua comparator.
const char* const kSort = R"(
local t, x = {}, 1
for i = 1, 200000 do x = (x * 16807) % 2147483 t[i] = x end
table.sort(t, function(a, b) return a > b end)
return t[1]
)";

// A recursive-descent parser of arithmetic expressions over a long string.
const char* const kParser = R"(
local parts = {}
for i = 1, 20000 do parts[i] = '(' .. i .. '+' .. (i % 7) .. ')*' .. (i % 3 + 1) end
local text = table.concat(parts, '-')
local pos = 1
local function peek() return text:sub(pos, pos) end
local expr
local function number()
  local v = 0
  while true do
    local b = text:byte(pos)
    if not b or b < 48 or b > 57 then return v end
    v = v * 10 + (b - 48)
    pos = pos + 1
  end
end
local function atom()
  if peek() == '(' then pos = pos + 1 local v = expr() pos = pos + 1 return v end
  return number()
end
local function term()
  local v = atom()
  while peek() == '*' do pos = pos + 1 v = (v * atom()) % 1000 end
  return v
end
function expr()
  local v = term()
  while true do
    local c = peek()
    if c == '+' then pos = pos + 1 v = (v + term()) % 1000
    elseif c == '-' then pos = pos + 1 v = (v - term()) % 1000
    else return v end
  end
end
return expr()
)";

struct Workload {
  const char* name;
  const char* source;
};

constexpr Workload kWorkloads[] = {
    {"fib", kFib},           {"loop", kLoop},
    {"tables", kTables},     {"objects", kObjects},
    {"number_text", kNumberText}, {"strings", kStrings},
    {"method_chain", kMethodChain}, {"construction", kConstruction},
    {"arrays", kArrays},     {"sort", kSort},
    {"parser", kParser},
};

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

// The process's peak resident memory so far, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double cpu_seconds() {
  return std::chrono::duration<double>(tarvo2::platform::clock::thread_cpu_time()).count();
}

// One side's figures from one process: CPU seconds and KiB of peak resident
// memory over what the process held once the workload was loaded.
struct Sample {
  double seconds = 0;
  double peak_kib = 0;
};

bool parse_sample(const std::string& text, Sample* out) {
  std::istringstream in(text);
  long before = 0, after = 0;
  if (!(in >> out->seconds >> before >> after)) return false;
  out->peak_kib = static_cast<double>(after - before);
  return true;
}

// The child side of `isolated`: runs one workload once, prints a sample.
int run_workload_child(std::string_view name) {
  for (const Workload& w : kWorkloads) {
    if (name != w.name) continue;
    auto s = open_lua_stdlib();
    auto fn = lua_load_source(*s, w.source, "bench");
    if (!fn) return 2;
    const long before = peak_rss_kib();
    const double t0 = cpu_seconds();
    auto r = lua_call_from_host(*s, nullptr, *fn, {});
    const double t1 = cpu_seconds();
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      return 3;
    }
    std::printf("%.6f %ld %ld\n", t1 - t0, before, peak_rss_kib());
    return 0;
  }
  return 2;
}

// The same measurement as a script of the reference program's own.
std::string reference_script(const char* source) {
  return std::string(
             "local function hwm() local f = io.open('/proc/self/status') local t = f:read('*a')"
             " f:close() return tonumber(t:match('VmHWM:%s*(%d+)')) end\n"
             "local chunk = assert(loadstring([==========[") +
         source +
         "]==========], 'bench'))\n"
         "local before = hwm() local t0 = os.clock() chunk() local t1 = os.clock()\n"
         "io.write(string.format('%.6f %d %d\\n', t1 - t0, before, hwm()))\n";
}

void run_isolated(benchmark::State& st, const Workload* w) {
  auto self = tarvo2::platform::process::current_executable_path();
  if (!self) {
    st.SkipWithError("cannot find this program");
    return;
  }
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() /
      ("lua_vm_bench_" + std::to_string(tarvo2::platform::process::current_process_id()) + "_" +
       w->name + ".lua");
  {
    std::ofstream out(script);
    out << reference_script(w->source);
  }
  Sample ours_total, ref_total;
  double ours_peak = 0, ref_peak = 0;
  for (auto _ : st) {
    auto ours = tarvo2::platform::process::run_and_capture(
        self->string(), {"lua_vm_bench", "--lua-workload", w->name});
    auto ref = tarvo2::platform::process::run_and_capture("lua5.1", {"lua5.1", script.string()});
    Sample a, b;
    if (!ours || ours->exit_code != 0 || !parse_sample(ours->standard_output, &a)) {
      st.SkipWithError("our run failed");
      break;
    }
    if (!ref || ref->exit_code != 0 || !parse_sample(ref->standard_output, &b)) {
      st.SkipWithError("reference lua5.1 run failed (is lua5.1 installed?)");
      break;
    }
    ours_total.seconds += a.seconds;
    ref_total.seconds += b.seconds;
    ours_peak = std::max(ours_peak, a.peak_kib);
    ref_peak = std::max(ref_peak, b.peak_kib);
  }
  std::filesystem::remove(script);
  const auto n = static_cast<double>(st.iterations());
  if (n == 0 || ref_total.seconds <= 0) return;
  st.counters["ours_ms"] = 1000 * ours_total.seconds / n;
  st.counters["ref_ms"] = 1000 * ref_total.seconds / n;
  st.counters["time_ratio"] = ours_total.seconds / ref_total.seconds;
  st.counters["ours_peak_kib"] = ours_peak;
  st.counters["ref_peak_kib"] = ref_peak;
  // Peaks under a page or two are noise; the ratio counts from 64 KiB.
  st.counters["memory_ratio"] = std::max(ours_peak, 64.0) / std::max(ref_peak, 64.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--lua-workload") == 0) return run_workload_child(argv[2]);
  for (const Workload& w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("ours/") + w.name).c_str(), run_ours, w.source)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Workload& w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("isolated/") + w.name).c_str(), run_isolated, &w)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
