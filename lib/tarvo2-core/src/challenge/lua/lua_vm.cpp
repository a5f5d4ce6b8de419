// The instruction loop: one activation of a Lua closure, Lua 5.1 bytecode with
// 32-bit float numbers. Prototypes are checked when they are built, so the
// loop trusts register, constant, upvalue and prototype indices.

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_code_translate.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using enum formats::lua_chunk::LuaOp;

constexpr uint32_t arg_a(uint32_t i) { return formats::lua_chunk::lua_arg_a(i); }
constexpr uint32_t arg_b(uint32_t i) { return formats::lua_chunk::lua_arg_b(i); }
constexpr uint32_t arg_c(uint32_t i) { return formats::lua_chunk::lua_arg_c(i); }
constexpr uint32_t arg_bx(uint32_t i) { return formats::lua_chunk::lua_arg_bx(i); }
constexpr int32_t arg_sbx(uint32_t i) { return formats::lua_chunk::lua_arg_sbx(i); }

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
  LuaNumberText numbers[8];
  size_t count = static_cast<size_t>(last - first);
  if (count > 8) return false;
  for (size_t i = 0; i < count; ++i) {
    const LuaValue& v = first[i];
    if (v.is_string()) {
      total += v.as_string_view().size();
    } else if (v.is_number()) {
      numbers[i] = lua_number_text(v.as_number());
      total += numbers[i].size;
    } else {
      return false;
    }
  }
  if (lua_string_too_large(total)) return false;
  LuaString joined = LuaString::uninitialized(total);
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string_view piece =
        first[i].is_string() ? first[i].as_string_view() : numbers[i].view();
    if (!piece.empty()) std::memcpy(joined.mutable_data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  *out = LuaValue::string(std::move(joined));
  return true;
}

// The raw slot of key in t, or null: the array part and string keys read
// inline, other keys through the table's general search.
[[gnu::always_inline]] inline const LuaValue* raw_slot(LuaTable& t, const LuaValue& key) {
  if (key.is_number()) {
    uint32_t idx;
    if (lua_array_candidate(key.as_number(), &idx) && idx <= t.array.size()) {
      return &t.array[idx - 1];
    }
    return lua_table_find(t, key);
  }
  if (key.is_string()) return lua_table_find_string(t, key);
  return lua_table_find(t, key);
}

// The non-nil value behind t's chain of `__index` tables (how objects reach
// the methods of their class and its ancestors), or null when the general
// path must decide: a handler function, a missing key, or a chain longer than
// class hierarchies go (the general path counts the levels and reports
// loops). t has a metatable.
const LuaValue* index_step(LuaState& L, const LuaTable& t, const LuaValue& key) {
  static const uint32_t kIndexHash = lua_bytes_hash("__index");
  constexpr int kFastLevels = 8;
  const LuaTable* at = &t;
  for (int level = 0; level < kFastLevels; ++level) {
    const LuaValue* h = lua_table_find_str(L.table(at->metatable), "__index", kIndexHash);
    if (!h || !h->is_table()) return nullptr;
    LuaTable& next = L.table(h->as_handle());
    const LuaValue* m = raw_slot(next, key);
    if (m && !m->is_nil()) return m;
    if (!next.has_metatable()) return nullptr;
    at = &next;
  }
  return nullptr;
}
// The non-nil method `key` of the string library for a call on a string
// (s:sub(i, j)), or null when the general path must decide.
const LuaValue* string_method(LuaState& L, const LuaValue& key) {
  if (L.string_metatable == kNoTable) return nullptr;
  static const uint32_t kIndexHash = lua_bytes_hash("__index");
  const LuaValue* h = lua_table_find_str(L.table(L.string_metatable), "__index", kIndexHash);
  if (!h || !h->is_table()) return nullptr;
  const LuaValue* m = raw_slot(L.table(h->as_handle()), key);
  return m && !m->is_nil() ? m : nullptr;
}
// GCC's global common-subexpression pass and its straight-line vectorizer
// work against threaded dispatch: they stretch live ranges across handlers
// (pushing the loop's registers to the stack) and bundle the separate stores
// of a frame record into vector shuffles. Cross-jumping and tail merging
// would fold the handlers' identical endings into one shared fetch and
// jump, which costs a detour per instruction.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define LOOP_OPTIMIZE __attribute__((optimize("no-gcse", "no-tree-slp-vectorize", \
                                                   "no-crossjumping", "no-tree-tail-merge")))
#define LOOP_REGISTER(decl, name) register decl __asm__(name)
#elif defined(__GNUC__) && !defined(__clang__)
#define LOOP_OPTIMIZE __attribute__((optimize("no-gcse", "no-tree-slp-vectorize", \
                                                   "no-crossjumping", "no-tree-tail-merge")))
#define LOOP_REGISTER(decl, name) decl
#else
#define LOOP_OPTIMIZE
#define LOOP_REGISTER(decl, name) decl
#endif

// Dispatch is threaded: every handler ends in its own indirect jump through a
// table of 64 labels (the opcode field is six bits, so every value has an
// entry and unknown ones land on the invalid-opcode handler). The loop runs
// the translated copy of the code (lua_code_translate.hpp), whose internal
// opcodes fill the values the chunk format leaves unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

