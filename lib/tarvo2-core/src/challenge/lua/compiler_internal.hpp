#pragma once

// Shared between the compiler's code generator, expression parser and
// statement parser. Not for use outside the compiler.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lexer.hpp"
#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

namespace tarvo2::core::challenge::lua::compiler {

using CompileResult = base::Result<void, LuaCompileError>;
template <typename T>
using Compiled = base::Result<T, LuaCompileError>;

using enum formats::lua_chunk::LuaOp;

inline constexpr int kNoReg = 255;
inline constexpr int kNoJump = -1;
inline constexpr int kMaxSbx = 131071;
inline constexpr int kMaxRegisters = 250;  // a function may use 249
inline constexpr int kMaxIndexRk = 255;
inline constexpr int kRkConstant = 256;
inline constexpr std::uint32_t kMaxDepth = 200;
inline constexpr int kMaxLocals = 200;
inline constexpr int kMaxUpvalues = 60;
inline constexpr int kFieldsPerFlush = 50;
inline constexpr int kMaxBx = (1 << 18) - 1;
inline constexpr int kMultipleReturns = -1;

inline constexpr std::uint8_t kVarargHasArg = 1;
inline constexpr std::uint8_t kVarargIsVararg = 2;
inline constexpr std::uint8_t kVarargNeedsArg = 4;

constexpr std::uint32_t make_abc(std::uint32_t op, int a, int b, int c) {
  return op | ((static_cast<std::uint32_t>(a) & 0xFFu) << 6) | ((static_cast<std::uint32_t>(c) & 0x1FFu) << 14) |
         ((static_cast<std::uint32_t>(b) & 0x1FFu) << 23);
}
constexpr std::uint32_t make_abx(std::uint32_t op, int a, int bx) {
  return op | ((static_cast<std::uint32_t>(a) & 0xFFu) << 6) | ((static_cast<std::uint32_t>(bx) & 0x3FFFFu) << 14);
}
constexpr std::uint32_t make_asbx(std::uint32_t op, int a, int sbx) { return make_abx(op, a, sbx + kMaxSbx); }
constexpr int arg_a(std::uint32_t i) { return static_cast<int>((i >> 6) & 0xFFu); }
constexpr int arg_b(std::uint32_t i) { return static_cast<int>(i >> 23); }
constexpr int arg_c(std::uint32_t i) { return static_cast<int>((i >> 14) & 0x1FFu); }
constexpr int arg_sbx(std::uint32_t i) { return static_cast<int>(i >> 14) - kMaxSbx; }
constexpr std::uint32_t opcode(std::uint32_t i) { return i & 0x3Fu; }
inline void set_a(std::uint32_t& i, int a) { i = (i & ~(0xFFu << 6)) | ((static_cast<std::uint32_t>(a) & 0xFFu) << 6); }
inline void set_b(std::uint32_t& i, int b) { i = (i & ~(0x1FFu << 23)) | ((static_cast<std::uint32_t>(b) & 0x1FFu) << 23); }
inline void set_c(std::uint32_t& i, int c) { i = (i & ~(0x1FFu << 14)) | ((static_cast<std::uint32_t>(c) & 0x1FFu) << 14); }
inline void set_sbx(std::uint32_t& i, int sbx) {
  i = (i & 0x3FFFu) | ((static_cast<std::uint32_t>(sbx + kMaxSbx) & 0x3FFFFu) << 14);
}
inline void set_opcode(std::uint32_t& i, std::uint32_t op) { i = (i & ~0x3Fu) | op; }

enum class LuaExprKind : std::uint8_t {
  NoValue = 0, NilConst, TrueConst, FalseConst, KConst, NumConst, LocalVar, UpvalueVar, GlobalVar,
  IndexedVar, CondJump, Relocatable, InRegister, OpenCall, OpenVararg,
};

struct LuaExprDesc {
  LuaExprKind kind = LuaExprKind::NoValue;
  int info = 0;
  int aux = 0;
  float number = 0.0f;
  int true_list = kNoJump;
  int false_list = kNoJump;

