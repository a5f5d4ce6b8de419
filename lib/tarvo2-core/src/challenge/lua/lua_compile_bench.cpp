// Compiling script patches and objective functions happens while a session
// runs: keep the compiler and the chunk reader cheap.

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace {

// About 60 KB of handler-like code: functions, tables, loops, calls.
std::string sample_source() {
  std::string s;
  for (int i = 0; i < 300; ++i) {
    s += fmt::format(
        "function h_{0:016X}(self, msg, vars)\n"
        "  local t = {{ name = 'item{0}', count = {0}, 1, 2, 3 }}\n"
        "  for k, v in pairs(t) do if v == msg.value then vars.hits = (vars.hits or 0) + 1 end end\n"
        "  if self:IsActive() and not vars.done then Challenge.Notify(self, 'x' .. {0}) end\n"
        "  return t.count * 2 + #t\n"
        "end\n",
        i);
  }
  return s;
}

void BM_CompileSource(benchmark::State& state) {
  const std::string source = sample_source();
  for (auto _ : state) {
    auto r = tarvo2::core::challenge::lua::lua_compile_source(source, "bench");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_CompileSource);

// Writes a prototype tree in the chunk layout (float numbers, 4-byte sizes).
void put_word(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_string(std::string& out, const std::string& s) {
  put_word(out, static_cast<std::uint32_t>(s.size() + 1));
  out += s;
  out.push_back('\0');
}
void put_function(std::string& out, const tarvo2::formats::lua_chunk::LuaPrototype& f) {
  put_word(out, 0);
  put_word(out, static_cast<std::uint32_t>(f.line_defined));
  put_word(out, static_cast<std::uint32_t>(f.last_line_defined));
  out.push_back(static_cast<char>(f.upvalue_count));
  out.push_back(static_cast<char>(f.parameter_count));
  out.push_back(static_cast<char>(f.vararg_flags));
  out.push_back(static_cast<char>(f.max_stack_size));
  put_word(out, static_cast<std::uint32_t>(f.code.size()));
  for (std::uint32_t i : f.code) put_word(out, i);
  put_word(out, static_cast<std::uint32_t>(f.constants.size()));
  for (const auto& k : f.constants) {
    if (k.is_nil()) {
      out.push_back(0);
    } else if (k.is_boolean()) {
      out.push_back(1);
      out.push_back(k.as_boolean() ? 1 : 0);
    } else if (k.is_number()) {
      out.push_back(3);
      put_word(out, std::bit_cast<std::uint32_t>(k.as_number()));
    } else {
      out.push_back(4);
      put_string(out, k.as_string());
    }
  }
  put_word(out, static_cast<std::uint32_t>(f.prototypes.size()));
  for (const auto& p : f.prototypes) put_function(out, p);
  put_word(out, static_cast<std::uint32_t>(f.line_info.size()));
  for (std::int32_t l : f.line_info) put_word(out, static_cast<std::uint32_t>(l));
  put_word(out, static_cast<std::uint32_t>(f.local_variables.size()));
  for (const auto& v : f.local_variables) {
    put_string(out, v.name);
    put_word(out, static_cast<std::uint32_t>(v.start));
    put_word(out, static_cast<std::uint32_t>(v.end));
  }
  put_word(out, static_cast<std::uint32_t>(f.upvalue_names.size()));
  for (const auto& u : f.upvalue_names) put_string(out, u);
}

void BM_ReadChunk(benchmark::State& state) {
  const auto compiled = tarvo2::core::challenge::lua::lua_compile_source(sample_source(), "bench");
  std::string chunk = "\x1bLuaQ";
  chunk += std::string("\0\1\4\4\4\4\0", 7);
  put_function(chunk, compiled.value());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
  for (auto _ : state) {
    auto r = tarvo2::formats::lua_chunk::check_lua_chunk_header(bytes);
    if (!r.ok()) state.SkipWithError("chunk rejected");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(BM_ReadChunk);

}  // namespace
