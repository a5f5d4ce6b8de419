#include "lib/tarvo2-core/src/challenge/lua/lua_code_translate.hpp"

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using formats::lua_chunk::lua_arg_b;
using formats::lua_chunk::lua_arg_bx;
using formats::lua_chunk::lua_arg_c;
using formats::lua_chunk::lua_arg_sbx;
using formats::lua_chunk::lua_opcode;

using enum formats::lua_chunk::LuaOp;
using formats::lua_chunk::kLuaOpcodeCount;

constexpr uint32_t with_opcode(uint32_t ins, uint32_t op) { return (ins & ~0x3Fu) | op; }

// A word the loop reads as an operand of the instruction before it (a
// closure's upvalue descriptions, SETLIST's block number). It is kept as it
// stands, since its bits are data; only an unused opcode is marked, in case
// a jump lands on the word and runs it as an instruction.
constexpr uint32_t data_word(uint32_t word) {
  return lua_opcode(word) >= kLuaOpcodeCount ? with_opcode(word, kRunInvalid) : word;
}

}  // namespace

std::vector<uint32_t> lua_translate_code(const LuaRuntimePrototype& p) {
  std::vector<uint32_t> out = p.code;
  const size_t n = p.instruction_count();
  auto number_constant = [&](uint32_t rk) {
    return rk >= 256 && rk - 256 < p.constants.size() && p.constants[rk - 256].is_number();
  };
  // Whether a jump by `offset` counted from the instruction at `next` lands
  // on an instruction of the code.
  auto lands_inside = [&](size_t next, int32_t offset) {
    const int64_t target = static_cast<int64_t>(next) + offset;
    return target >= 0 && target < static_cast<int64_t>(n);
  };
  // Whether both ways out of a test at i stay inside the code: stepping over
  // the word after it, and taking that word's jump.
  auto branches_inside = [&](size_t i) {
    return i + 2 < n && lands_inside(i + 2, lua_arg_sbx(p.code[i + 1]));
  };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t ins = p.code[i];
    const uint32_t op = lua_opcode(ins), b = lua_arg_b(ins), c = lua_arg_c(ins);
    // Picks the register-number or number-register form, if either fits.
    auto by_operands = [&](uint32_t reg_num) {
      if (b < 256 && number_constant(c)) {
        out[i] = with_opcode(ins, reg_num);
      } else if (number_constant(b) && c < 256) {
        out[i] = with_opcode(ins, reg_num + 1);
      }
    };
    switch (op) {
      case kOpAdd: case kOpAdd + 1: case kOpAdd + 2: case kOpAdd + 3:
        if (b < 256 && c < 256) {
          out[i] = with_opcode(ins, kRunAddRegReg + (op - kOpAdd));
        } else {
          by_operands(kRunAddRegNum + 2 * (op - kOpAdd));
        }
        break;
      case kOpMod:
        by_operands(kRunModRegNum);
        break;
      case kOpEq: case kOpLt: case kOpLe:
        if (branches_inside(i)) by_operands(kRunEqRegNum + 2 * (op - kOpEq));
        break;
      case kOpJmp:
        if (lands_inside(i + 1, lua_arg_sbx(ins))) out[i] = with_opcode(ins, kRunJmp);
        break;
      case kOpTest: case kOpTestSet:
        if (branches_inside(i)) out[i] = with_opcode(ins, op == kOpTest ? kRunTest : kRunTestSet);
        break;
      case kOpForLoop:
        if (lands_inside(i + 1, lua_arg_sbx(ins))) out[i] = with_opcode(ins, kRunForLoop);
        break;
      case kOpSetList:
        if (c == 0 && i + 1 < n) {
          ++i;
          out[i] = data_word(p.code[i]);
        }
        break;
      case kOpClosure: {
        const uint32_t bx = lua_arg_bx(ins);
        const size_t count = bx < p.prototypes.size() ? p.prototypes[bx]->upvalue_count : 0;
        for (size_t j = 0; j < count && i + 1 < n; ++j) {
          ++i;
          out[i] = data_word(p.code[i]);
        }
        break;
      }
      default:
        if (op >= kLuaOpcodeCount) out[i] = with_opcode(ins, kRunInvalid);
        break;
    }
  }
  return out;
}

}  // namespace tarvo2::core::challenge::lua
