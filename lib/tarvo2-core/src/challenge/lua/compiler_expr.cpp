// Expressions: operator priorities, simple and primary expressions, calls
// and table constructors, plus the token helpers both parser halves share.

#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/compiler_internal.hpp"

namespace tarvo2::core::challenge::lua::compiler {
namespace {

using base::Err;
using base::Ok;
using K = LuaExprKind;
using T = LuaTokenKind;

constexpr int kUnaryPriority = 8;

struct Priority {
  int left;
  int right;
};

// Indexed by BinaryOp.
constexpr Priority kPriority[] = {
    {6, 6}, {6, 6}, {7, 7}, {7, 7}, {7, 7},  // + - * / %
    {10, 9},                                 // ^ (right associative)
    {5, 4},                                  // .. (right associative)
    {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},  // ~= == < <= > >=
    {2, 2}, {1, 1},                                  // and or
};

UnaryOp unary_op(const LuaToken& t) {
  if (t.is(T::Not)) return UnaryOp::Not;
  if (t.is_char('-')) return UnaryOp::Minus;
  if (t.is_char('#')) return UnaryOp::Length;
  return UnaryOp::None;
}

BinaryOp binary_op(const LuaToken& t) {
  switch (t.kind) {
    case T::Concat: return BinaryOp::Concat;
    case T::Ne: return BinaryOp::Ne;
    case T::Eq: return BinaryOp::Eq;
    case T::Le: return BinaryOp::Le;
    case T::Ge: return BinaryOp::Ge;
    case T::And: return BinaryOp::And;
    case T::Or: return BinaryOp::Or;
    case T::Char:
      switch (t.ch) {
        case '+': return BinaryOp::Add;
        case '-': return BinaryOp::Sub;
        case '*': return BinaryOp::Mul;
        case '/': return BinaryOp::Div;
        case '%': return BinaryOp::Mod;
        case '^': return BinaryOp::Pow;
        case '<': return BinaryOp::Lt;
        case '>': return BinaryOp::Gt;
        default: return BinaryOp::None;
      }
    default:
      return BinaryOp::None;
  }
}

// A name token as a string constant; consumes it.
CompileResult check_name_constant(LuaCompileState& cs, LuaExprDesc& key) {
  if (!cs.token().is(T::Name)) return Err(raise_syntax_error(cs, "<name> expected"));
  key = LuaExprDesc::of(K::KConst, TARVO2_TRY(string_constant(cs, cs.token().bytes)));
  return next_token(cs);
}

CompileResult parse_index(LuaCompileState& cs, LuaExprDesc& key) {
  TARVO2_TRY(next_token(cs));  // '['
  TARVO2_TRY(lua_compile_expression(cs, key));
  TARVO2_TRY(exp_to_val(cs, key));
  return check_next(cs, tok(']'));
}

CompileResult parse_call_args(LuaCompileState& cs, LuaExprDesc& f) {
  const std::uint32_t line = cs.lexer.line;
  LuaExprDesc args;
  if (cs.token().is_char('(')) {
    if (line != cs.lexer.last_line)
      return Err(raise_syntax_error(cs, "ambiguous syntax (function call x new statement)"));
    TARVO2_TRY(next_token(cs));
    if (cs.token().is_char(')')) {
      args = LuaExprDesc::of(K::NoValue);
    } else {
      TARVO2_TRY(parse_expression_list(cs, args));
      TARVO2_TRY(set_returns(cs, args, kMultipleReturns));
    }
    TARVO2_TRY(check_match(cs, tok(')'), tok('('), line));
  } else if (cs.token().is_char('{')) {
    TARVO2_TRY(parse_table_constructor(cs, args));
  } else if (cs.token().is(T::String)) {
    args = LuaExprDesc::of(K::KConst, TARVO2_TRY(string_constant(cs, cs.token().bytes)));
    TARVO2_TRY(next_token(cs));
  } else {
    return Err(raise_syntax_error(cs, "function arguments expected"));
  }
  const int base = f.info;
  int b;
  if (args.is_open()) {
    b = 0;  // every value up to the top
  } else {
    if (args.kind != K::NoValue) TARVO2_TRY(exp_to_next_reg(cs, args));
    b = cs.fs().free_reg - base;
  }
  f = LuaExprDesc::of(K::OpenCall, TARVO2_TRY(emit_abc(cs, kOpCall, base, b, 2)));
  fix_line(cs, line);
  cs.fs().free_reg = base + 1;  // one result unless changed later
  return Ok{};
}

CompileResult parse_simple_expression(LuaCompileState& cs, LuaExprDesc& v) {
  const LuaToken& t = cs.token();
  switch (t.kind) {
    case T::Number:
      v = LuaExprDesc::numeral(t.number);
      break;
    case T::String:
      v = LuaExprDesc::of(K::KConst, TARVO2_TRY(string_constant(cs, t.bytes)));
      break;
    case T::Nil:
      v = LuaExprDesc::of(K::NilConst);
      break;
    case T::True:
      v = LuaExprDesc::of(K::TrueConst);
      break;
    case T::False:
      v = LuaExprDesc::of(K::FalseConst);
      break;
    case T::Dots: {
      LuaFunctionState& fs = cs.fs();
      if (fs.proto.vararg_flags == 0)
        return Err(raise_syntax_error(cs, "cannot use '...' outside a vararg function"));
      fs.proto.vararg_flags = static_cast<std::uint8_t>(fs.proto.vararg_flags & ~kVarargNeedsArg);
      v = LuaExprDesc::of(K::OpenVararg, TARVO2_TRY(emit_abc(cs, kOpVararg, 0, 1, 0)));
      break;
    }
    case T::Char:
      if (t.ch == '{') return parse_table_constructor(cs, v);
      return lua_compile_primary_expression(cs, v);
    case T::Function:
      TARVO2_TRY(next_token(cs));
      return lua_compile_function_body(cs, v, false, cs.lexer.line);
    default:
      return lua_compile_primary_expression(cs, v);
  }
  return next_token(cs);
}

}  // namespace

CompileResult next_token(LuaCompileState& cs) {
  auto r = lua_lex_next(cs.lexer);
  if (!r.ok()) return Err(LuaCompileError{std::move(r).error()});
  return Ok{};
}

Compiled<bool> test_next(LuaCompileState& cs, const LuaToken& t) {
  if (!(cs.token() == t)) return false;
  TARVO2_TRY(next_token(cs));
  return true;
}

CompileResult check_token(LuaCompileState& cs, const LuaToken& t) {
  if (!(cs.token() == t))
    return Err(raise_syntax_error(cs, fmt::format("'{}' expected", lua_token_message_text(t))));
  return Ok{};
}

CompileResult check_next(LuaCompileState& cs, const LuaToken& t) {
  TARVO2_TRY(check_token(cs, t));
  return next_token(cs);
}

CompileResult check_match(LuaCompileState& cs, const LuaToken& what, const LuaToken& who, std::uint32_t line) {
  if (TARVO2_TRY(test_next(cs, what))) return Ok{};
  if (line == cs.lexer.line) return check_token(cs, what);
  return Err(raise_syntax_error(cs, fmt::format("'{}' expected (to close '{}' at line {})",
                                                lua_token_message_text(what), lua_token_message_text(who),
                                                line)));
}

CompileResult enter_level(LuaCompileState& cs) {
  cs.depth += 1;
  if (cs.depth > kMaxDepth) return Err(raise_limit_error(cs, "chunk has too many syntax levels"));
  return Ok{};
}

void leave_level(LuaCompileState& cs) { cs.depth -= 1; }

Compiled<BinaryOp> lua_compile_subexpression(LuaCompileState& cs, LuaExprDesc& v, int limit) {
  TARVO2_TRY(enter_level(cs));
  const UnaryOp uop = unary_op(cs.token());
  if (uop != UnaryOp::None) {
    TARVO2_TRY(next_token(cs));
    TARVO2_TRY(lua_compile_subexpression(cs, v, kUnaryPriority));
    TARVO2_TRY(emit_prefix(cs, uop, v));
  } else {
    TARVO2_TRY(parse_simple_expression(cs, v));
  }
  BinaryOp op = binary_op(cs.token());
  while (op != BinaryOp::None && kPriority[static_cast<int>(op)].left > limit) {
    TARVO2_TRY(next_token(cs));
    TARVO2_TRY(emit_infix(cs, op, v));
    LuaExprDesc v2;
    const BinaryOp next = TARVO2_TRY(lua_compile_subexpression(cs, v2, kPriority[static_cast<int>(op)].right));
    TARVO2_TRY(emit_postfix(cs, op, v, v2));
    op = next;
  }
  leave_level(cs);
  return op;
}

CompileResult lua_compile_expression(LuaCompileState& cs, LuaExprDesc& v) {
  TARVO2_TRY(lua_compile_subexpression(cs, v, 0));
  return Ok{};
}

CompileResult lua_compile_primary_expression(LuaCompileState& cs, LuaExprDesc& v) {
  if (cs.token().is(T::Name)) {
    const std::string name = cs.token().bytes;
    TARVO2_TRY(next_token(cs));
    TARVO2_TRY(resolve_variable(cs, name, v));
  } else if (cs.token().is_char('(')) {
    const std::uint32_t line = cs.lexer.line;
    TARVO2_TRY(next_token(cs));
    TARVO2_TRY(lua_compile_expression(cs, v));
    TARVO2_TRY(check_match(cs, tok(')'), tok('('), line));
    TARVO2_TRY(discharge_vars(cs, v));  // a value, never a variable or an open call
  } else {
    return Err(raise_syntax_error(cs, "unexpected symbol"));
  }
  for (;;) {
    const LuaToken& t = cs.token();
    if (t.is_char('.')) {
      TARVO2_TRY(parse_field(cs, v));
    } else if (t.is_char('[')) {
      TARVO2_TRY(exp_to_any_reg(cs, v));
      LuaExprDesc key;
      TARVO2_TRY(parse_index(cs, key));
      TARVO2_TRY(indexed(cs, v, key));
    } else if (t.is_char(':')) {
      TARVO2_TRY(next_token(cs));
      LuaExprDesc key;
      TARVO2_TRY(check_name_constant(cs, key));
      TARVO2_TRY(emit_self(cs, v, key));
      TARVO2_TRY(parse_call_args(cs, v));
    } else if (t.is_char('(') || t.is(T::String) || t.is_char('{')) {
      TARVO2_TRY(exp_to_next_reg(cs, v));
      TARVO2_TRY(parse_call_args(cs, v));
    } else {
      return Ok{};
    }
  }
}

CompileResult parse_field(LuaCompileState& cs, LuaExprDesc& v) {
  TARVO2_TRY(exp_to_any_reg(cs, v));
  TARVO2_TRY(next_token(cs));  // '.' or ':'
  LuaExprDesc key;
  TARVO2_TRY(check_name_constant(cs, key));
  return indexed(cs, v, key);
}

Compiled<int> parse_expression_list(LuaCompileState& cs, LuaExprDesc& v) {
  TARVO2_TRY(lua_compile_expression(cs, v));
  int n = 1;
  while (TARVO2_TRY(test_next(cs, tok(',')))) {
    TARVO2_TRY(exp_to_next_reg(cs, v));
    TARVO2_TRY(lua_compile_expression(cs, v));
    n += 1;
  }
  return n;
}

CompileResult parse_table_constructor(LuaCompileState& cs, LuaExprDesc& t) {
  const std::uint32_t line = cs.lexer.line;
  const int pc = TARVO2_TRY(emit_abc(cs, kOpNewTable, 0, 0, 0));
  t = LuaExprDesc::of(K::Relocatable, pc);
  TARVO2_TRY(exp_to_next_reg(cs, t));
  LuaExprDesc pending = LuaExprDesc::of(K::NoValue);
  std::uint32_t array_count = 0;
  std::uint32_t hash_count = 0;
  int to_store = 0;
  TARVO2_TRY(check_next(cs, tok('{')));
  for (;;) {
    if (cs.token().is_char('}')) break;
    if (pending.kind != K::NoValue) {
      TARVO2_TRY(exp_to_next_reg(cs, pending));
      pending = LuaExprDesc::of(K::NoValue);
      if (to_store == kFieldsPerFlush) {
        TARVO2_TRY(set_list(cs, t.info, static_cast<int>(array_count), kFieldsPerFlush));
        to_store = 0;
      }
    }
    bool keyed = cs.token().is_char('[');
    if (cs.token().is(T::Name)) {
      if (cs.lexer.lookahead.is(T::None)) {
        auto ahead = lua_lex_token(cs.lexer);
        if (!ahead.ok()) return Err(LuaCompileError{std::move(ahead).error()});
        cs.lexer.lookahead = std::move(*ahead);
      }
      keyed = cs.lexer.lookahead.is_char('=');
    }
    if (keyed) {
      const int reg = cs.fs().free_reg;
      LuaExprDesc key;
      if (cs.token().is(T::Name)) {
        TARVO2_TRY(check_name_constant(cs, key));
      } else {
        TARVO2_TRY(parse_index(cs, key));
      }
      hash_count += 1;
      TARVO2_TRY(check_next(cs, tok('=')));
      const int rk_key = TARVO2_TRY(exp_to_rk(cs, key));
      LuaExprDesc value;
      TARVO2_TRY(lua_compile_expression(cs, value));
      const int rk_value = TARVO2_TRY(exp_to_rk(cs, value));
      TARVO2_TRY(emit_abc(cs, kOpSetTable, t.info, rk_key, rk_value));
      cs.fs().free_reg = reg;
    } else {
      TARVO2_TRY(lua_compile_expression(cs, pending));
      array_count += 1;
      to_store += 1;
    }
    if (TARVO2_TRY(test_next(cs, tok(',')))) continue;
    if (TARVO2_TRY(test_next(cs, tok(';')))) continue;
    break;
  }
  TARVO2_TRY(check_match(cs, tok('}'), tok('{'), line));
  if (to_store > 0) {
    if (pending.is_open()) {
      TARVO2_TRY(set_returns(cs, pending, kMultipleReturns));
      TARVO2_TRY(set_list(cs, t.info, static_cast<int>(array_count), kMultipleReturns));
      array_count -= 1;  // the open item is not counted in the size hint
    } else {
      if (pending.kind != K::NoValue) TARVO2_TRY(exp_to_next_reg(cs, pending));
      TARVO2_TRY(set_list(cs, t.info, static_cast<int>(array_count), to_store));
    }
  }
  std::uint32_t& newtable = cs.fs().code_at(pc);
  set_b(newtable, float_byte(array_count));
  set_c(newtable, float_byte(hash_count));
  return Ok{};
}

}  // namespace tarvo2::core::challenge::lua::compiler
