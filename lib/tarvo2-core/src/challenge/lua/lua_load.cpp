#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_code_translate.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_frame_clear.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using formats::lua_chunk::lua_arg_a;
using formats::lua_chunk::lua_arg_b;
using formats::lua_chunk::lua_arg_bx;
using formats::lua_chunk::lua_arg_c;
using formats::lua_chunk::lua_opcode;
using enum formats::lua_chunk::LuaOp;

// Whether every operand of every instruction stays inside the prototype and
// its registers; the index of the first bad instruction otherwise.
std::optional<size_t> check_code(const LuaRuntimePrototype& p) {
  const uint64_t ms = p.max_stack_size, nk = p.constants.size(), nu = p.upvalue_count;
  const size_t n = p.code.size();
  auto reg = [&](uint64_t x) { return x < ms; };
  auto rk = [&](uint64_t x) { return x >= 256 ? x - 256 < nk : x < ms; };
  for (size_t pc = 0; pc < n; ++pc) {
    const uint32_t i = p.code[pc];
    const uint64_t a = lua_arg_a(i), b = lua_arg_b(i), c = lua_arg_c(i), bx = lua_arg_bx(i);
    const bool has_next = pc + 1 < n;
    bool ok = true;
    switch (lua_opcode(i)) {
      case kOpMove: case kOpUnm: case kOpNot: case kOpLen: ok = reg(a) && reg(b); break;
      case kOpLoadK: case kOpGetGlobal: case kOpSetGlobal: ok = reg(a) && bx < nk; break;
      case kOpLoadBool: case kOpNewTable: ok = reg(a); break;
      case kOpLoadNil: ok = reg(a) && (b < a || reg(b)); break;
      case kOpGetUpval: case kOpSetUpval: ok = reg(a) && b < nu; break;
      case kOpGetTable: ok = reg(a) && reg(b) && rk(c); break;
      case kOpSetTable: ok = reg(a) && rk(b) && rk(c); break;
      case kOpSelf: ok = reg(a + 1) && reg(b) && rk(c); break;
      case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow:
        ok = reg(a) && rk(b) && rk(c);
        break;
      case kOpConcat: ok = reg(a) && b <= c && reg(c); break;
      case kOpJmp: break;
      case kOpEq: case kOpLt: case kOpLe: ok = rk(b) && rk(c) && has_next; break;
      case kOpTest: ok = reg(a) && has_next; break;
      case kOpTestSet: ok = reg(a) && reg(b) && has_next; break;
      case kOpCall: case kOpTailCall: ok = reg(a) && (b == 0 || reg(a + b - 1)); break;
      case kOpReturn: ok = b < 2 ? (b == 1 || reg(a)) : reg(a + b - 2); break;
      case kOpForLoop: case kOpForPrep: ok = reg(a + 3); break;
      case kOpTForLoop: ok = reg(a + 2) && has_next; break;
      case kOpSetList: ok = reg(a) && reg(a + b); break;
      case kOpClose: break;
      case kOpClosure: {
        if (!reg(a) || bx >= p.prototypes.size()) {
          ok = false;
          break;
        }
        uint32_t count = p.prototypes[bx]->upvalue_count;
        if (pc + count >= n) {
          ok = false;
          break;
        }
        for (uint32_t j = 1; j <= count && ok; ++j) {
          uint32_t pseudo = p.code[pc + j];
          ok = lua_opcode(pseudo) == kOpGetUpval ? lua_arg_b(pseudo) < nu : reg(lua_arg_b(pseudo));
        }
        // The upvalue words are then checked as instructions too: a jump
        // may land on one and run it. (The compiler's MOVE 0 b / GETUPVAL 0 b
        // pass both checks.)
        break;
      }
      case kOpVararg: ok = p.is_vararg && reg(a) && (b < 2 || reg(a + b - 2)); break;
      default: break;  // refused by the loop as an invalid opcode
    }
    if (!ok) return pc;
  }
  return std::nullopt;
}

// String constants of one chunk share one body per text, so that table keys
// written by one function and read by another compare by pointer.
using ConstantPool = std::unordered_map<std::string_view, LuaString>;

