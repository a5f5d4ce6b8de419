#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua::testing {

formats::lua_chunk::LuaPrototype lua_function(std::vector<uint32_t> code, std::vector<Constant> constants,
                                   uint8_t max_stack, uint8_t params, bool vararg,
                                   std::vector<formats::lua_chunk::LuaPrototype> nested, uint8_t upvalues) {
  formats::lua_chunk::LuaPrototype p;
  p.code = std::move(code);
  p.constants = std::move(constants);
  p.max_stack_size = max_stack;
  p.parameter_count = params;
  p.vararg_flags = vararg ? 2 : 0;
  p.prototypes = std::move(nested);
  p.upvalue_count = upvalues;
  return p;
}

}  // namespace tarvo2::core::challenge::lua::testing
