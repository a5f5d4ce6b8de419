#pragma once

// The objects the interpreter's heaps hold besides tables: prototypes as the
// instruction loop runs them, Lua and native functions, userdata and upvalue
// cells.

#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_error.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_table.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value_list.hpp"

namespace tarvo2::core::challenge::lua {

// A function prototype as the interpreter runs it. Built from a chunk
// reader's or the compiler's record and checked once, so the instruction
// loop can trust register, constant, upvalue and prototype indices.
struct LuaRuntimePrototype {
  // The function's instructions followed by one kLuaCodeEnd word, so the
  // instruction loop can fetch without testing for the end of the code:
  // running off the end fetches the marker.
  std::vector<uint32_t> code;
  // What the instruction loop runs: `code` with operand kinds known at build
  // time folded into internal opcodes (lua_code_translate.hpp), index for
  // index. Everything that reads instructions to explain them reads `code`.
  // Left empty, `code` runs as it stands.
  std::vector<uint32_t> run_code;
  std::vector<LuaValue> constants;
  std::vector<std::shared_ptr<const LuaRuntimePrototype>> prototypes;
  std::string source_name;
  uint32_t upvalue_count = 0;
  uint32_t parameter_count = 0;
  bool is_vararg = false;
  uint32_t max_stack_size = 2;
  // Registers below this (and at or above the parameters) are set to nil
  // when a call begins; the others are written before they are read.
  uint32_t clear_limit = 255;
  int32_t line_defined = 0;

  // The function's own instructions, without the end marker.
  size_t instruction_count() const { return code.empty() ? 0 : code.size() - 1; }
};

// The word after a function's last instruction: an invalid opcode, which the
// loop tells apart from a real one by its position.
inline constexpr uint32_t kLuaCodeEnd = 0xFFFFFFFFu;

class LuaState;

// What a native receives: copies of its arguments and of its closure's
// upvalues.
struct LuaNativeCall {
  std::vector<LuaValue> arguments;
  std::vector<LuaValue> upvalues;

  // Position i counted from 1; nil beyond the count.
  const LuaValue& arg(size_t i) const {
    static const LuaValue kNil;
    return i >= 1 && i <= arguments.size() ? arguments[i - 1] : kNil;
  }
  size_t count() const { return arguments.size(); }
};

using LuaValues = LuaValueList;

// A host function. `host` is the context of the scripts' owner (the challenge
// system), passed through every call untouched.
using LuaNativeFunction = LuaResult<LuaValues> (*)(LuaState& state, void* host,
                                                   const LuaNativeCall& call);

// A dead function stays in its slot until the slot is taken again, and
// LuaState::claim_function resets it field by field: a new field must be
// reset there too.
// What entering a Lua closure reads of its prototype, copied into the
// closure: a call then waits on one dependent load fewer before it can clear
// the new registers and fetch the first instruction.
struct LuaClosureEntry {
  const LuaRuntimePrototype* proto = nullptr;
  const uint32_t* code = nullptr;      // the code the loop runs
  const uint32_t* code_end = nullptr;  // after the last instruction (the end marker)
  const LuaValue* k = nullptr;
  uint32_t max_stack_size = 0;
  uint32_t parameter_count = 0;
  // Registers to clear on entry: the prototype's clear limit, within the frame.
  uint32_t clear_limit = 0;
  bool is_vararg = false;

  static LuaClosureEntry of(const LuaRuntimePrototype& p) {
    const std::vector<uint32_t>& run = p.run_code.empty() ? p.code : p.run_code;
    return LuaClosureEntry{&p,
                           run.data(),
                           run.data() + p.instruction_count(),
                           p.constants.data(),
                           p.max_stack_size,
                           p.parameter_count,
                           std::min(p.clear_limit, p.max_stack_size),
                           p.is_vararg};
  }
};

struct LuaUpvalueCell;

struct LuaFunction {
  // Lua closure: the prototype and its upvalue cells. Null prototype: native.
  std::shared_ptr<const LuaRuntimePrototype> prototype;
  // Set whenever `prototype` is (see LuaClosureEntry).
  LuaClosureEntry entry;
  // The cells themselves rather than their handles: cells never move, and a
  // closure keeps its cells alive, so upvalue access skips the heap's checks.
  std::vector<LuaUpvalueCell*> upvalue_cells;
  // Native closure.
  LuaNativeFunction native = nullptr;
  const char* name = "";
  std::vector<LuaValue> native_upvalues;

  bool is_native() const { return prototype == nullptr; }
};

// A host object boxed in the userdata heap; its destructor runs when the
// collector frees the slot.
struct LuaUserdata {
  LuaHandle metatable = kNoTable;
  std::any object;
};

struct LuaUpvalueCell {
  // Where the variable lives: its stack slot while open, `value` once
  // closed, so reading and writing it takes no test. The state points open
  // cells at their slots again whenever the stack moves.
  LuaValue* v = nullptr;
  LuaHandle handle = 0;  // its own, for the collector, which reaches it by pointer
  bool open = false;
  uint64_t slot = 0;  // stack slot while open
  LuaValue value;     // own value once closed
};

}  // namespace tarvo2::core::challenge::lua