base::Result<std::shared_ptr<const LuaRuntimePrototype>, std::string> build(
    const formats::lua_chunk::LuaPrototype& f, std::string_view chunk_name, ConstantPool& pool) {
  auto p = std::make_shared<LuaRuntimePrototype>();
  p->source_name = f.source ? base::decode_utf8_lossy(*f.source) : std::string(chunk_name);
  p->code = f.code;
  p->constants.reserve(f.constants.size());
  for (const formats::lua_chunk::LuaConstant& k : f.constants) {
    if (k.is_boolean()) {
      p->constants.push_back(LuaValue::boolean(k.as_boolean()));
    } else if (k.is_number()) {
      p->constants.push_back(LuaValue::number(k.as_number()));
    } else if (k.is_string()) {
      auto it = pool.find(k.as_string());
      if (it == pool.end()) {
        LuaString text(k.as_string());
        it = pool.emplace(text.view(), text).first;
      }
      p->constants.push_back(LuaValue::string(it->second));
    } else {
      p->constants.push_back(LuaValue());
    }
  }
  p->prototypes.reserve(f.prototypes.size());
  for (const formats::lua_chunk::LuaPrototype& nested : f.prototypes) {
    auto child = build(nested, chunk_name, pool);
    if (!child) return base::Err(std::move(child).error());
    p->prototypes.push_back(std::move(*child));
  }
  p->upvalue_count = f.upvalue_count;
  p->parameter_count = f.parameter_count;
  p->is_vararg = (f.vararg_flags & 2) != 0;
  p->max_stack_size = f.max_stack_size < 2 ? 2 : f.max_stack_size;
  p->line_defined = f.line_defined;
  if (p->parameter_count > p->max_stack_size) {
    return base::Err(fmt::format("malformed function at line {}: more parameters than registers",
                                 f.line_defined));
  }
  if (auto bad = check_code(*p)) {
    return base::Err(fmt::format("malformed function at line {}: bad instruction {}",
                                 f.line_defined, *bad));
  }
  p->code.push_back(kLuaCodeEnd);
  p->run_code = lua_translate_code(*p);
  p->clear_limit = lua_frame_clear_limit(*p);
  return std::shared_ptr<const LuaRuntimePrototype>(std::move(p));
}

}  // namespace

base::Result<std::shared_ptr<const LuaRuntimePrototype>, std::string> lua_build_prototype(
    const formats::lua_chunk::LuaPrototype& function, std::string_view chunk_name) {
  ConstantPool pool;
  return build(function, chunk_name, pool);
}

LuaValue lua_new_closure(LuaState& state, std::shared_ptr<const LuaRuntimePrototype> proto) {
  LuaFunction fn;
  fn.entry = LuaClosureEntry::of(*proto);
  fn.prototype = std::move(proto);
  ++state.allocations;
  return LuaValue::function(state.functions.alloc(std::move(fn)));
}

LuaResult<LuaValue> lua_load_binary(LuaState& state, std::span<const uint8_t> chunk,
                                    std::string_view chunk_name) {
  auto read = formats::lua_chunk::check_lua_chunk_header(chunk);
  if (!read) {
    return base::Err(LuaError{fmt::format("{}: {}", chunk_name, read.error().text()), {}});
  }
  if (read->main.upvalue_count != 0) {
    return base::Err(
        LuaError{fmt::format("{}: main function declares upvalues", chunk_name), {}});
  }
  auto proto = lua_build_prototype(read->main, chunk_name);
  if (!proto) return base::Err(LuaError{fmt::format("{}: {}", chunk_name, proto.error()), {}});
  return lua_new_closure(state, std::move(*proto));
}

LuaResult<LuaValue> lua_load_source(LuaState& state, std::string_view source,
                                    std::string_view chunk_name) {
  auto compiled = lua_compile_source(source, chunk_name);
  if (!compiled) return base::Err(LuaError{compiled.error().message, {}});
  auto proto = lua_build_prototype(*compiled, chunk_name);
  if (!proto) return base::Err(LuaError{fmt::format("{}: {}", chunk_name, proto.error()), {}});
  return lua_new_closure(state, std::move(*proto));
}

}  // namespace tarvo2::core::challenge::lua
