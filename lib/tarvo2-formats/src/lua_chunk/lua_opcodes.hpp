#pragma once

// The instruction set of the Lua 5.1 chunk format: the 38 opcodes by number,
// their names and the layout of their operand fields. The compiler, the
// loader's checks, the interpreter and the test assembler all name opcodes
// through this list, so a number means the same thing everywhere.

#include <cstdint>
#include <string_view>

namespace tarvo2::formats::lua_chunk {

// Opcode numbers as the low six bits of an instruction word hold them.
enum LuaOp : std::uint32_t {
  kOpMove = 0, kOpLoadK, kOpLoadBool, kOpLoadNil, kOpGetUpval, kOpGetGlobal, kOpGetTable,
  kOpSetGlobal, kOpSetUpval, kOpSetTable, kOpNewTable, kOpSelf, kOpAdd, kOpSub, kOpMul, kOpDiv,
  kOpMod, kOpPow, kOpUnm, kOpNot, kOpLen, kOpConcat, kOpJmp, kOpEq, kOpLt, kOpLe, kOpTest,
  kOpTestSet, kOpCall, kOpTailCall, kOpReturn, kOpForLoop, kOpForPrep, kOpTForLoop, kOpSetList,
  kOpClose, kOpClosure, kOpVararg,
};

inline constexpr std::uint32_t kLuaOpcodeCount = 38;
static_assert(kOpVararg + 1 == kLuaOpcodeCount);

// How an instruction's bits above the opcode and A divide: B and C (9 bits
// each), one unsigned 18-bit Bx, or Bx read as signed (sBx, biased by 131071).
enum class LuaOpMode : std::uint8_t { kABC, kABx, kAsBx };

struct LuaOpInfo {
  std::string_view name;  // upper case, as listings print it
  LuaOpMode mode;
};

// Name and operand layout of a chunk opcode; panics on a number at or above
// kLuaOpcodeCount. Kept out of line: the table has no business in the
// interpreter's translation unit, whose tuned code it would perturb.
const LuaOpInfo& lua_op_info(std::uint32_t op);

}  // namespace tarvo2::formats::lua_chunk