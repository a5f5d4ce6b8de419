// The instruction loop: one activation of a Lua closure, Lua 5.1 bytecode with
// 32-bit float numbers. Prototypes are checked when they are built, so the
// loop trusts register, constant, upvalue and prototype indices.

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::lua {

namespace {

enum Op : uint32_t {
  kMove = 0, kLoadK, kLoadBool, kLoadNil, kGetUpval, kGetGlobal, kGetTable, kSetGlobal,
  kSetUpval, kSetTable, kNewTable, kSelf, kAdd, kSub, kMul, kDiv, kMod, kPow, kUnm, kNot,
  kLen, kConcat, kJmp, kEq, kLt, kLe, kTest, kTestSet, kCall, kTailCall, kReturn, kForLoop,
  kForPrep, kTForLoop, kSetList, kClose, kClosure, kVararg,
};

constexpr uint32_t arg_a(uint32_t i) { return formats::lua_arg_a(i); }
constexpr uint32_t arg_b(uint32_t i) { return formats::lua_arg_b(i); }
constexpr uint32_t arg_c(uint32_t i) { return formats::lua_arg_c(i); }
constexpr uint32_t arg_bx(uint32_t i) { return formats::lua_arg_bx(i); }
constexpr int32_t arg_sbx(uint32_t i) { return formats::lua_arg_sbx(i); }

constexpr uint64_t kMaxTableHint = uint64_t{1} << 22;

// fb(x): the "floating point byte" of NEWTABLE's size hints.
uint64_t fb(uint32_t x) {
  uint32_t e = (x >> 3) & 31;
  if (e == 0) return x;
  return static_cast<uint64_t>((x & 7) + 8) << (e - 1);
}

// Whether any open upvalue refers to a slot at or above level.
inline bool has_open_upvalues(const LuaState& L, uint64_t level) {
  return L.open_upvalue_limit > level;
}

// Concatenation of strings and numbers only, built in one buffer; false when
// a value needs the general path (a handler, or a result too large).
bool concat_plain(const LuaValue* first, const LuaValue* last, LuaValue* out) {
  size_t total = 0;
  std::string numbers[8];
  size_t count = static_cast<size_t>(last - first);
  if (count > 8) return false;
  for (size_t i = 0; i < count; ++i) {
    const LuaValue& v = first[i];
    if (v.is_string()) {
      total += v.as_string_view().size();
    } else if (v.is_number()) {
      numbers[i] = lua_number_to_string(v.as_number());
      total += numbers[i].size();
    } else {
      return false;
    }
  }
  if (total > kLuaMaxStringSize) return false;
  LuaString joined = LuaString::uninitialized(total);
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string_view piece = first[i].is_string() ? first[i].as_string_view() : numbers[i];
    if (!piece.empty()) std::memcpy(joined.mutable_data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  *out = LuaValue::string(std::move(joined));
  return true;
}

// Dispatch is threaded: every handler ends in its own indirect jump through a
// table of 64 labels (the opcode field is six bits, so every value has an
// entry and unknown ones land on the invalid-opcode handler).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

// Runs the activation and every Lua closure it calls directly (CALL of a Lua
// closure continues in this loop instead of recursing); `entry` is the size of
// the state's inline-call list when the loop began.
LuaResult<uint64_t> execute_loop(LuaState& L, void* host, uint64_t f, uint64_t base,
                                 uint64_t frame_top, const LuaRuntimePrototype* proto,
                                 const std::vector<LuaHandle>* cells, size_t frame_index,
                                 const size_t entry) {
  static void* const kLabels[64] = {
      &&op_move, &&op_loadk, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getglobal,
      &&op_gettable, &&op_setglobal, &&op_setupval, &&op_settable, &&op_newtable, &&op_self,
      &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_mod, &&op_pow, &&op_unm, &&op_not,
      &&op_len, &&op_concat, &&op_jmp, &&op_eq, &&op_lt, &&op_le, &&op_test, &&op_testset,
      &&op_call, &&op_tailcall, &&op_return, &&op_forloop, &&op_forprep, &&op_tforloop,
      &&op_setlist, &&op_close, &&op_closure, &&op_vararg,
      &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
      &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
      &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
      &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
      &&op_invalid, &&op_invalid};

  const uint32_t* code = proto->code.data();
  const uint32_t* code_end = code + proto->code.size();
  const LuaValue* K = proto->constants.data();
  LuaValue* R = L.stack.data() + base;
  // The next instruction to fetch; the running one is pc - 1.
  const uint32_t* pc = code;
  uint32_t ins = 0;
  uint32_t a = 0;

#define CUR() (static_cast<uint64_t>(pc - code) - 1)
#define SAVEPC() (L.frames[frame_index].pc = CUR())
#define RELOAD() (R = L.stack.data() + base)
#define RK(x) ((x) >= 256 ? K[(x)-256] : R[(x)])
#define FAIL(err)          \
  do {                     \
    return base::Err(err); \
  } while (0)
#define TRY_VALUE(var, expr)                                  \
  auto var##_r = (expr);                                      \
  if (!var##_r) return base::Err(std::move(var##_r).error()); \
  RELOAD()
// Fetches the next instruction and jumps to its handler; running off the end
// of the code is an error of the instruction loop.
#define DISPATCH()                          \
  do {                                      \
    if (pc >= code_end) goto pc_out_of_range; \
    ins = *pc++;                            \
    a = arg_a(ins);                         \
    goto* kLabels[ins & 0x3F];              \
  } while (0)
// Moves pc by an offset relative to the next instruction; a target below the
// code is refused.
#define JUMP(offset)                                            \
  do {                                                          \
    int64_t target_ = (pc - code) + static_cast<int64_t>(offset); \
    if (target_ < 0) {                                          \
      SAVEPC();                                                 \
      FAIL(L.error("bad jump"));                                \
    }                                                           \
    if (target_ >= code_end - code) {                           \
      SAVEPC();                                                 \
      FAIL(L.error("pc out of range"));                         \
    }                                                           \
    pc = code + target_;                                        \
  } while (0)
// Ends the running activation whose `count` results lie at f: leaves the
// loop when it is the one the loop began with, else adjusts the results as
// the caller's CALL asked and resumes the caller.
#define RETURN_TO_CALLER(count)                                                    \
  do {                                                                             \
    if (L.inline_calls.size() == entry) return (count);                           \
    const LuaInlineCall& caller_ = L.inline_calls.back();                          \
    L.frames.pop_back();                                                           \
    --L.depth;                                                                     \
    if (caller_.c != 0) {                                                          \
      uint64_t w_ = caller_.c - 1;                                                 \
      if (!L.ensure_stack(f + w_ + 1)) {                                           \
        L.inline_calls.pop_back();                                                 \
        return base::Err(L.error("stack overflow"));                               \
      }                                                                            \
      for (uint64_t i_ = (count); i_ < w_; ++i_) L.stack[f + i_].set_nil();        \
      L.top = caller_.frame_top;                                                   \
    }                                                                              \
    f = caller_.f;                                                                 \
    base = caller_.base;                                                           \
    frame_top = caller_.frame_top;                                                 \
    proto = caller_.proto;                                                         \
    cells = caller_.cells;                                                         \
    frame_index = caller_.frame_index;                                             \
    code = proto->code.data();                                                     \
    code_end = code + proto->code.size();                                          \
    K = proto->constants.data();                                                   \
    pc = code + caller_.pc;                                                        \
    L.inline_calls.pop_back();                                                     \
    RELOAD();                                                                      \
  } while (0)
// Takes the jump that follows the current instruction.
#define TAKE_JUMP() JUMP(1 + arg_sbx(*pc))
// Steps over the following instruction; stepping off the end of the code is
// reported at the running instruction.
#define SKIP()                          \
  do {                                  \
    if (code_end - pc <= 1) {           \
      SAVEPC();                         \
      FAIL(L.error("pc out of range")); \
    }                                   \
    ++pc;                               \
  } while (0)
#define ARITH(name, expr)                                        \
  name : {                                                       \
    const LuaValue& x = RK(arg_b(ins));                          \
    const LuaValue& y = RK(arg_c(ins));                          \
    if (x.is_number() && y.is_number()) {                        \
      const float p = x.as_number(), q = y.as_number();          \
      R[a].set_number(expr);                                     \
      DISPATCH();                                                \
    }                                                            \
    goto arith_slow;                                             \
  }

  DISPATCH();

op_move:
  R[a] = R[arg_b(ins)];
  DISPATCH();
op_loadk:
  R[a] = K[arg_bx(ins)];
  DISPATCH();
op_loadbool:
  R[a].set_boolean(arg_b(ins) != 0);
  if (arg_c(ins) != 0) SKIP();
  DISPATCH();
op_loadnil: {
  uint32_t b = arg_b(ins);
  for (uint32_t r = a; r <= b; ++r) R[r].set_nil();
  DISPATCH();
}
op_getupval: {
  const LuaUpvalueCell& cell = L.cells.get((*cells)[arg_b(ins)]);
  R[a] = cell.open ? L.stack[cell.slot] : cell.value;
  DISPATCH();
}
op_getglobal: {
  const LuaValue& key = K[arg_bx(ins)];
  const LuaTable& g = L.table(L.globals);
  const LuaValue* v = lua_table_find(g, key);
  if (v && !v->is_nil()) {
    R[a] = *v;
  } else if (!g.has_metatable()) {
    R[a].set_nil();
  } else {
    SAVEPC();
    const std::string desc = describe_global_constant(key);
    LuaOrigin origin{desc};
    TRY_VALUE(v2, lua_gettable(L, host, LuaValue::table(L.globals), key, origin));
    R[a] = std::move(*v2_r);
  }
  DISPATCH();
}
op_gettable:
op_self: {
  const uint32_t b = arg_b(ins), c = arg_c(ins);
  const bool is_self = (ins & 0x3F) == kSelf;
  const LuaValue& obj = R[b];
  const LuaValue& key = RK(c);
  if (obj.is_table()) {
    const LuaTable& t = L.table(obj.as_handle());
    const LuaValue* v;
    uint32_t idx;
    if (key.is_number() && lua_array_candidate(key.as_number(), &idx) &&
        idx <= t.array.size()) {
      v = &t.array[idx - 1];
    } else {
      v = lua_table_find(t, key);
    }
    if (v && !v->is_nil()) {
      if (is_self) {
        LuaValue got = *v;
        R[a + 1] = obj;
        R[a] = std::move(got);
      } else {
        R[a] = *v;
      }
      DISPATCH();
    }
    if (!t.has_metatable()) {
      if (is_self) R[a + 1] = obj;
      R[a].set_nil();
      DISPATCH();
    }
    // Objects whose methods sit in a table behind `__index`: one step
    // of the chain read directly, the rest through the general path.
    const LuaValue* h = lua_table_find_str(L.table(t.metatable), "__index");
    if (h && h->is_table()) {
      const LuaValue* m = lua_table_find(L.table(h->as_handle()), key);
      if (m && !m->is_nil()) {
        LuaValue got = *m;
        if (is_self) R[a + 1] = obj;
        R[a] = std::move(got);
        DISPATCH();
      }
    }
  }
  SAVEPC();
  LuaValue o = obj;
  LuaValue k = key;
  if (is_self) R[a + 1] = o;
  LuaOrigin origin;
  origin.proto = proto;
  origin.pc = CUR();
  origin.reg = b;
  TRY_VALUE(v2, lua_gettable(L, host, std::move(o), std::move(k), origin));
  R[a] = std::move(*v2_r);
  DISPATCH();
}
op_setglobal: {
  const LuaValue& key = K[arg_bx(ins)];
  LuaTable& g = L.table(L.globals);
  if (!g.has_metatable() && key.is_string()) {
    lua_table_set(g, key, R[a]);
    DISPATCH();
  }
  SAVEPC();
  TRY_VALUE(s, lua_settable(L, host, LuaValue::table(L.globals), key, R[a]));
  DISPATCH();
}
op_setupval: {
  LuaUpvalueCell& cell = L.cells.get((*cells)[arg_b(ins)]);
  if (cell.open) {
    L.stack[cell.slot] = R[a];
  } else {
    cell.value = R[a];
  }
  DISPATCH();
}
op_settable: {
  const LuaValue& obj = R[a];
  const LuaValue& key = RK(arg_b(ins));
  const LuaValue& val = RK(arg_c(ins));
  if (obj.is_table()) {
    LuaTable& t = L.table(obj.as_handle());
    if (key.is_number()) {
      uint32_t idx;
      if (lua_array_candidate(key.as_number(), &idx) && idx <= t.array.size()) {
        if (!t.array[idx - 1].is_nil() || !t.has_metatable()) {
          t.array[idx - 1] = val;
          DISPATCH();
        }
      }
    } else if (key.is_string() && !val.is_nil()) {
      // A field that already holds a value is overwritten in place, with or
      // without a metatable (no handler runs for a present key).
      LuaValue* slot = lua_table_find_live_str(t, key);
      if (slot) {
        *slot = val;
        DISPATCH();
      }
    }
    if (!t.has_metatable()) {
      switch (lua_table_set(t, key, val)) {
        case LuaSetResult::kStored: DISPATCH();
        case LuaSetResult::kNilIndex: SAVEPC(); FAIL(L.error("table index is nil"));
        case LuaSetResult::kNaNIndex: SAVEPC(); FAIL(L.error("table index is NaN"));
      }
      DISPATCH();
    }
  }
  SAVEPC();
  TRY_VALUE(s, lua_settable(L, host, obj, key, val));
  DISPATCH();
}
op_newtable: {
  const uint64_t array_size = fb(arg_b(ins)), node_capacity = fb(arg_c(ins));
  // A size hint can ask for billions of slots; no constructor of a real
  // script comes near the limit, so such a request is a memory failure.
  if (array_size > kMaxTableHint || node_capacity > kMaxTableHint) {
    SAVEPC();
    FAIL(L.error("not enough memory"));
  }
  R[a] = L.new_table(array_size, node_capacity);
  DISPATCH();
}
ARITH(op_add, p + q)
ARITH(op_sub, p - q)
ARITH(op_mul, p * q)
ARITH(op_div, p / q)
ARITH(op_mod, lua_arith_numbers(LuaArithOp::kMod, p, q))
ARITH(op_pow, lua_arith_numbers(LuaArithOp::kPow, p, q))
arith_slow: {
  const LuaValue& x = RK(arg_b(ins));
  const LuaValue& y = RK(arg_c(ins));
  auto op = static_cast<LuaArithOp>((ins & 0x3F) - kAdd);
  SAVEPC();
  TRY_VALUE(v, lua_arith(L, host, op, x, y));
  R[a] = std::move(*v_r);
  DISPATCH();
}
op_unm: {
  const LuaValue& x = R[arg_b(ins)];
  if (x.is_number()) {
    R[a].set_number(lua_arith_numbers(LuaArithOp::kUnm, x.as_number(), 0));
    DISPATCH();
  }
  SAVEPC();
  TRY_VALUE(v, lua_arith(L, host, LuaArithOp::kUnm, x, x));
  R[a] = std::move(*v_r);
  DISPATCH();
}
op_not:
  R[a].set_boolean(!R[arg_b(ins)].truthy());
  DISPATCH();
op_len: {
  const LuaValue& x = R[arg_b(ins)];
  if (x.is_string()) {
    R[a].set_number(static_cast<float>(x.as_string_view().size()));
  } else if (x.is_table()) {
    R[a].set_number(static_cast<float>(lua_table_length(L.table(x.as_handle()))));
  } else {
    SAVEPC();
    TRY_VALUE(v, lua_length(L, host, x));
    R[a] = std::move(*v_r);
  }
  DISPATCH();
}
op_concat: {
  const uint32_t b = arg_b(ins), c = arg_c(ins);
  SAVEPC();
  if (concat_plain(R + b, R + c + 1, &R[a])) DISPATCH();
  std::vector<LuaValue> list(R + b, R + c + 1);
  TRY_VALUE(v, lua_concat(L, host, std::move(list)));
  R[a] = std::move(*v_r);
  DISPATCH();
}
op_jmp:
  JUMP(arg_sbx(ins));
  DISPATCH();
op_eq:
op_lt:
op_le: {
  const LuaValue& x = RK(arg_b(ins));
  const LuaValue& y = RK(arg_c(ins));
  bool result;
  const uint32_t op = ins & 0x3F;
  if (x.is_number() && y.is_number()) {
    float p = x.as_number(), q = y.as_number();
    result = op == kEq ? p == q : op == kLt ? p < q : p <= q;
  } else if (op == kEq && (x.tag() != y.tag() ||
                           (x.tag() != LuaTag::kTable && x.tag() != LuaTag::kUserdata))) {
    result = lua_raw_equal(x, y);
  } else {
    SAVEPC();
    LuaResult<bool> r = op == kEq   ? lua_equal(L, host, x, y)
                        : op == kLt ? lua_less_than(L, host, x, y)
                                    : lua_less_equal(L, host, x, y);
    if (!r) return base::Err(std::move(r).error());
    RELOAD();
    result = *r;
  }
  if (result == (a != 0)) {
    TAKE_JUMP();
  } else {
    SKIP();
  }
  DISPATCH();
}
op_test: {
  bool is_false = !R[a].truthy();
  if (static_cast<uint32_t>(is_false) != arg_c(ins)) {
    TAKE_JUMP();
  } else {
    SKIP();
  }
  DISPATCH();
}
op_testset: {
  const LuaValue& x = R[arg_b(ins)];
  bool is_false = !x.truthy();
  if (static_cast<uint32_t>(is_false) != arg_c(ins)) {
    R[a] = x;
    TAKE_JUMP();
  } else {
    SKIP();
  }
  DISPATCH();
}
op_call:
op_tailcall: {
  const uint32_t b = arg_b(ins), c = arg_c(ins);
  const uint64_t fs = base + a;
  SAVEPC();
  uint64_t n;
  if (b != 0) {
    n = b - 1;
  } else {
    if (L.top < fs + 1) FAIL(L.error("malformed function: call arguments below top"));
    n = L.top - fs - 1;
  }
  const bool tail = (ins & 0x3F) == kTailCall;
  int64_t wanted = (!tail && c != 0) ? static_cast<int64_t>(c) - 1 : kLuaAllResults;
  L.top = fs + n + 1;
  const LuaValue& callee = R[a];
  if (!callee.is_function()) {
    LuaHandle mt = lua_get_metatable(L, callee);
    if (mt == kNoTable || lua_table_get_str(L.table(mt), "__call").is_nil()) {
      FAIL(lua_type_error(L, callee.tag(), "call", describe_register(*proto, CUR(), a)));
    }
  } else if (!tail && L.depth < kLuaMaxDepth) {
    const LuaFunction& fn = L.functions.get(callee.as_handle());
    if (!fn.is_native()) {
      // Enter the callee in this loop: the same frame set-up as a call
      // through lua_call_value, without recursing on the host stack.
      const LuaRuntimePrototype& p = *fn.prototype;
      uint64_t nbase, ntop;
      if (!lua_enter_frame(L, p, fs, n, &nbase, &ntop)) FAIL(L.error("stack overflow"));
      L.inline_calls.push_back(LuaInlineCall{f, base, frame_top, proto, cells, frame_index,
                                             static_cast<uint64_t>(pc - code), c});
      frame_index = L.frames.size();
      L.frames.push_back(LuaCallFrame{&p.source_name, 0});
      f = fs;
      base = nbase;
      frame_top = ntop;
      proto = &p;
      cells = &fn.upvalue_cells;
      code = p.code.data();
      code_end = code + p.code.size();
      K = p.constants.data();
      pc = code;
      RELOAD();
      DISPATCH();
    }
  }
  LuaResult<uint64_t> r = lua_call_value(L, host, fs, n, wanted);
  if (!r) return base::Err(std::move(r).error());
  RELOAD();
  if (!tail) {
    if (c != 0) L.top = frame_top;
    DISPATCH();
  }
  if (has_open_upvalues(L, base)) lua_close_upvalues(L, base);
  uint64_t count = *r;
  for (uint64_t i = 0; i < count; ++i) L.stack[f + i] = std::move(L.stack[fs + i]);
  L.top = f + count;
  RETURN_TO_CALLER(count);
  DISPATCH();
}
op_return: {
  const uint32_t b = arg_b(ins);
  if (has_open_upvalues(L, base)) lua_close_upvalues(L, base);
  uint64_t count;
  if (b != 0) {
    count = b - 1;
  } else {
    if (L.top < base + a) {
      SAVEPC();
      FAIL(L.error("malformed function: results below top"));
    }
    count = L.top - (base + a);
  }
  if (count == 1) {
    // The common single result, without the copy loop.
    L.stack[f] = std::move(R[a]);
  } else {
    for (uint64_t i = 0; i < count; ++i) L.stack[f + i] = std::move(R[a + i]);
  }
  L.top = f + count;
  RETURN_TO_CALLER(count);
  DISPATCH();
}
op_forloop: {
  const LuaValue& vi = R[a];
  const LuaValue& vl = R[a + 1];
  const LuaValue& vs = R[a + 2];
  float step = vs.is_number() ? vs.as_number() : 0.0f;
  float index = vi.is_number() ? vi.as_number() : 0.0f;
  float limit = vl.is_number() ? vl.as_number() : 0.0f;
  float next = index + step;
  if (next == limit || (step > 0 && next < limit) || (!(step > 0) && next > limit)) {
    JUMP(arg_sbx(ins));
    R[a].set_number(next);
    R[a + 3].set_number(next);
  }
  DISPATCH();
}
op_forprep: {
  float init, limit, step;
  if (!lua_to_number(R[a], &init)) {
    SAVEPC();
    FAIL(L.error("'for' initial value must be a number"));
  }
  if (!lua_to_number(R[a + 1], &limit)) {
    SAVEPC();
    FAIL(L.error("'for' limit must be a number"));
  }
  if (!lua_to_number(R[a + 2], &step)) {
    SAVEPC();
    FAIL(L.error("'for' step must be a number"));
  }
  R[a + 1].set_number(limit);
  R[a + 2].set_number(step);
  R[a].set_number(init - step);
  JUMP(arg_sbx(ins));
  DISPATCH();
}
op_tforloop: {
  const uint32_t c = arg_c(ins);
  const uint64_t cb = base + a + 3;
  SAVEPC();
  if (!L.ensure_stack(cb + 3 + 1)) FAIL(L.error("stack overflow"));
  RELOAD();
  R[a + 5] = R[a + 2];
  R[a + 4] = R[a + 1];
  R[a + 3] = R[a];
  L.top = cb + 3;
  LuaResult<uint64_t> r = lua_call_value(L, host, cb, 2, c);
  if (!r) return base::Err(std::move(r).error());
  RELOAD();
  L.top = frame_top;
  if (!R[a + 3].is_nil()) {
    R[a + 2] = R[a + 3];
    TAKE_JUMP();
  } else {
    SKIP();
  }
  DISPATCH();
}
op_setlist: {
  const uint64_t here = CUR();
  uint64_t n = arg_b(ins);
  uint64_t block = arg_c(ins);
  if (n == 0) {
    if (L.top < base + a + 1) {
      SAVEPC();
      FAIL(L.error("malformed function: list below top"));
    }
    n = L.top - (base + a) - 1;
    L.top = frame_top;
  }
  if (block == 0) {
    if (pc >= code_end) {
      SAVEPC();
      FAIL(L.error("pc out of range"));
    }
    block = *pc++;
  }
  if (!R[a].is_table()) {
    L.frames[frame_index].pc = here;
    FAIL(L.error("SETLIST target is not a table"));
  }
  LuaTable& t = L.table(R[a].as_handle());
  for (uint64_t i = n; i >= 1; --i) {
    int64_t index = (static_cast<int64_t>(block) - 1) * 50 + static_cast<int64_t>(i);
    if (index >= 0) {
      lua_table_set_int(t, static_cast<uint64_t>(index), R[a + i]);
    } else {
      lua_table_set(t, LuaValue::number(static_cast<float>(index)), R[a + i]);
    }
  }
  if (pc >= code_end) {
    // Reported at this instruction, not at its size word.
    L.frames[frame_index].pc = here;
    FAIL(L.error("pc out of range"));
  }
  DISPATCH();
}
op_close:
  if (has_open_upvalues(L, base + a)) lua_close_upvalues(L, base + a);
  DISPATCH();
op_closure: {
  const std::shared_ptr<const LuaRuntimePrototype>& p = proto->prototypes[arg_bx(ins)];
  const auto [closure, closure_fn] = L.new_closure(p);
  std::vector<LuaHandle>& closure_cells = closure_fn->upvalue_cells;
  for (uint32_t j = 0; j < p->upvalue_count; ++j) {
    uint32_t pseudo = *pc++;
    uint32_t b = arg_b(pseudo);
    if ((pseudo & 0x3F) == kGetUpval) {
      closure_cells.push_back((*cells)[b]);
    } else {
      closure_cells.push_back(L.open_upvalue_cell(base + b));
    }
  }
  R[a] = LuaValue::function(closure);
  DISPATCH();
}
op_vararg: {
  const uint32_t b = arg_b(ins);
  const uint64_t np = proto->parameter_count;
  const uint64_t v = base - f - 1 - np;
  if (b != 0) {
    for (uint64_t j = 0; j + 2 <= b; ++j) {
      if (j < v) {
        R[a + j] = L.stack[f + 1 + np + j];
      } else {
        R[a + j].set_nil();
      }
    }
  } else {
    if (!L.ensure_stack(base + a + v + 1)) {
      SAVEPC();
      FAIL(L.error("stack overflow"));
    }
    RELOAD();
    for (uint64_t j = 0; j < v; ++j) R[a + j] = L.stack[f + 1 + np + j];
    L.top = base + a + v;
  }
  DISPATCH();
}
op_invalid:
  SAVEPC();
  FAIL(L.error(fmt::format("invalid opcode {}", ins & 0x3F)));
pc_out_of_range:
  // The instruction that ran off the end is the last one fetched.
  L.frames[frame_index].pc = pc > code ? CUR() : 0;
  FAIL(L.error("pc out of range"));
#undef CUR
#undef SAVEPC
#undef RELOAD
#undef RK
#undef FAIL
#undef TRY_VALUE
#undef DISPATCH
#undef TAKE_JUMP
#undef SKIP
#undef JUMP
#undef RETURN_TO_CALLER
#undef ARITH
}

#pragma GCC diagnostic pop

}  // namespace

LuaResult<uint64_t> lua_execute(LuaState& L, void* host, const uint64_t f, const uint64_t base,
                                const uint64_t frame_top, const LuaRuntimePrototype& proto,
                                const std::vector<LuaHandle>& cells, const size_t frame_index) {
  const size_t entry = L.inline_calls.size();
  LuaResult<uint64_t> r =
      execute_loop(L, host, f, base, frame_top, &proto, &cells, frame_index, entry);
  if (!r) {
    // Calls entered in the loop are abandoned: their depth goes with them
    // (the caller cuts the frame list back).
    L.depth -= L.inline_calls.size() - entry;
    L.inline_calls.resize(entry);
  }
  return r;
}

}  // namespace tarvo2::core::lua
