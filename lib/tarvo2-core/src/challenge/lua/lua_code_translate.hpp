#pragma once

// The copy of a function's code that the instruction loop runs. Instructions
// whose operand kinds are fixed when the function is built (a register
// against a number constant, a jump whose target lies inside the code) are
// rewritten to internal opcodes with cheaper handlers: the loop then skips the
// tag test of the constant and the range check of the jump that it would
// otherwise make on every run.
//
// A rewrite changes only the opcode field: every operand, and with them the
// jump offset that a comparison reads from the word after it, keeps its bits,
// and the copy has the original's length, so instruction indices (saved
// positions, tracebacks, error positions) mean the same in both. A handler
// that must fall back to the general path finds the original instruction's
// operands in place.

#include <cstdint>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_opcodes.hpp"

namespace tarvo2::core::challenge::lua {

// Opcodes of the running copy beyond the chunk format's 0..37. "RegNum":
// operand B is a register and C a number constant; "NumReg": the reverse;
// "RegReg": both are registers. The comparisons (and TEST/TESTSET) are only
// used where the word after them jumps inside the code and stepping over it
// stays inside too.
enum LuaRunOp : uint32_t {
  kRunEqRegNum = formats::lua_chunk::kLuaOpcodeCount,
  kRunEqNumReg,
  kRunLtRegNum,
  kRunLtNumReg,
  kRunLeRegNum,
  kRunLeNumReg,
  kRunAddRegNum,
  kRunAddNumReg,
  kRunSubRegNum,
  kRunSubNumReg,
  kRunMulRegNum,
  kRunMulNumReg,
  kRunDivRegNum,
  kRunDivNumReg,
  kRunModRegNum,
  kRunModNumReg,
  kRunAddRegReg,
  kRunSubRegReg,
  kRunMulRegReg,
  kRunDivRegReg,
  kRunJmp,      // JMP with its target inside the code
  kRunTest,     // TEST followed by a jump inside the code
  kRunTestSet,  // TESTSET followed by a jump inside the code
  kRunForLoop,  // FORLOOP with its target inside the code
  // Every instruction whose opcode the chunk format leaves unused (38..63):
  // the loop reports the original opcode, read from the prototype's code.
  kRunInvalid = 63,
};

// The running copy of p.code (which ends in the kLuaCodeEnd marker; the copy
// ends in it too). p must have passed the builder's operand check.
std::vector<uint32_t> lua_translate_code(const LuaRuntimePrototype& p);

}  // namespace tarvo2::core::challenge::lua