  static LuaExprDesc of(LuaExprKind k, int i = 0) {
    LuaExprDesc e;
    e.kind = k;
    e.info = i;
    return e;
  }
  static LuaExprDesc numeral(float n) {
    LuaExprDesc e = of(LuaExprKind::NumConst);
    e.number = n;
    return e;
  }
  bool has_jumps() const { return true_list != false_list; }
  bool is_numeral() const { return kind == LuaExprKind::NumConst && true_list == kNoJump && false_list == kNoJump; }
  bool is_open() const { return kind == LuaExprKind::OpenCall || kind == LuaExprKind::OpenVararg; }
};

struct LuaBlockScope {
  int active_at_entry = 0;
  int break_list = kNoJump;
  bool has_captured_local = false;
  bool breakable = false;
};

struct LuaUpvalueDesc {
  LuaExprKind kind = LuaExprKind::LocalVar;  // LocalVar or UpvalueVar of the enclosing function
  int index = 0;
};

struct LuaFunctionState {
  formats::lua_chunk::LuaPrototype proto;
  std::vector<LuaBlockScope> blocks;
  std::vector<LuaUpvalueDesc> upvalue_descs;
  std::vector<int> active_vars;  // local number -> index into proto.local_variables
  std::unordered_map<std::string, int> constant_index;
  int free_reg = 0;
  int active_count = 0;
  int last_target = -1;
  int pending_jumps = kNoJump;
  // For each pc, a jump known to lie on the list that starts there, at or
  // before its end: appending to a long list (and/or chains, elseif escapes)
  // then starts from the last known end instead of walking the whole list.
  std::vector<int> jump_tail;

  int pc() const { return static_cast<int>(proto.code.size()); }
  std::uint32_t& code_at(int pc) { return proto.code[static_cast<std::size_t>(pc)]; }
  formats::lua_chunk::LuaLocalVariable& local_var(int n) {
    return proto.local_variables[static_cast<std::size_t>(active_vars[static_cast<std::size_t>(n)])];
  }
};

enum class BinaryOp : int {
  Add = 0, Sub, Mul, Div, Mod, Pow, Concat, Ne, Eq, Lt, Le, Gt, Ge, And, Or, None,
};
enum class UnaryOp : int { Minus, Not, Length, None };

struct LuaCompileState {
  explicit LuaCompileState(std::string_view text) : lexer(text) {}

  LuaLexer lexer;
  std::string chunk_name;
  std::vector<std::unique_ptr<LuaFunctionState>> functions;  // innermost last
  std::uint32_t depth = 0;

