#include "lib/tarvo2-core/src/challenge/lua/lua_frame_clear.hpp"

#include <algorithm>
#include <bitset>
#include <vector>

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using formats::lua_chunk::lua_arg_a;
using formats::lua_chunk::lua_arg_b;
using formats::lua_chunk::lua_arg_c;
using formats::lua_chunk::lua_arg_bx;
using formats::lua_chunk::lua_arg_sbx;
using formats::lua_chunk::lua_opcode;
using enum formats::lua_chunk::LuaOp;

using Registers = std::bitset<256>;

// Registers first..last inclusive (none when last < first), cut at 255.
Registers range(uint64_t first, uint64_t last) {
  Registers r;
  for (uint64_t i = first; i <= last && i < 256; ++i) r.set(i);
  return r;
}
Registers from(uint64_t first) { return range(first, 255); }
Registers one(uint64_t x) { return range(x, x); }
Registers rk(uint64_t x) { return x >= 256 ? Registers() : one(x); }

// What one instruction does to the registers, and where it goes next. The
// analysis is "definitely written": a read of a register not written on
// every path from the entry is one the start-of-call nil must answer.
struct Step {
  Registers reads;
  Registers writes;
  // Registers holding leftovers afterwards (the frame of a callee that ran
  // above the call's slot): no longer counted as written.
  Registers kills;
  // Successors: pc of each, and registers written only on that edge.
  struct Edge {
    int64_t to;
    Registers writes;
  };
  Edge edges[2];
  int edge_count = 0;
  void to(int64_t pc, Registers w = {}) { edges[edge_count++] = {pc, w}; }
};

// True when the instruction before pc leaves its results open to the top
// (CALL with C = 0 or VARARG with B = 0): an instruction taking its operands
// up to the top reads from its own register to that producer's. The
// compiler always puts the producer immediately before its consumer.
bool open_producer(const LuaRuntimePrototype& p, int64_t pc, uint64_t* producer_a) {
  if (pc <= 0) return false;
  const uint32_t i = p.code[static_cast<size_t>(pc - 1)];
  const uint32_t op = lua_opcode(i);
  if ((op == kOpCall && lua_arg_c(i) == 0) || (op == kOpVararg && lua_arg_b(i) == 0)) {
    *producer_a = lua_arg_a(i);
    return true;
  }
  return false;
}

// Reads of an instruction taking registers a.. up to the top when count is
// 0, else `count` registers from a.
Registers reads_to_top(const LuaRuntimePrototype& p, int64_t pc, uint64_t a, uint64_t count) {
  if (count != 0) return range(a, a + count - 1);
  uint64_t producer_a;
  if (open_producer(p, pc, &producer_a) && producer_a >= a) {
    return producer_a == a ? Registers() : range(a, producer_a - 1);
  }
  return from(a);  // no producer: anything up to the top may be read
}

