// Loads hostile chunk bytes (or source text, when the first byte is 'S') and
// runs the result when its running time is bounded: no backward jumps and at
// most one call site, so every activation runs straight through and calls
// form a chain no deeper than the nesting limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace {

using namespace tarvo2;

void count(const formats::lua_chunk::LuaPrototype& p, bool* backward, int* calls) {
  for (size_t i = 0; i < p.code.size(); ++i) {
    uint32_t op = formats::lua_chunk::lua_opcode(p.code[i]);
    if ((op == 22 || op == 31 || op == 32) && formats::lua_chunk::lua_arg_sbx(p.code[i]) < 0) *backward = true;
    if (op == 28 || op == 29 || op == 33) ++*calls;
    // Comparisons, tests and the generic loop take the following word as a
    // jump, whatever its opcode.
    bool takes_next = (op >= 23 && op <= 27) || op == 33;
    if (takes_next && i + 1 < p.code.size() && formats::lua_chunk::lua_arg_sbx(p.code[i + 1]) < 0) {
      *backward = true;
    }
  }
  for (const formats::lua_chunk::LuaPrototype& nested : p.prototypes) count(nested, backward, calls);
}

bool bounded(const formats::lua_chunk::LuaPrototype& p) {
  bool backward = false;
  int calls = 0;
  count(p, &backward, &calls);
  return !backward && calls <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  formats::lua_chunk::LuaPrototype main;
  if (size > 0 && data[0] == 'S') {
    auto compiled = core::challenge::lua::lua_compile_source(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), "fuzz");
    if (!compiled) return 0;
    main = std::move(*compiled);
  } else {
    auto chunk = formats::lua_chunk::check_lua_chunk_header(bytes);
    if (!chunk || chunk->main.upvalue_count != 0) return 0;
    main = std::move(chunk->main);
  }
  auto proto = core::challenge::lua::lua_build_prototype(main, "fuzz");
  if (!proto) return 0;
  if (!bounded(main)) return 0;
  core::challenge::lua::LuaState state;
  auto fn = core::challenge::lua::lua_new_closure(state, std::move(*proto));
  auto result = core::challenge::lua::lua_call_from_host(state, nullptr, fn, {});
  (void)result;
  return 0;
}
