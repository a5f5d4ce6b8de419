// Statements, blocks, local scopes, name resolution, function bodies and the
// compile entry.

#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"

#include "lib/tarvo2-core/src/challenge/lua/compiler_internal.hpp"

namespace tarvo2::core::challenge::lua {
namespace compiler {
namespace {

using base::Err;
using base::Ok;
using K = LuaExprKind;
using T = LuaTokenKind;

bool block_follows(const LuaToken& t) {
  return t.is(T::Else) || t.is(T::ElseIf) || t.is(T::End) || t.is(T::Until) || t.is(T::Eos);
}

CompileResult statement_list(LuaCompileState& cs);

Compiled<std::string> check_name(LuaCompileState& cs) {
  if (!cs.token().is(T::Name)) return Err(raise_syntax_error(cs, "<name> expected"));
  std::string name = cs.token().bytes;
  TARVO2_TRY(next_token(cs));
  return name;
}

CompileResult new_local(LuaCompileState& cs, std::string name, int n) {
  LuaFunctionState& fs = cs.fs();
  if (fs.active_count + n >= kMaxLocals) return Err(raise_syntax_error(cs, "too many local variables"));
  fs.proto.local_variables.push_back(formats::lua_chunk::LuaLocalVariable{std::move(name), 0, 0});
  const auto slot = static_cast<std::size_t>(fs.active_count + n);
  if (fs.active_vars.size() <= slot) fs.active_vars.resize(slot + 1);
  fs.active_vars[slot] = static_cast<int>(fs.proto.local_variables.size()) - 1;
  return Ok{};
}

// Consumes a name and declares it as local `n` (not yet visible).
CompileResult declare_name(LuaCompileState& cs, int n) {
  std::string name = TARVO2_TRY(check_name(cs));
  return new_local(cs, std::move(name), n);
}

void activate_locals(LuaCompileState& cs, int n) {
  LuaFunctionState& fs = cs.fs();
  fs.active_count += n;
  for (int i = n; i > 0; --i) fs.local_var(fs.active_count - i).start = fs.pc();
}

void remove_locals(LuaCompileState& cs, int to_level) {
  LuaFunctionState& fs = cs.fs();
  while (fs.active_count > to_level) {
    fs.active_count -= 1;
    fs.local_var(fs.active_count).end = fs.pc();
  }
}

void enter_block(LuaCompileState& cs, bool breakable) {
  LuaBlockScope block;
  block.active_at_entry = cs.fs().active_count;
  block.breakable = breakable;
  cs.fs().blocks.push_back(block);
}

CompileResult leave_block(LuaCompileState& cs) {
  LuaFunctionState& fs = cs.fs();
  const LuaBlockScope block = fs.blocks.back();
  fs.blocks.pop_back();
  remove_locals(cs, block.active_at_entry);
  if (block.has_captured_local) TARVO2_TRY(emit_abc(cs, kOpClose, block.active_at_entry, 0, 0));
  fs.free_reg = fs.active_count;
  return patch_to_here(cs, block.break_list);
}

CompileResult block(LuaCompileState& cs) {
  enter_block(cs, false);
  TARVO2_TRY(statement_list(cs));
  return leave_block(cs);
}

CompileResult adjust_assign(LuaCompileState& cs, int nvars, int nexps, LuaExprDesc& e) {
  int extra = nvars - nexps;
  if (e.is_open()) {
    extra += 1;
    if (extra < 0) extra = 0;
    TARVO2_TRY(set_returns(cs, e, extra));
    if (extra > 1) TARVO2_TRY(reserve_registers(cs, extra - 1));
  } else {
    if (e.kind != K::NoValue) TARVO2_TRY(exp_to_next_reg(cs, e));
    if (extra > 0) {
      const int reg = cs.fs().free_reg;
      TARVO2_TRY(reserve_registers(cs, extra));
      TARVO2_TRY(emit_nil(cs, reg, extra));
    }
  }
  return Ok{};
}

// Parses a condition; the result is the list of jumps taken when it is false.
Compiled<int> condition(LuaCompileState& cs) {
  LuaExprDesc v;
  TARVO2_TRY(lua_compile_expression(cs, v));
  if (v.kind == K::NilConst) v.kind = K::FalseConst;
  TARVO2_TRY(go_if_true(cs, v));
  return v.false_list;
}

CompileResult break_statement(LuaCompileState& cs) {
  LuaFunctionState& fs = cs.fs();
  bool captured = false;
  auto it = fs.blocks.rbegin();
  for (; it != fs.blocks.rend() && !it->breakable; ++it) captured = captured || it->has_captured_local;
  if (it == fs.blocks.rend()) return Err(raise_syntax_error(cs, "no loop to break"));
  const std::size_t loop = static_cast<std::size_t>(fs.blocks.rend() - it) - 1;
  if (captured) TARVO2_TRY(emit_abc(cs, kOpClose, fs.blocks[loop].active_at_entry, 0, 0));
  const int j = TARVO2_TRY(emit_jump(cs));
  return concat_jumps(cs, cs.fs().blocks[loop].break_list, j);
}

Compiled<int> test_then_block(LuaCompileState& cs) {
  TARVO2_TRY(next_token(cs));  // 'if' or 'elseif'
  const int exit = TARVO2_TRY(condition(cs));
  TARVO2_TRY(check_next(cs, tok(T::Then)));
  TARVO2_TRY(block(cs));
  return exit;
}

CompileResult if_statement(LuaCompileState& cs, std::uint32_t line) {
  int escape = kNoJump;
  int flist = TARVO2_TRY(test_then_block(cs));
  while (cs.token().is(T::ElseIf)) {
    const int j = TARVO2_TRY(emit_jump(cs));
    TARVO2_TRY(concat_jumps(cs, escape, j));
    TARVO2_TRY(patch_to_here(cs, flist));
    flist = TARVO2_TRY(test_then_block(cs));
  }
  if (cs.token().is(T::Else)) {
    const int j = TARVO2_TRY(emit_jump(cs));
    TARVO2_TRY(concat_jumps(cs, escape, j));
    TARVO2_TRY(patch_to_here(cs, flist));
    TARVO2_TRY(next_token(cs));
    TARVO2_TRY(block(cs));
  } else {
    TARVO2_TRY(concat_jumps(cs, escape, flist));
  }
  TARVO2_TRY(patch_to_here(cs, escape));
  return check_match(cs, tok(T::End), tok(T::If), line);
}

CompileResult while_statement(LuaCompileState& cs, std::uint32_t line) {
  TARVO2_TRY(next_token(cs));
  const int start = get_label(cs);
  const int exit = TARVO2_TRY(condition(cs));
  enter_block(cs, true);
  TARVO2_TRY(check_next(cs, tok(T::Do)));
  TARVO2_TRY(block(cs));
  const int back = TARVO2_TRY(emit_jump(cs));
  TARVO2_TRY(patch_list(cs, back, start));
  TARVO2_TRY(check_match(cs, tok(T::End), tok(T::While), line));
  TARVO2_TRY(leave_block(cs));
  return patch_to_here(cs, exit);
}

CompileResult repeat_statement(LuaCompileState& cs, std::uint32_t line) {
  const int start = get_label(cs);
  enter_block(cs, true);   // the loop, for break
  enter_block(cs, false);  // the body's scope, which the condition still sees
  TARVO2_TRY(next_token(cs));
  TARVO2_TRY(statement_list(cs));
  TARVO2_TRY(check_match(cs, tok(T::Until), tok(T::Repeat), line));
  const int exit = TARVO2_TRY(condition(cs));
  if (!cs.fs().blocks.back().has_captured_local) {
    TARVO2_TRY(leave_block(cs));
    TARVO2_TRY(patch_list(cs, exit, start));
  } else {
    // Captured locals must be closed on every way out and before each new
    // round: leave through a break when the condition holds.
    TARVO2_TRY(break_statement(cs));
    TARVO2_TRY(patch_to_here(cs, exit));
    TARVO2_TRY(leave_block(cs));
    const int back = TARVO2_TRY(emit_jump(cs));
    TARVO2_TRY(patch_list(cs, back, start));
  }
  return leave_block(cs);
}

CompileResult for_body(LuaCompileState& cs, int base, std::uint32_t line, int count, bool numeric) {
  activate_locals(cs, 3);
  TARVO2_TRY(check_next(cs, tok(T::Do)));
  const int prep = numeric ? TARVO2_TRY(emit_instruction(cs, make_asbx(kOpForPrep, base, kNoJump)))
                           : TARVO2_TRY(emit_jump(cs));
  enter_block(cs, false);
  activate_locals(cs, count);
  TARVO2_TRY(reserve_registers(cs, count));
  TARVO2_TRY(block(cs));
  TARVO2_TRY(leave_block(cs));
  TARVO2_TRY(patch_to_here(cs, prep));
  const int end = numeric ? TARVO2_TRY(emit_instruction(cs, make_asbx(kOpForLoop, base, kNoJump)))
                          : TARVO2_TRY(emit_abc(cs, kOpTForLoop, base, 0, count));
  fix_line(cs, line);
  const int back = numeric ? end : TARVO2_TRY(emit_jump(cs));
  return patch_list(cs, back, prep + 1);
}

CompileResult expression_to_next_reg(LuaCompileState& cs) {
  LuaExprDesc e;
  TARVO2_TRY(lua_compile_expression(cs, e));
  return exp_to_next_reg(cs, e);
}

CompileResult numeric_for(LuaCompileState& cs, std::string name, std::uint32_t line) {
  const int base = cs.fs().free_reg;
  TARVO2_TRY(new_local(cs, "(for index)", 0));
  TARVO2_TRY(new_local(cs, "(for limit)", 1));
  TARVO2_TRY(new_local(cs, "(for step)", 2));
  TARVO2_TRY(new_local(cs, std::move(name), 3));
  TARVO2_TRY(check_next(cs, tok('=')));
  TARVO2_TRY(expression_to_next_reg(cs));
  TARVO2_TRY(check_next(cs, tok(',')));
  TARVO2_TRY(expression_to_next_reg(cs));
  if (TARVO2_TRY(test_next(cs, tok(',')))) {
    TARVO2_TRY(expression_to_next_reg(cs));
  } else {
    const int k = TARVO2_TRY(number_constant(cs, 1.0f));
    TARVO2_TRY(emit_abx(cs, kOpLoadK, cs.fs().free_reg, k));
    TARVO2_TRY(reserve_registers(cs, 1));
  }
  return for_body(cs, base, line, 1, true);
}

CompileResult generic_for(LuaCompileState& cs, std::string name) {
  const int base = cs.fs().free_reg;
  int count = 0;
  TARVO2_TRY(new_local(cs, "(for generator)", count++));
  TARVO2_TRY(new_local(cs, "(for state)", count++));
  TARVO2_TRY(new_local(cs, "(for control)", count++));
  TARVO2_TRY(new_local(cs, std::move(name), count++));
  while (TARVO2_TRY(test_next(cs, tok(',')))) TARVO2_TRY(declare_name(cs, count++));
  TARVO2_TRY(check_next(cs, tok(T::In)));
  const std::uint32_t line = cs.lexer.line;
  LuaExprDesc e;
  const int n = TARVO2_TRY(parse_expression_list(cs, e));
  TARVO2_TRY(adjust_assign(cs, 3, n, e));
  TARVO2_TRY(check_stack(cs, 3));  // room to call the generator
  return for_body(cs, base, line, count - 3, false);
}

CompileResult for_statement(LuaCompileState& cs, std::uint32_t line) {
  enter_block(cs, true);
  TARVO2_TRY(next_token(cs));
  std::string name = TARVO2_TRY(check_name(cs));
  if (cs.token().is_char('=')) {
    TARVO2_TRY(numeric_for(cs, std::move(name), line));
  } else if (cs.token().is_char(',') || cs.token().is(T::In)) {
    TARVO2_TRY(generic_for(cs, std::move(name)));
  } else {
    return Err(raise_syntax_error(cs, "'=' or 'in' expected"));
  }
  TARVO2_TRY(check_match(cs, tok(T::End), tok(T::For), line));
  return leave_block(cs);
}

CompileResult function_statement(LuaCompileState& cs, std::uint32_t line) {
  TARVO2_TRY(next_token(cs));
  LuaExprDesc v;
  const std::string name = TARVO2_TRY(check_name(cs));
  TARVO2_TRY(resolve_variable(cs, name, v));
  bool needs_self = false;
  while (cs.token().is_char('.')) TARVO2_TRY(parse_field(cs, v));
  if (cs.token().is_char(':')) {
    needs_self = true;
    TARVO2_TRY(parse_field(cs, v));
  }
  LuaExprDesc body;
  TARVO2_TRY(lua_compile_function_body(cs, body, needs_self, line));
  TARVO2_TRY(store_var(cs, v, body));
  fix_line(cs, line);
  return Ok{};
}

CompileResult local_function(LuaCompileState& cs) {
  TARVO2_TRY(declare_name(cs, 0));
  const LuaExprDesc v = LuaExprDesc::of(K::LocalVar, cs.fs().free_reg);
  TARVO2_TRY(reserve_registers(cs, 1));
  activate_locals(cs, 1);  // visible in its own body, for recursion
  LuaExprDesc body;
  TARVO2_TRY(lua_compile_function_body(cs, body, false, cs.lexer.line));
  TARVO2_TRY(store_var(cs, v, body));
  // Debug information: the local's value only exists after the CLOSURE.
  cs.fs().local_var(cs.fs().active_count - 1).start = cs.fs().pc();
  return Ok{};
}

CompileResult local_statement(LuaCompileState& cs) {
  int count = 0;
  do {
    TARVO2_TRY(declare_name(cs, count++));
  } while (TARVO2_TRY(test_next(cs, tok(','))));
  LuaExprDesc e;
  int n = 0;
  if (TARVO2_TRY(test_next(cs, tok('=')))) {
    n = TARVO2_TRY(parse_expression_list(cs, e));
  } else {
    e = LuaExprDesc::of(K::NoValue);
  }
  TARVO2_TRY(adjust_assign(cs, count, n, e));
  activate_locals(cs, count);
  return Ok{};
}

CompileResult return_statement(LuaCompileState& cs) {
  TARVO2_TRY(next_token(cs));
  if (block_follows(cs.token()) || cs.token().is_char(';')) return emit_return(cs, 0, 0);
  LuaExprDesc e;
  const int n = TARVO2_TRY(parse_expression_list(cs, e));
  LuaFunctionState& fs = cs.fs();
  if (e.is_open()) {
    TARVO2_TRY(set_returns(cs, e, kMultipleReturns));
    if (e.kind == K::OpenCall && n == 1) set_opcode(fs.code_at(e.info), kOpTailCall);
    return emit_return(cs, fs.active_count, kMultipleReturns);
  }
  if (n == 1) return emit_return(cs, TARVO2_TRY(exp_to_any_reg(cs, e)), 1);
  TARVO2_TRY(exp_to_next_reg(cs, e));
  return emit_return(cs, fs.active_count, n);
}

bool is_variable(const LuaExprDesc& v) {
  return v.kind == K::LocalVar || v.kind == K::UpvalueVar || v.kind == K::GlobalVar || v.kind == K::IndexedVar;
}

// A later local target may be the table or key register of an earlier
// indexed target: those stores must use the local's value from before the
// assignment, so it is copied to a fresh register.
CompileResult check_conflict(LuaCompileState& cs, std::vector<LuaExprDesc>& targets, const LuaExprDesc& local) {
  LuaFunctionState& fs = cs.fs();
  const int extra = fs.free_reg;
  bool conflict = false;
  for (LuaExprDesc& t : targets) {
    if (t.kind != K::IndexedVar) continue;
    if (t.info == local.info) {
      conflict = true;
      t.info = extra;
    }
    if (t.aux == local.info) {
      conflict = true;
      t.aux = extra;
    }
  }
  if (conflict) {
    TARVO2_TRY(emit_abc(cs, kOpMove, extra, local.info, 0));
    TARVO2_TRY(reserve_registers(cs, 1));
  }
  return Ok{};
}

// Multiple assignment. The targets are gathered left to right, the values
// evaluated left to right, and the stores done right to left. Each target
// beyond the first counts against the syntax-level limit, which bounds the
// list; the values are still parsed at the statement's own level.
CompileResult assignment(LuaCompileState& cs, LuaExprDesc first) {
  std::vector<LuaExprDesc> targets{first};
  if (!is_variable(targets.back())) return Err(raise_syntax_error(cs, "syntax error"));
  while (TARVO2_TRY(test_next(cs, tok(',')))) {
    if (cs.depth + targets.size() > kMaxDepth) return Err(raise_limit_error(cs, "chunk has too many syntax levels"));
    LuaExprDesc next;
    TARVO2_TRY(lua_compile_primary_expression(cs, next));
    if (next.kind == K::LocalVar) TARVO2_TRY(check_conflict(cs, targets, next));
    targets.push_back(next);
    if (!is_variable(targets.back())) return Err(raise_syntax_error(cs, "syntax error"));
  }
  const int count = static_cast<int>(targets.size());
  TARVO2_TRY(check_next(cs, tok('=')));
  LuaExprDesc e;
  const int n = TARVO2_TRY(parse_expression_list(cs, e));
  std::size_t pending = targets.size();
  if (n == count) {
    set_one_ret(cs, e);
    TARVO2_TRY(store_var(cs, targets.back(), e));
    pending -= 1;
  } else {
    TARVO2_TRY(adjust_assign(cs, count, n, e));
    if (n > count) cs.fs().free_reg -= n - count;  // extra values are dropped
  }
  while (pending > 0) {
    pending -= 1;
    LuaExprDesc value = LuaExprDesc::of(K::InRegister, cs.fs().free_reg - 1);
    TARVO2_TRY(store_var(cs, targets[pending], value));
  }
  return Ok{};
}

CompileResult expression_statement(LuaCompileState& cs) {
  LuaExprDesc v;
  TARVO2_TRY(lua_compile_primary_expression(cs, v));
  if (v.kind == K::OpenCall) {
    set_c(cs.fs().code_at(v.info), 1);  // a call statement keeps no results
    return Ok{};
  }
  return assignment(cs, v);
}

// Answers whether the statement must be the last of its block.
Compiled<bool> statement(LuaCompileState& cs) {
  const std::uint32_t line = cs.lexer.line;
  switch (cs.token().kind) {
    case T::If:
      TARVO2_TRY(if_statement(cs, line));
      return false;
    case T::While:
      TARVO2_TRY(while_statement(cs, line));
      return false;
    case T::Do:
      TARVO2_TRY(next_token(cs));
      TARVO2_TRY(block(cs));
      TARVO2_TRY(check_match(cs, tok(T::End), tok(T::Do), line));
      return false;
    case T::For:
      TARVO2_TRY(for_statement(cs, line));
      return false;
    case T::Repeat:
      TARVO2_TRY(repeat_statement(cs, line));
      return false;
    case T::Function:
      TARVO2_TRY(function_statement(cs, line));
      return false;
    case T::Local:
      TARVO2_TRY(next_token(cs));
      if (TARVO2_TRY(test_next(cs, tok(T::Function)))) {
        TARVO2_TRY(local_function(cs));
      } else {
        TARVO2_TRY(local_statement(cs));
      }
      return false;
    case T::Return:
      TARVO2_TRY(return_statement(cs));
      return true;
    case T::Break:
      TARVO2_TRY(next_token(cs));
      TARVO2_TRY(break_statement(cs));
      return true;
    default:
      TARVO2_TRY(expression_statement(cs));
      return false;
  }
}

CompileResult statement_list(LuaCompileState& cs) {
  TARVO2_TRY(enter_level(cs));
  bool last = false;
  while (!last && !block_follows(cs.token())) {
    last = TARVO2_TRY(statement(cs));
    TARVO2_TRY(test_next(cs, tok(';')));
    cs.fs().free_reg = cs.fs().active_count;
  }
  leave_level(cs);
  return Ok{};
}

// Resolves `name` in the function state at `level` (an index into the
// function stack); `base` is false when an inner function refers to it.
CompileResult resolve_at(LuaCompileState& cs, int level, std::string_view name, LuaExprDesc& var, bool base) {
  if (level < 0) {
    var = LuaExprDesc::of(K::GlobalVar, kNoReg);
    return Ok{};
  }
  LuaFunctionState& fs = *cs.functions[static_cast<std::size_t>(level)];
  for (int r = fs.active_count - 1; r >= 0; --r) {
    if (fs.local_var(r).name != name) continue;
    var = LuaExprDesc::of(K::LocalVar, r);
    if (!base) {
      // The innermost block that holds register r must close it on exit.
      for (auto it = fs.blocks.rbegin(); it != fs.blocks.rend(); ++it) {
        if (it->active_at_entry <= r) {
          it->has_captured_local = true;
          break;
        }
      }
    }
    return Ok{};
  }
  TARVO2_TRY(resolve_at(cs, level - 1, name, var, false));
  if (var.kind == K::GlobalVar) return Ok{};
  for (std::size_t i = 0; i < fs.upvalue_descs.size(); ++i) {
    if (fs.upvalue_descs[i].kind == var.kind && fs.upvalue_descs[i].index == var.info) {
      var = LuaExprDesc::of(K::UpvalueVar, static_cast<int>(i));
      return Ok{};
    }
  }
  if (fs.upvalue_descs.size() >= static_cast<std::size_t>(kMaxUpvalues))
    return Err(raise_limit_error(cs, "too many upvalues"));
  fs.proto.upvalue_names.emplace_back(name);
  fs.upvalue_descs.push_back(LuaUpvalueDesc{var.kind, var.info});
  fs.proto.upvalue_count = static_cast<std::uint8_t>(fs.upvalue_descs.size());
  var = LuaExprDesc::of(K::UpvalueVar, static_cast<int>(fs.upvalue_descs.size()) - 1);
  return Ok{};
}

}  // namespace

CompileResult resolve_variable(LuaCompileState& cs, std::string_view name, LuaExprDesc& var) {
  TARVO2_TRY(resolve_at(cs, static_cast<int>(cs.functions.size()) - 1, name, var, true));
  if (var.kind == K::GlobalVar) var.info = TARVO2_TRY(string_constant(cs, name));
  return Ok{};
}

CompileResult lua_compile_function_body(LuaCompileState& cs, LuaExprDesc& e, bool needs_self,
                                        std::uint32_t line) {
  open_function(cs, static_cast<int>(line));
  TARVO2_TRY(check_next(cs, tok('(')));
  LuaFunctionState& fs = cs.fs();
  if (needs_self) {
    TARVO2_TRY(new_local(cs, "self", 0));
    activate_locals(cs, 1);
  }
  fs.proto.vararg_flags = 0;
  int params = 0;
  if (!cs.token().is_char(')')) {
    do {
      if (cs.token().is(T::Name)) {
        TARVO2_TRY(declare_name(cs, params++));
      } else if (cs.token().is(T::Dots)) {
        TARVO2_TRY(next_token(cs));
        TARVO2_TRY(new_local(cs, "arg", params++));
        fs.proto.vararg_flags = kVarargHasArg | kVarargIsVararg | kVarargNeedsArg;
      } else {
        return Err(raise_syntax_error(cs, "<name> or '...' expected"));
      }
    } while (fs.proto.vararg_flags == 0 && TARVO2_TRY(test_next(cs, tok(','))));
  }
  activate_locals(cs, params);
  fs.proto.parameter_count = static_cast<std::uint8_t>(fs.active_count - (fs.proto.vararg_flags & kVarargHasArg));
  TARVO2_TRY(reserve_registers(cs, fs.active_count));
  TARVO2_TRY(check_next(cs, tok(')')));
  TARVO2_TRY(statement_list(cs));
  fs.proto.last_line_defined = static_cast<std::int32_t>(cs.lexer.line);
  TARVO2_TRY(check_match(cs, tok(T::End), tok(T::Function), line));
  const std::vector<LuaUpvalueDesc> descs = fs.upvalue_descs;
  formats::lua_chunk::LuaPrototype child = TARVO2_TRY(close_function(cs));
  return push_closure(cs, std::move(child), descs, e);
}

}  // namespace compiler

base::Result<formats::lua_chunk::LuaPrototype, LuaCompileError> lua_compile_source(std::string_view source,
                                                                        std::string_view chunk_name) {
  using namespace compiler;
  LuaCompileState cs(source);
  cs.chunk_name = std::string(chunk_name);
  open_function(cs, 0);
  cs.fs().proto.vararg_flags = kVarargIsVararg;
  TARVO2_TRY(next_token(cs));
  TARVO2_TRY(statement_list(cs));
  TARVO2_TRY(check_token(cs, tok(T::Eos)));
  return close_function(cs);
}

}  // namespace tarvo2::core::challenge::lua
