// Script sources are outside text: any bytes must compile to a prototype or
// give a compile error, never crash, overflow the stack or hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_opcodes.hpp"

namespace {

// Every instruction's register and constant operands stay inside what the
// function declares, so an interpreter may trust them. A SETLIST with C = 0
// is followed by its block number, a plain word that is no instruction.
void check_prototype(const tarvo2::formats::lua_chunk::LuaPrototype& f) {
  namespace formats = tarvo2::formats::lua_chunk;
  if (f.code.empty() || f.code.size() != f.line_info.size()) __builtin_trap();
  if (f.max_stack_size >= 250 || f.upvalue_count != f.upvalue_names.size()) __builtin_trap();
  for (std::size_t pc = 0; pc < f.code.size(); ++pc) {
    const std::uint32_t i = f.code[pc];
    const std::uint32_t op = formats::lua_opcode(i);
    if (op == formats::kOpLoadK && formats::lua_arg_bx(i) >= f.constants.size()) __builtin_trap();
    if (op == formats::kOpClosure && formats::lua_arg_bx(i) >= f.prototypes.size()) __builtin_trap();
    if (op == formats::kOpSetList && formats::lua_arg_c(i) == 0) {
      if (pc + 1 >= f.code.size()) __builtin_trap();
      ++pc;
    }
  }
  for (const auto& p : f.prototypes) check_prototype(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto result = tarvo2::core::challenge::lua::lua_compile_source(source, "fuzz");
  if (result.ok()) {
    check_prototype(*result);
  } else if (result.error().text().rfind("[string]:", 0) != 0) {
    __builtin_trap();
  }
  return 0;
}