  LuaFunctionState& fs() { return *functions.back(); }
  const LuaToken& token() const { return lexer.current; }
};

// Errors ("[string]:{line}: {message}", syntax errors add the near part).
LuaCompileError raise_limit_error(const LuaCompileState& cs, std::string_view message);
LuaCompileError raise_syntax_error(const LuaCompileState& cs, std::string_view message);

// Code generator.
void open_function(LuaCompileState& cs, int line_defined);
Compiled<formats::lua_chunk::LuaPrototype> close_function(LuaCompileState& cs);
CompileResult push_closure(LuaCompileState& cs, formats::lua_chunk::LuaPrototype child,
                           const std::vector<LuaUpvalueDesc>& descs, LuaExprDesc& e);
Compiled<int> emit_instruction(LuaCompileState& cs, std::uint32_t instruction);
Compiled<int> emit_abc(LuaCompileState& cs, std::uint32_t op, int a, int b, int c);
Compiled<int> emit_abx(LuaCompileState& cs, std::uint32_t op, int a, int bx);
Compiled<int> emit_jump(LuaCompileState& cs);
CompileResult emit_return(LuaCompileState& cs, int first, int count);
CompileResult concat_jumps(LuaCompileState& cs, int& l1, int l2);
CompileResult patch_list(LuaCompileState& cs, int list, int target);
CompileResult patch_to_here(LuaCompileState& cs, int list);
int get_label(LuaCompileState& cs);
void fix_line(LuaCompileState& cs, std::uint32_t line);
CompileResult check_stack(LuaCompileState& cs, int n);
CompileResult reserve_registers(LuaCompileState& cs, int n);
void free_expression(LuaCompileState& cs, const LuaExprDesc& e);
CompileResult discharge_vars(LuaCompileState& cs, LuaExprDesc& e);
CompileResult exp_to_next_reg(LuaCompileState& cs, LuaExprDesc& e);
Compiled<int> exp_to_any_reg(LuaCompileState& cs, LuaExprDesc& e);
CompileResult exp_to_val(LuaCompileState& cs, LuaExprDesc& e);
Compiled<int> exp_to_rk(LuaCompileState& cs, LuaExprDesc& e);
CompileResult store_var(LuaCompileState& cs, const LuaExprDesc& var, LuaExprDesc& ex);
CompileResult emit_self(LuaCompileState& cs, LuaExprDesc& e, LuaExprDesc& key);
CompileResult set_returns(LuaCompileState& cs, LuaExprDesc& e, int n);
void set_one_ret(LuaCompileState& cs, LuaExprDesc& e);
CompileResult go_if_true(LuaCompileState& cs, LuaExprDesc& e);
CompileResult go_if_false(LuaCompileState& cs, LuaExprDesc& e);
CompileResult emit_prefix(LuaCompileState& cs, UnaryOp op, LuaExprDesc& e);
CompileResult emit_infix(LuaCompileState& cs, BinaryOp op, LuaExprDesc& v);
CompileResult emit_postfix(LuaCompileState& cs, BinaryOp op, LuaExprDesc& e1, LuaExprDesc& e2);
CompileResult indexed(LuaCompileState& cs, LuaExprDesc& t, LuaExprDesc& k);
CompileResult emit_nil(LuaCompileState& cs, int from, int n);
CompileResult set_list(LuaCompileState& cs, int base, int n, int to_store);
Compiled<int> string_constant(LuaCompileState& cs, std::string_view bytes);
Compiled<int> number_constant(LuaCompileState& cs, float value);
int float_byte(std::uint32_t x);

// Token helpers (expression parser).
CompileResult next_token(LuaCompileState& cs);
Compiled<bool> test_next(LuaCompileState& cs, const LuaToken& t);
CompileResult check_token(LuaCompileState& cs, const LuaToken& t);
CompileResult check_next(LuaCompileState& cs, const LuaToken& t);
CompileResult check_match(LuaCompileState& cs, const LuaToken& what, const LuaToken& who, std::uint32_t line);
CompileResult enter_level(LuaCompileState& cs);
void leave_level(LuaCompileState& cs);
inline LuaToken tok(LuaTokenKind k) { return LuaToken::of(k); }
inline LuaToken tok(char c) { return LuaToken::character(static_cast<std::uint8_t>(c)); }

// Expression parser.
Compiled<BinaryOp> lua_compile_subexpression(LuaCompileState& cs, LuaExprDesc& v, int limit);
CompileResult lua_compile_expression(LuaCompileState& cs, LuaExprDesc& v);
CompileResult lua_compile_primary_expression(LuaCompileState& cs, LuaExprDesc& v);
Compiled<int> parse_expression_list(LuaCompileState& cs, LuaExprDesc& v);
CompileResult parse_table_constructor(LuaCompileState& cs, LuaExprDesc& t);
CompileResult parse_field(LuaCompileState& cs, LuaExprDesc& v);

// Statement parser pieces the expression parser calls.
CompileResult resolve_variable(LuaCompileState& cs, std::string_view name, LuaExprDesc& var);
CompileResult lua_compile_function_body(LuaCompileState& cs, LuaExprDesc& e, bool needs_self,
                                        std::uint32_t line);

}  // namespace tarvo2::core::challenge::lua::compiler