// Runs the activation recorded at `entry` and every Lua closure it calls
// directly (CALL of a Lua closure continues in this loop instead of
// recursing, with its own frame record above the caller's).
LOOP_OPTIMIZE LuaResult<uint64_t> execute_loop(LuaState& L, void* host, LuaCallFrame* const entry) {
  static void* const kLabels[] = {
      &&op_move, &&op_loadk, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getglobal,
      &&op_gettable, &&op_setglobal, &&op_setupval, &&op_settable, &&op_newtable, &&op_self,
      &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_mod, &&op_pow, &&op_unm, &&op_not,
      &&op_len, &&op_concat, &&op_jmp, &&op_eq, &&op_lt, &&op_le, &&op_test, &&op_testset,
      &&op_call, &&op_tailcall, &&op_return, &&op_forloop, &&op_forprep, &&op_tforloop,
      &&op_setlist, &&op_close, &&op_closure, &&op_vararg,
      // kRunEqRegNum ...
      &&op_eq_reg_num, &&op_eq_num_reg, &&op_lt_reg_num, &&op_lt_num_reg, &&op_le_reg_num,
      &&op_le_num_reg, &&op_add_reg_num, &&op_add_num_reg, &&op_sub_reg_num, &&op_sub_num_reg,
      &&op_mul_reg_num, &&op_mul_num_reg, &&op_div_reg_num, &&op_div_num_reg, &&op_mod_reg_num,
      &&op_mod_num_reg, &&op_add_reg_reg, &&op_sub_reg_reg, &&op_mul_reg_reg, &&op_div_reg_reg,
      &&op_jmp_inside, &&op_test_inside, &&op_testset_inside, &&op_forloop_inside,
      // ... kRunForLoop, then unused up to kRunInvalid
      &&op_invalid, &&op_invalid};
  static_assert(sizeof(kLabels) == 64 * sizeof(void*));
  static_assert(kRunEqRegNum == 38 && kRunForLoop == 61 && kRunInvalid == 63);

  // The values every instruction touches live in fixed callee-saved
  // registers: left to itself, the allocator spills them to the stack once
  // the handlers grow, and every dispatch then pays a store and a reload.
  // The running activation. Its slots, prototype and upvalues are read from
  // the record; the loop keeps only what every instruction uses.
  LOOP_REGISTER(LuaCallFrame* ci, "r15") = entry;
  LOOP_REGISTER(LuaValue* R, "r12") = L.stack.data() + ci->base;
  // The next instruction to fetch; the running one is pc - 1.
  LOOP_REGISTER(const uint32_t* pc, "r13") = ci->saved_pc;
  LOOP_REGISTER(uint32_t ins, "rbx") = 0;

#define CUR() (static_cast<uint64_t>(pc - ci->code) - 1)
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
// The A operand of the running instruction, taken from it where used: kept
// in a variable it would cost a register or a spill on every dispatch.
#define A arg_a(ins)
#define SAVEPC() (ci->saved_pc = pc)
// After a call out of the loop: the stack may have moved.
#define RELOAD() (R = L.stack.data() + ci->base)
#define RK(x) ((x) >= 256 ? ci->k[(x)-256] : R[(x)])
// The constant an RK operand known to name one refers to (signed, so that
// the offset folds into the address).
#define KST(x) (ci->k[static_cast<int32_t>(x) - 256])
#define FAIL(err)          \
  do {                     \
    return base::Err(err); \
  } while (0)
// Fails the running instruction when it took the state past its memory
// budget.
#define CHECK_BUDGET()                          \
  do {                                          \
    if (UNLIKELY(L.over_budget())) {            \
      SAVEPC();                                 \
      FAIL(L.error("not enough memory"));       \
    }                                           \
  } while (0)
#define TRY_VALUE(var, expr)                                  \
  auto var##_r = (expr);                                      \
  if (!var##_r) return base::Err(std::move(var##_r).error()); \
  RELOAD()
// Fetches the next instruction and jumps to its handler. Running off the end
// of the code fetches the end marker, which the invalid-opcode handler
// reports as an error of the instruction loop. Clang refuses an indirect
// jump out of a scope holding a value with a destructor, so there every
// handler jumps to one shared fetch instead of fetching on its own.
#define FETCH_AND_JUMP()                          \
  do {                                            \
    ins = *pc++;                                  \
    goto* kLabels[ins & 0x3F];                    \
  } while (0)
#if defined(__clang__)
#define DISPATCH() goto next_instruction
#else
#define DISPATCH() FETCH_AND_JUMP()
#endif
// Moves pc by an offset relative to the next instruction; a target below the
// code is refused. One unsigned comparison covers both ends of the code.
#define JUMP(offset)                                                                    \
  do {                                                                                  \
    const int64_t target_ = (pc - ci->code) + static_cast<int64_t>(offset);             \
    if (UNLIKELY(static_cast<uint64_t>(target_) >=                                      \
                 static_cast<uint64_t>(ci->code_end - ci->code))) {                     \
      SAVEPC();                                                                         \
      FAIL(L.error(target_ < 0 ? "bad jump" : "pc out of range"));                      \
    }                                                                                   \
    pc = ci->code + target_;                                                            \
  } while (0)
// Ends the running activation whose `count` results lie at ci->f: leaves the
// loop when it is the one the loop began with, else adjusts the results as
// the caller's CALL asked and resumes the caller. Top is one past the
// results.
#define RETURN_TO_CALLER(count)                                                          \
  do {                                                                                   \
    if (ci == entry) return (count);                                                     \
    const uint32_t results_ = ci->results;                                               \
    const uint64_t f_ = ci->f;                                                           \
    --ci;                                                                                \
    L.frames.set_innermost(ci);                                                          \
    if (results_ != 0) {                                                                 \
      /* Missing results are nil; the stack holds those given already. */              \
      const uint64_t w_ = results_ - 1;                                                  \
      if (w_ > (count)) {                                                                \
        if (!L.ensure_stack(f_ + w_ + 1)) return base::Err(L.error("stack overflow"));   \
        LuaValue::clear_range(L.stack.data() + f_ + (count), L.stack.data() + f_ + w_);  \
      }                                                                                  \
      L.top = ci->top;                                                                   \
    }                                                                                    \
    pc = ci->saved_pc;                                                                   \
    RELOAD();                                                                            \
  } while (0)
// The called slot `fs` and argument count `n` of CALL and TAILCALL (B = 0:
// up to the top a previous instruction left).
#define CALL_ARGUMENTS()                                                              \
  SAVEPC();                                                                           \
  const uint64_t fs = ci->base + A;                                                   \
  uint64_t n;                                                                         \
  if (arg_b(ins) != 0) {                                                              \
    n = arg_b(ins) - 1;                                                               \
  } else {                                                                            \
    if (L.top < fs + 1) FAIL(L.error("malformed function: call arguments below top")); \
    n = L.top - fs - 1;                                                               \
  }
// Takes the jump that follows the current instruction.
#define TAKE_JUMP() JUMP(1 + arg_sbx(*pc))
// A jump offset widened before its bias is taken off, so that the bias folds
// into the address arithmetic.
#define SBX64(i) (static_cast<int64_t>(arg_bx(i)) - 0x1FFFF)
// Takes or steps over the jump that follows the current instruction, where
// the translation found both ways inside the code.
#define BRANCH(taken)              \
  do {                             \
    if (taken) {                   \
      pc += SBX64(*pc) + 1;        \
      DISPATCH();                  \
    }                              \
    ++pc;                          \
  } while (0)
// Steps over the following instruction; stepping off the end of the code is
// reported at the running instruction.
#define SKIP()                          \
  do {                                  \
    if (UNLIKELY(ci->code_end - pc <= 1)) { \
      SAVEPC();                         \
      FAIL(L.error("pc out of range")); \
    }                                   \
    ++pc;                               \
  } while (0)
#define ARITH(name, expr)                               \
  name : {                                              \
    const LuaValue& x = RK(arg_b(ins));                 \
    const LuaValue& y = RK(arg_c(ins));                 \
    if (LIKELY(x.is_number() && y.is_number())) {               \
      const float p = x.as_number(), q = y.as_number(); \
      R[A].set_number(expr);                            \
      DISPATCH();                                       \
    }                                                   \
    goto arith_slow;                                    \
  }

#if defined(__clang__)
next_instruction:
#endif
  FETCH_AND_JUMP();

op_move:
  R[A] = R[arg_b(ins)];
  DISPATCH();
op_loadk:
  R[A] = ci->k[arg_bx(ins)];
  DISPATCH();
op_loadbool:
  R[A].set_boolean(arg_b(ins) != 0);
  if (arg_c(ins) != 0) SKIP();
  DISPATCH();
op_loadnil: {
  uint32_t b = arg_b(ins);
  for (uint32_t r = A; r <= b; ++r) R[r].set_nil();
  DISPATCH();
}
op_getupval: {
  R[A] = *ci->cells[arg_b(ins)]->v;
  DISPATCH();
}
op_getglobal: {
  const LuaValue& key = ci->k[arg_bx(ins)];
  LuaTable& g = L.table(L.globals);
  const LuaValue* v = key.is_string() ? lua_table_find_string(g, key) : lua_table_find(g, key);
  if (v && !v->is_nil()) {
    R[A] = *v;
  } else if (!g.has_metatable()) {
    R[A].set_nil();
  } else {
    SAVEPC();
    const std::string desc = describe_global_constant(key);
    LuaOrigin origin{desc};
    TRY_VALUE(v2, lua_gettable(L, host, LuaValue::table(L.globals), key, origin));
    R[A] = std::move(*v2_r);
  }
  DISPATCH();
}
op_gettable: {
  const LuaValue& obj = R[arg_b(ins)];
  const LuaValue& key = RK(arg_c(ins));
  if (obj.is_table()) {
    LuaTable& t = L.table(obj.as_handle());
    const LuaValue* v = raw_slot(t, key);
    if (v && !v->is_nil()) {
      R[A] = *v;
      DISPATCH();
    }
    if (!t.has_metatable()) {
      R[A].set_nil();
      DISPATCH();
    }
    if (const LuaValue* m = index_step(L, t, key)) {
      R[A] = *m;
      DISPATCH();
    }
  }
  goto index_slow;
}
op_self: {
  const LuaValue& obj = R[arg_b(ins)];
  const LuaValue& key = RK(arg_c(ins));
  if (obj.is_table()) {
    LuaTable& t = L.table(obj.as_handle());
    const LuaValue* v = raw_slot(t, key);
    if (!v || v->is_nil()) v = t.has_metatable() ? index_step(L, t, key) : nullptr;
    if (v) {
      {
        // Read before R[A + 1] is written: it may be the key's register.
        LuaValue got = *v;
        R[A + 1] = obj;
        R[A] = std::move(got);
      }
      DISPATCH();
    }
  } else if (obj.is_string()) {
    if (const LuaValue* v = string_method(L, key)) {
      LuaValue got = *v;
      R[A + 1] = obj;
      R[A] = std::move(got);
      DISPATCH();
    }
  }
  goto index_slow;
}
index_slow: {
  {
    const uint32_t b = arg_b(ins);
    SAVEPC();
    LuaValue o = R[b];
    LuaValue k = RK(arg_c(ins));
    if ((ins & 0x3F) == kOpSelf) R[A + 1] = o;
    LuaOrigin origin;
    origin.proto = ci->proto;
    origin.pc = CUR();
    origin.reg = b;
    TRY_VALUE(v2, lua_gettable(L, host, std::move(o), std::move(k), origin));
    R[A] = std::move(*v2_r);
  }
  // Dispatched outside the scope of the values above (an indirect jump may
  // not leave a scope with destructors).
  DISPATCH();
}
op_setglobal: {
  const LuaValue& key = ci->k[arg_bx(ins)];
  LuaTable& g = L.table(L.globals);
  if (!g.has_metatable() && key.is_string()) {
    LuaValue* slot = R[A].is_nil() ? nullptr : lua_table_find_live_str(g, key);
    if (slot) {
      *slot = R[A];
    } else {
      lua_table_set(g, key, R[A]);
    }
    DISPATCH();
  }
  SAVEPC();
  {
    TRY_VALUE(s, lua_settable(L, host, LuaValue::table(L.globals), key, R[A]));
  }
  DISPATCH();
}
op_setupval: {
  *ci->cells[arg_b(ins)]->v = R[A];
  DISPATCH();
}
op_settable: {
  const LuaValue& obj = R[A];
  const LuaValue& key = RK(arg_b(ins));
  const LuaValue& val = RK(arg_c(ins));
  if (obj.is_table()) {
    LuaTable& t = L.table(obj.as_handle());
    if (key.is_number()) {
      uint32_t idx;
      if (lua_array_candidate(key.as_number(), &idx)) {
        if (idx <= t.array.size()) {
          if (!t.array[idx - 1].is_nil() || !t.has_metatable()) {
            t.array[idx - 1] = val;
            DISPATCH();
          }
        } else if (!t.has_metatable() && lua_table_try_append(t, idx, val)) {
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
      if (!t.has_metatable() && lua_table_try_add_str(t, key, val)) DISPATCH();
    }
    if (!t.has_metatable()) {
      switch (lua_table_set(t, key, val)) {
        case LuaSetResult::kStored: CHECK_BUDGET(); DISPATCH();
        case LuaSetResult::kNilIndex: SAVEPC(); FAIL(L.error("table index is nil"));
        case LuaSetResult::kNaNIndex: SAVEPC(); FAIL(L.error("table index is NaN"));
      }
      DISPATCH();
    }
  }
  SAVEPC();
  {
    TRY_VALUE(s, lua_settable(L, host, obj, key, val));
  }
  DISPATCH();
}
op_newtable: {
  const uint64_t array_size = fb(arg_b(ins)), node_capacity = fb(arg_c(ins));
  // A size hint can ask for billions of slots; no constructor of a real
  // script comes near the limit, so such a request is a memory failure.
  // A hint never reserves more than the memory budget allows either.
  if (array_size > kMaxTableHint || node_capacity > kMaxTableHint ||
      !L.budget_allows(array_size * sizeof(LuaValue) +
                         node_capacity * (sizeof(LuaTableNode) + sizeof(LuaTable::IndexEntry)))) {
    SAVEPC();
    FAIL(L.error("not enough memory"));
  }
  R[A] = L.new_table(array_size, node_capacity);
  CHECK_BUDGET();
  DISPATCH();
}
#if defined(__SSE2__) && defined(__GNUC__)
// The four basic operations in the vector unit's scalar form: the result's
// upper lanes stay zero, so it is stored whole without a widening step on
// the dependency chain of the script's arithmetic.
#define ARITH_LANES(name, op)                                                   \
  name : {                                                                      \
    const LuaValue& x = RK(arg_b(ins));                                         \
    const LuaValue& y = RK(arg_c(ins));                                         \
    if (LIKELY(x.is_number() && y.is_number())) {                                       \
      R[A].set_number_lanes(op(x.number_lanes(), y.number_lanes()));            \
      DISPATCH();                                                               \
    }                                                                           \
    goto arith_slow;                                                            \
  }
ARITH_LANES(op_add, _mm_add_ss)
ARITH_LANES(op_sub, _mm_sub_ss)
ARITH_LANES(op_mul, _mm_mul_ss)
ARITH_LANES(op_div, _mm_div_ss)
ARITH_LANES(op_mod, lua_mod_lanes)
#undef ARITH_LANES
#else
ARITH(op_add, p + q)
ARITH(op_sub, p - q)
ARITH(op_mul, p * q)
ARITH(op_div, p / q)
ARITH(op_mod, lua_arith_numbers(LuaArithOp::kMod, p, q))
#endif
ARITH(op_pow, lua_arith_numbers(LuaArithOp::kPow, p, q))
arith_slow: {
  const LuaValue& x = RK(arg_b(ins));
  const LuaValue& y = RK(arg_c(ins));
  auto op = static_cast<LuaArithOp>((ins & 0x3F) - kOpAdd);
  SAVEPC();
  TRY_VALUE(v, lua_arith(L, host, op, x, y));
  R[A] = std::move(*v_r);
  DISPATCH();
}
// Arithmetic whose operand kinds are known: a register with a number
// constant tests only the register's tag, two registers skip the choice
// between register and constant. `x` is the register (`y` the second one),
// `n` the constant; `p` and `q` are the operands in the instruction's order.
// Anything but numbers goes to the general path, which reads the operator
// from the opcode: the original one is put back first.
#if defined(__SSE2__) && defined(__GNUC__)
#define SET_ARITH(general_op, lanes_op, p, q) \
  R[A].set_number_lanes(lanes_op(p.number_lanes(), q.number_lanes()))
#else
#define SET_ARITH(general_op, lanes_op, p, q)                                     \
  R[A].set_number(lua_arith_numbers(static_cast<LuaArithOp>((general_op) - kOpAdd), \
                                    p.as_number(), q.as_number()))
#endif
#define ARITH_NUMBER(name, reg, konst, general_op, lanes_op, p, q) \
  name : {                                                         \
    const LuaValue& x = R[reg];                                    \
    if (LIKELY(x.is_number())) {                                   \
      const LuaValue& n = KST(konst);                              \
      SET_ARITH(general_op, lanes_op, p, q);                       \
      DISPATCH();                                                  \
    }                                                              \
    ins = (ins & ~0x3Fu) | (general_op);                           \
    goto arith_slow;                                               \
  }
#define ARITH_NUMBER_PAIR(reg_num, num_reg, general_op, lanes_op)            \
  ARITH_NUMBER(reg_num, arg_b(ins), arg_c(ins), general_op, lanes_op, x, n) \
  ARITH_NUMBER(num_reg, arg_c(ins), arg_b(ins), general_op, lanes_op, n, x)
ARITH_NUMBER_PAIR(op_add_reg_num, op_add_num_reg, kOpAdd, _mm_add_ss)
ARITH_NUMBER_PAIR(op_sub_reg_num, op_sub_num_reg, kOpSub, _mm_sub_ss)
ARITH_NUMBER_PAIR(op_mul_reg_num, op_mul_num_reg, kOpMul, _mm_mul_ss)
ARITH_NUMBER_PAIR(op_div_reg_num, op_div_num_reg, kOpDiv, _mm_div_ss)
ARITH_NUMBER_PAIR(op_mod_reg_num, op_mod_num_reg, kOpMod, lua_mod_lanes)
#define ARITH_REGISTERS(name, general_op, lanes_op)   \
  name : {                                            \
    const LuaValue& x = R[arg_b(ins)];                \
    const LuaValue& y = R[arg_c(ins)];                \
    if (LIKELY(x.is_number() && y.is_number())) {     \
      SET_ARITH(general_op, lanes_op, x, y);          \
      DISPATCH();                                     \
    }                                                 \
    ins = (ins & ~0x3Fu) | (general_op);              \
    goto arith_slow;                                  \
  }
ARITH_REGISTERS(op_add_reg_reg, kOpAdd, _mm_add_ss)
ARITH_REGISTERS(op_sub_reg_reg, kOpSub, _mm_sub_ss)
ARITH_REGISTERS(op_mul_reg_reg, kOpMul, _mm_mul_ss)
ARITH_REGISTERS(op_div_reg_reg, kOpDiv, _mm_div_ss)
#undef ARITH_REGISTERS
#undef ARITH_NUMBER_PAIR
#undef ARITH_NUMBER
#undef SET_ARITH
op_unm: {
  const LuaValue& x = R[arg_b(ins)];
  if (x.is_number()) {
    R[A].set_number(lua_arith_numbers(LuaArithOp::kUnm, x.as_number(), 0));
    DISPATCH();
  }
  SAVEPC();
  TRY_VALUE(v, lua_arith(L, host, LuaArithOp::kUnm, x, x));
  R[A] = std::move(*v_r);
  DISPATCH();
}
op_not:
  R[A].set_boolean(!R[arg_b(ins)].truthy());
  DISPATCH();
op_len: {
  const LuaValue& x = R[arg_b(ins)];
  if (x.is_string()) {
    R[A].set_number(static_cast<float>(x.as_string_view().size()));
  } else if (x.is_table()) {
    R[A].set_number(static_cast<float>(lua_table_length(L.table(x.as_handle()))));
  } else {
    SAVEPC();
    TRY_VALUE(v, lua_length(L, host, x));
    R[A] = std::move(*v_r);
  }
  DISPATCH();
}
op_concat: {
  const uint32_t b = arg_b(ins), c = arg_c(ins);
  SAVEPC();
  if (concat_plain(R + b, R + c + 1, &R[A])) DISPATCH();
  std::vector<LuaValue> list(R + b, R + c + 1);
  TRY_VALUE(v, lua_concat(L, host, std::move(list)));
  R[A] = std::move(*v_r);
  DISPATCH();
}
op_jmp:
  JUMP(arg_sbx(ins));
  DISPATCH();
op_jmp_inside:
  pc += SBX64(ins);
  DISPATCH();
// Comparisons: numbers directly, everything else through the general
// operation; then the jump that follows is taken or stepped over.
#define COMPARE(name, number_test, general)             \
  name : {                                              \
    const LuaValue& x = RK(arg_b(ins));                 \
    const LuaValue& y = RK(arg_c(ins));                 \
    bool result;                                        \
    if (LIKELY(x.is_number() && y.is_number())) {               \
      const float p = x.as_number(), q = y.as_number(); \
      result = (number_test);                           \
    } else {                                            \
      general                                           \
    }                                                   \
    if (result == (A != 0)) {                           \
      TAKE_JUMP();                                      \
    } else {                                            \
      SKIP();                                           \
    }                                                   \
    DISPATCH();                                         \
  }
#define COMPARE_GENERAL(fn)                         \
  {                                                 \
    SAVEPC();                                       \
    LuaResult<bool> r = fn(L, host, x, y);          \
    if (!r) return base::Err(std::move(r).error()); \
    RELOAD();                                       \
    result = *r;                                    \
  }
COMPARE(op_eq, p == q,
        if (x.tag() != y.tag() || (x.tag() != LuaTag::kTable && x.tag() != LuaTag::kUserdata)) {
          result = lua_raw_equal(x, y);
        } else COMPARE_GENERAL(lua_equal))
COMPARE(op_lt, p < q, COMPARE_GENERAL(lua_less_than))
COMPARE(op_le, p <= q, COMPARE_GENERAL(lua_less_equal))
#undef COMPARE
// Comparisons of a register `x` with a number constant `n`, whose jump the
// translation found inside the code: the jump is taken or stepped over
// without a range check. Registers that hold anything but a number take the
// general path (handlers, errors), with the operands in the instruction's
// order.
#define COMPARE_NUMBER(name, reg, konst, number_test, general) \
  name : {                                                     \
    const LuaValue& x = R[reg];                                \
    if (UNLIKELY(!x.is_number())) goto general;                \
    const float n = KST(konst).as_number();                    \
    BRANCH((number_test) == (A != 0));                         \
    DISPATCH();                                                \
  }
COMPARE_NUMBER(op_lt_reg_num, arg_b(ins), arg_c(ins), x.as_number() < n, lt_general)
COMPARE_NUMBER(op_lt_num_reg, arg_c(ins), arg_b(ins), n < x.as_number(), lt_general)
COMPARE_NUMBER(op_le_reg_num, arg_b(ins), arg_c(ins), x.as_number() <= n, le_general)
COMPARE_NUMBER(op_le_num_reg, arg_c(ins), arg_b(ins), n <= x.as_number(), le_general)
#undef COMPARE_NUMBER
#define COMPARE_NUMBER_GENERAL(name, fn)  \
  name : {                                \
    const LuaValue& x = RK(arg_b(ins));   \
    const LuaValue& y = RK(arg_c(ins));   \
    bool result;                          \
    COMPARE_GENERAL(fn)                   \
    BRANCH(result == (A != 0));           \
    DISPATCH();                           \
  }
COMPARE_NUMBER_GENERAL(lt_general, lua_less_than)
COMPARE_NUMBER_GENERAL(le_general, lua_less_equal)
#undef COMPARE_NUMBER_GENERAL
#undef COMPARE_GENERAL
// Any other type is unequal to a number, and equality asks no handler then.
op_eq_reg_num: {
  const LuaValue& x = R[arg_b(ins)];
  BRANCH((x.is_number() && x.as_number() == KST(arg_c(ins)).as_number()) == (A != 0));
  DISPATCH();
}
op_eq_num_reg: {
  const LuaValue& x = R[arg_c(ins)];
  BRANCH((x.is_number() && KST(arg_b(ins)).as_number() == x.as_number()) == (A != 0));
  DISPATCH();
}
op_test: {
  bool is_false = !R[A].truthy();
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
    R[A] = x;
    TAKE_JUMP();
  } else {
    SKIP();
  }
  DISPATCH();
}
op_test_inside:
  BRANCH(static_cast<uint32_t>(!R[A].truthy()) != arg_c(ins));
  DISPATCH();
op_testset_inside: {
  const LuaValue& x = R[arg_b(ins)];
  const bool taken = static_cast<uint32_t>(!x.truthy()) != arg_c(ins);
  if (taken) R[A] = x;
  BRANCH(taken);
  DISPATCH();
}
op_call: {
  CALL_ARGUMENTS();
  const LuaValue& callee = R[A];
  if (LIKELY(callee.is_function() && L.frames.has_room_above(ci))) {
    // The function this call site called last: on a hit the record comes
    // from an entry found by the pc alone, so entering the callee does not
    // wait on the value's handle lookup.
    LuaCallCacheEntry& site = L.call_cache[(reinterpret_cast<uintptr_t>(pc) >> 2) %
                                           LuaState::kCallCacheSize];
    const LuaFunction* fnp;
    if (LIKELY(callee.as_handle() == site.handle)) {
      fnp = site.fn;
    } else {
      fnp = &L.functions.get(callee.as_handle());
      site.handle = callee.as_handle();
      site.fn = fnp;
    }
    const LuaFunction& fn = *fnp;
    if (LIKELY(!fn.is_native())) {
      // Enter the callee in this loop: the same frame set-up as a call
      // through lua_call_value, without recursing on the host stack.
      const LuaClosureEntry& p = fn.entry;
      uint64_t nbase, ntop;
      if (!lua_enter_frame(L, p, fs, n, &nbase, &ntop)) FAIL(L.error("stack overflow"));
      LuaCallFrame* const next = ci + 1;
      lua_fill_frame(next, p, fn.upvalue_cells, fs, nbase, ntop, arg_c(ins));
      L.frames.set_innermost(next);
      ci = next;
      pc = p.code;
      R = L.stack.data() + nbase;
      DISPATCH();
    }
  }
  L.top = fs + n + 1;
  goto call_out;
}
op_tailcall: {
  CALL_ARGUMENTS();
  L.top = fs + n + 1;
  goto call_out;
}
// A call that leaves the loop: natives, values with a handler, tail calls
// and calls at the depth limit. Top is one past the arguments.
call_out: {
  const uint32_t c = arg_c(ins);
  const uint64_t fs = ci->base + A;
  const uint64_t n = L.top - fs - 1;
  const bool tail = (ins & 0x3F) == kOpTailCall;
  const LuaValue& callee = R[A];
  if (!callee.is_function()) {
    LuaHandle mt = lua_get_metatable(L, callee);
    if (mt == kNoTable || lua_table_get_str(L.table(mt), "__call").is_nil()) {
      FAIL(lua_type_error(L, callee.tag(), "call", describe_register(*ci->proto, CUR(), A)));
    }
  }
  const int64_t wanted = (!tail && c != 0) ? static_cast<int64_t>(c) - 1 : kLuaAllResults;
  LuaResult<uint64_t> r = lua_call_value(L, host, fs, n, wanted);
  if (!r) return base::Err(std::move(r).error());
  RELOAD();
  if (!tail) {
    if (c != 0) L.top = ci->top;
    DISPATCH();
  }
  if (has_open_upvalues(L, ci->base)) lua_close_upvalues(L, ci->base);
  uint64_t count = *r;
  for (uint64_t i = 0; i < count; ++i) L.stack[ci->f + i] = std::move(L.stack[fs + i]);
  L.top = ci->f + count;
  RETURN_TO_CALLER(count);
  DISPATCH();
}
op_return: {
  const uint32_t b = arg_b(ins);
  if (has_open_upvalues(L, ci->base)) lua_close_upvalues(L, ci->base);
  uint64_t count;
  if (b != 0) {
    count = b - 1;
  } else {
    if (L.top < ci->base + A) {
      SAVEPC();
      FAIL(L.error("malformed function: results below top"));
    }
    count = L.top - (ci->base + A);
  }
  if (count == 1) {
    L.stack[ci->f] = std::move(R[A]);  // the common case, without the loop
  } else {
    for (uint64_t i = 0; i < count; ++i) L.stack[ci->f + i] = std::move(R[A + i]);
  }
  L.top = ci->f + count;
  RETURN_TO_CALLER(count);
  DISPATCH();
}
op_forloop: {
  // The control slots hold numbers once the loop is prepared; anything else
  // (only malformed code can put it there) counts as zero.
  LuaValue* const ra = R + A;
#if defined(__SSE2__) && defined(__GNUC__)
  if (LIKELY(ra[0].is_number() && ra[1].is_number() && ra[2].is_number())) {
    // The sum stays in its vector lanes, so both stores take it whole.
    const __m128 next = _mm_add_ss(ra[0].number_lanes(), ra[2].number_lanes());
    const float n = _mm_cvtss_f32(next), limit = ra[1].as_number();
    if (ra[2].as_number() > 0 ? n <= limit : n >= limit) {
      JUMP(arg_sbx(ins));
      ra[0].set_number_lanes(next);
      ra[3].set_number_lanes(next);
    }
    DISPATCH();
  }
#endif
  const float index = ra[0].is_number() ? ra[0].as_number() : 0.0f;
  const float limit = ra[1].is_number() ? ra[1].as_number() : 0.0f;
  const float step = ra[2].is_number() ? ra[2].as_number() : 0.0f;
  const float next = index + step;
  if (step > 0 ? next <= limit : next >= limit) {
    JUMP(arg_sbx(ins));
    ra[0].set_number(next);
    ra[3].set_number(next);
  }
  DISPATCH();
}
// A loop whose jump back the translation found inside the code.
op_forloop_inside: {
#if defined(__SSE2__) && defined(__GNUC__)
  LuaValue* const ra = R + A;
  if (LIKELY(ra[0].is_number() && ra[1].is_number() && ra[2].is_number())) {
    const __m128 next = _mm_add_ss(ra[0].number_lanes(), ra[2].number_lanes());
    const float n = _mm_cvtss_f32(next), limit = ra[1].as_number();
    if (ra[2].as_number() > 0 ? n <= limit : n >= limit) {
      pc += SBX64(ins);
      ra[0].set_number_lanes(next);
      ra[3].set_number_lanes(next);
    }
    DISPATCH();
  }
#endif
  goto op_forloop;
}
op_forprep: {
  float init, limit, step;
  if (!lua_to_number(R[A], &init)) {
    SAVEPC();
    FAIL(L.error("'for' initial value must be a number"));
  }
  if (!lua_to_number(R[A + 1], &limit)) {
    SAVEPC();
    FAIL(L.error("'for' limit must be a number"));
  }
  if (!lua_to_number(R[A + 2], &step)) {
    SAVEPC();
    FAIL(L.error("'for' step must be a number"));
  }
  R[A + 1].set_number(limit);
  R[A + 2].set_number(step);
  R[A].set_number(init - step);
  JUMP(arg_sbx(ins));
  DISPATCH();
}
op_tforloop: {
  const uint32_t c = arg_c(ins);
  const uint64_t cb = ci->base + A + 3;
  SAVEPC();
  if (!L.ensure_stack(cb + 3 + 1)) FAIL(L.error("stack overflow"));
  RELOAD();
  R[A + 5] = R[A + 2];
  R[A + 4] = R[A + 1];
  R[A + 3] = R[A];
  L.top = cb + 3;
  LuaResult<uint64_t> r = lua_call_value(L, host, cb, 2, c);
  if (!r) return base::Err(std::move(r).error());
  RELOAD();
  L.top = ci->top;
  if (!R[A + 3].is_nil()) {
    R[A + 2] = R[A + 3];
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
    if (L.top < ci->base + A + 1) {
      SAVEPC();
      FAIL(L.error("malformed function: list below top"));
    }
    n = L.top - (ci->base + A) - 1;
    L.top = ci->top;
  }
  if (block == 0) {
    if (pc >= ci->code_end) {
      SAVEPC();
      FAIL(L.error("pc out of range"));
    }
    // The running copy may have marked the word's opcode bits.
    block = ci->proto->code[static_cast<size_t>(pc - ci->code)];
    ++pc;
  }
  if (!R[A].is_table()) {
    ci->saved_pc = ci->code + here + 1;
    FAIL(L.error("SETLIST target is not a table"));
  }
  LuaTable& t = L.table(R[A].as_handle());
  for (uint64_t i = n; i >= 1; --i) {
    int64_t index = (static_cast<int64_t>(block) - 1) * 50 + static_cast<int64_t>(i);
    if (index >= 0) {
      lua_table_set_int(t, static_cast<uint64_t>(index), R[A + i]);
    } else {
      lua_table_set(t, LuaValue::number(static_cast<float>(index)), R[A + i]);
    }
  }
  if (pc >= ci->code_end) {
    // Reported at this instruction, not at its size word.
    ci->saved_pc = ci->code + here + 1;
    FAIL(L.error("pc out of range"));
  }
  if (UNLIKELY(L.over_budget())) {
    ci->saved_pc = ci->code + here + 1;
    FAIL(L.error("not enough memory"));
  }
  DISPATCH();
}
op_close:
  if (has_open_upvalues(L, ci->base + A)) lua_close_upvalues(L, ci->base + A);
  DISPATCH();
op_closure: {
  const std::shared_ptr<const LuaRuntimePrototype>& p = ci->proto->prototypes[arg_bx(ins)];
  const auto [closure, closure_fn] = L.new_closure(p);
  CHECK_BUDGET();
  std::vector<LuaUpvalueCell*>& closure_cells = closure_fn->upvalue_cells;
  for (uint32_t j = 0; j < p->upvalue_count; ++j) {
    uint32_t pseudo = *pc++;
    uint32_t b = arg_b(pseudo);
    if ((pseudo & 0x3F) == kOpGetUpval) {
      closure_cells.push_back(ci->cells[b]);
    } else {
      closure_cells.push_back(L.open_upvalue_cell(ci->base + b));
    }
  }
  R[A] = LuaValue::function(closure);
  DISPATCH();
}
op_vararg: {
  const uint32_t b = arg_b(ins);
  const uint64_t np = ci->proto->parameter_count;
  const uint64_t v = ci->base - ci->f - 1 - np;
  if (b != 0) {
    for (uint64_t j = 0; j + 2 <= b; ++j) {
      if (j < v) {
        R[A + j] = L.stack[ci->f + 1 + np + j];
      } else {
        R[A + j].set_nil();
      }
    }
  } else {
    if (!L.ensure_stack(ci->base + A + v + 1)) {
      SAVEPC();
      FAIL(L.error("stack overflow"));
    }
    RELOAD();
    for (uint64_t j = 0; j < v; ++j) R[A + j] = L.stack[ci->f + 1 + np + j];
    L.top = ci->base + A + v;
  }
  DISPATCH();
}
op_invalid:
  // The end marker: the instruction before it ran off the end of the code.
  if (pc - 1 == ci->code_end) {
    --pc;
    goto pc_out_of_range;
  }
  // The running copy folds every unused opcode into one; the original says
  // which it was.
  SAVEPC();
  FAIL(L.error(fmt::format("invalid opcode {}", ci->proto->code[CUR()] & 0x3F)));
pc_out_of_range:
  // The instruction that ran off the end is the last one fetched.
  ci->saved_pc = pc;
  FAIL(L.error("pc out of range"));
#undef CUR
#undef LIKELY
#undef UNLIKELY
#undef A
#undef SAVEPC
#undef RELOAD
#undef RK
#undef KST
#undef FAIL
#undef TRY_VALUE
#undef DISPATCH
#undef FETCH_AND_JUMP
#undef TAKE_JUMP
#undef BRANCH
#undef SBX64
#undef CALL_ARGUMENTS
#undef SKIP
#undef JUMP
#undef RETURN_TO_CALLER
#undef ARITH
}

#pragma GCC diagnostic pop
#undef LOOP_OPTIMIZE
#undef LOOP_REGISTER

}  // namespace

LuaResult<uint64_t> lua_execute(LuaState& L, void* host, const size_t frame_index) {
  // On an error the records of the calls entered in the loop stay above
  // frame_index, for the traceback; the caller cuts the list back.
  return execute_loop(L, host, &L.frames[frame_index]);
}

}  // namespace tarvo2::core::challenge::lua