Step step(const LuaRuntimePrototype& p, int64_t pc) {
  const uint32_t i = p.code[static_cast<size_t>(pc)];
  const uint64_t a = lua_arg_a(i), b = lua_arg_b(i), c = lua_arg_c(i);
  Step s;
  const int64_t next = pc + 1;
  switch (lua_opcode(i)) {
    case kOpMove: case kOpUnm: case kOpNot: case kOpLen:
      s.reads = one(b);
      s.writes = one(a);
      s.to(next);
      break;
    case kOpLoadK: case kOpGetUpval: case kOpGetGlobal: case kOpNewTable:
      s.writes = one(a);
      s.to(next);
      break;
    case kOpLoadBool:
      s.writes = one(a);
      s.to(c != 0 ? pc + 2 : next);
      break;
    case kOpLoadNil:
      s.writes = range(a, b);
      s.to(next);
      break;
    case kOpGetTable:
      s.reads = one(b) | rk(c);
      s.writes = one(a);
      s.to(next);
      break;
    case kOpSetGlobal: case kOpSetUpval:
      s.reads = one(a);
      s.to(next);
      break;
    case kOpSetTable:
      s.reads = one(a) | rk(b) | rk(c);
      s.to(next);
      break;
    case kOpSelf:
      s.reads = one(b) | rk(c);
      s.writes = range(a, a + 1);
      s.to(next);
      break;
    case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow:
      s.reads = rk(b) | rk(c);
      s.writes = one(a);
      s.to(next);
      break;
    case kOpConcat:
      s.reads = range(b, c);
      s.writes = one(a);
      s.to(next);
      break;
    case kOpJmp:
      s.to(next + lua_arg_sbx(i));
      break;
    case kOpEq: case kOpLt: case kOpLe:  // the jump that follows, or past it
      s.reads = rk(b) | rk(c);
      s.to(next);
      s.to(pc + 2);
      break;
    case kOpTest:
      s.reads = one(a);
      s.to(next);
      s.to(pc + 2);
      break;
    case kOpTestSet:  // A is written only when the jump is taken
      s.reads = one(b);
      s.to(next, one(a));
      s.to(pc + 2);
      break;
    case kOpCall:
      s.reads = reads_to_top(p, pc, a, b);
      s.writes = c >= 2 ? range(a, a + c - 2) : Registers();
      s.kills = from(c >= 2 ? a + c - 1 : a);
      s.to(next);
      break;
    case kOpTailCall:
      s.reads = reads_to_top(p, pc, a, b);
      s.kills = from(a);
      s.to(next);
      break;
    case kOpReturn:
      s.reads = b >= 2 ? range(a, a + b - 2) : (b == 1 ? Registers() : reads_to_top(p, pc, a, 0));
      break;
    case kOpForLoop:  // the index and the loop variable are set going round
      s.reads = range(a, a + 2);
      s.to(next + lua_arg_sbx(i), one(a) | one(a + 3));
      s.to(next);
      break;
    case kOpForPrep:
      s.reads = range(a, a + 2);
      s.writes = range(a, a + 2);
      s.to(next + lua_arg_sbx(i));
      break;
    case kOpTForLoop:  // the call's results land from A+3; the control
              // variable is updated when the loop goes on
      s.reads = range(a, a + 2);
      s.writes = range(a + 3, a + 2 + c);
      s.kills = from(a + 3 + c);
      s.to(next, one(a + 2));
      s.to(pc + 2);
      break;
    case kOpSetList:  // with C = 0 the next word is the block number
      s.reads = b == 0 ? reads_to_top(p, pc, a, 0) | one(a) : range(a, a + b);
      s.to(c == 0 ? pc + 2 : next);
      break;
    case kOpClose:
      s.to(next);
      break;
    case kOpClosure: {  // the following pseudo-instructions name captured registers
      const uint32_t count = p.prototypes[lua_arg_bx(i)]->upvalue_count;
      for (uint32_t j = 1; j <= count; ++j) {
        const uint32_t pseudo = p.code[static_cast<size_t>(pc + j)];
        // The loop captures a register for every word but GETUPVAL's.
        if (lua_opcode(pseudo) != kOpGetUpval) s.reads |= one(lua_arg_b(pseudo));
      }
      s.writes = one(a);
      s.to(pc + 1 + count);
      break;
    }
    case kOpVararg:
      s.writes = b >= 2 ? range(a, a + b - 2) : Registers();
      s.kills = b == 0 ? from(a) : Registers();
      s.to(next);
      break;
    default:  // an invalid opcode stops the function
      break;
  }
  return s;
}

}  // namespace

uint32_t lua_frame_clear_limit(const LuaRuntimePrototype& p) {
  const auto n = static_cast<int64_t>(p.instruction_count());
  if (n == 0) return p.parameter_count;
  // written[pc]: registers written on every path reaching pc found so far
  // (meaningful once seen[pc]); it only shrinks, so the worklist ends.
  std::vector<Registers> written(static_cast<size_t>(n));
  std::vector<bool> seen(static_cast<size_t>(n), false);
  std::vector<int64_t> work;
  if (p.parameter_count > 0) written[0] = range(0, p.parameter_count - 1);
  seen[0] = true;
  work.push_back(0);
  Registers unset_reads;
  while (!work.empty()) {
    const int64_t pc = work.back();
    work.pop_back();
    const Step s = step(p, pc);
    const Registers in = written[static_cast<size_t>(pc)];
    unset_reads |= s.reads & ~in;
    const Registers out = (in & ~s.kills) | s.writes;
    for (int e = 0; e < s.edge_count; ++e) {
      const int64_t to = s.edges[e].to;
      if (to < 0 || to >= n) continue;  // refused when run
      const auto t = static_cast<size_t>(to);
      const Registers merged = seen[t] ? written[t] & (out | s.edges[e].writes)
                                       : (out | s.edges[e].writes);
      if (!seen[t] || merged != written[t]) {
        seen[t] = true;
        written[t] = merged;
        work.push_back(to);
      }
    }
  }
  uint32_t limit = p.parameter_count;
  for (uint32_t r = 0; r < 256; ++r) {
    if (unset_reads.test(r)) limit = std::max(limit, r + 1);
  }
  return std::min(limit, std::max(p.max_stack_size, p.parameter_count));
}

}  // namespace tarvo2::core::challenge::lua
