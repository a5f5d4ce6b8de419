// Code generation: expression descriptors to registers and instructions,
// jump lists, constants and constant folding.

#include <bit>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/compiler_internal.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"

namespace tarvo2::core::challenge::lua::compiler {
namespace {

using base::Err;
using base::Ok;
using K = LuaExprKind;

bool is_test_mode(std::uint32_t op) {
  return op == kOpEq || op == kOpLt || op == kOpLe || op == kOpTest || op == kOpTestSet || op == kOpTForLoop;
}

int get_jump(LuaFunctionState& fs, int pc) {
  const int offset = arg_sbx(fs.code_at(pc));
  return offset == kNoJump ? kNoJump : pc + 1 + offset;
}

// The last jump of the list starting at `head`. Lists only ever grow at their
// end while they are live, so the remembered jump is still on the list and
// the walk from it is short; it is remembered again for the next append.
int list_tail(LuaFunctionState& fs, int head) {
  int& known = fs.jump_tail[static_cast<std::size_t>(head)];
  int list = known;
  for (int next; (next = get_jump(fs, list)) != kNoJump;) list = next;
  known = list;
  return list;
}

// The instruction that decides whether the jump at `pc` is taken.
std::uint32_t& jump_control(LuaFunctionState& fs, int pc) {
  if (pc >= 1 && is_test_mode(opcode(fs.code_at(pc - 1)))) return fs.code_at(pc - 1);
  return fs.code_at(pc);
}

CompileResult fix_jump(LuaCompileState& cs, int pc, int dest) {
  const int offset = dest - (pc + 1);
  if (std::abs(offset) > kMaxSbx) return Err(raise_syntax_error(cs, "control structure too long"));
  set_sbx(cs.fs().code_at(pc), offset);
  return Ok{};
}

bool patch_test_register(LuaFunctionState& fs, int node, int reg) {
  std::uint32_t& i = jump_control(fs, node);
  if (opcode(i) != kOpTestSet) return false;
  if (reg != kNoReg && reg != arg_b(i)) {
    set_a(i, reg);
  } else {
    i = make_abc(kOpTest, arg_b(i), 0, arg_c(i));
  }
  return true;
}

CompileResult patch_list_aux(LuaCompileState& cs, int list, int value_target, int reg, int default_target) {
  while (list != kNoJump) {
    const int next = get_jump(cs.fs(), list);
    if (patch_test_register(cs.fs(), list, reg)) {
      TARVO2_TRY(fix_jump(cs, list, value_target));
    } else {
      TARVO2_TRY(fix_jump(cs, list, default_target));
    }
    list = next;
  }
  return Ok{};
}

bool need_value(LuaFunctionState& fs, int list) {
  for (; list != kNoJump; list = get_jump(fs, list))
    if (opcode(jump_control(fs, list)) != kOpTestSet) return true;
  return false;
}

void remove_values(LuaFunctionState& fs, int list) {
  for (; list != kNoJump; list = get_jump(fs, list)) patch_test_register(fs, list, kNoReg);
}

void invert_jump(LuaFunctionState& fs, const LuaExprDesc& e) {
  std::uint32_t& i = jump_control(fs, e.info);
  set_a(i, arg_a(i) == 0 ? 1 : 0);
}

void free_register(LuaFunctionState& fs, int reg) {
  if (reg < kRkConstant && reg >= fs.active_count) fs.free_reg -= 1;
}

Compiled<int> add_constant(LuaCompileState& cs, std::string key, formats::lua_chunk::LuaConstant value) {
  LuaFunctionState& fs = cs.fs();
  if (auto it = fs.constant_index.find(key); it != fs.constant_index.end()) return it->second;
  if (fs.proto.constants.size() > static_cast<std::size_t>(kMaxBx))
    return Err(raise_limit_error(cs, "constant table overflow"));
  const int index = static_cast<int>(fs.proto.constants.size());
  fs.proto.constants.push_back(std::move(value));
  fs.constant_index.emplace(std::move(key), index);
  return index;
}

Compiled<int> boolean_constant(LuaCompileState& cs, bool b) {
  return add_constant(cs, b ? std::string("b1") : std::string("b0"), formats::lua_chunk::LuaConstant::boolean(b));
}

Compiled<int> nil_constant(LuaCompileState& cs) { return add_constant(cs, "n", formats::lua_chunk::LuaConstant::nil()); }

CompileResult discharge_to_reg(LuaCompileState& cs, LuaExprDesc& e, int reg) {
  TARVO2_TRY(discharge_vars(cs, e));
  switch (e.kind) {
    case K::NilConst:
      TARVO2_TRY(emit_nil(cs, reg, 1));
      break;
    case K::FalseConst:
    case K::TrueConst:
      TARVO2_TRY(emit_abc(cs, kOpLoadBool, reg, e.kind == K::TrueConst ? 1 : 0, 0));
      break;
    case K::KConst:
      TARVO2_TRY(emit_abx(cs, kOpLoadK, reg, e.info));
      break;
    case K::NumConst: {
      const int k = TARVO2_TRY(number_constant(cs, e.number));
      TARVO2_TRY(emit_abx(cs, kOpLoadK, reg, k));
      break;
    }
    case K::Relocatable:
      set_a(cs.fs().code_at(e.info), reg);
      break;
    case K::InRegister:
      if (reg != e.info) TARVO2_TRY(emit_abc(cs, kOpMove, reg, e.info, 0));
      break;
    default:
      return Ok{};  // NoValue and CondJump: nothing to do
  }
  e.info = reg;
  e.kind = K::InRegister;
  return Ok{};
}

CompileResult discharge_to_any_reg(LuaCompileState& cs, LuaExprDesc& e) {
  if (e.kind != K::InRegister) {
    TARVO2_TRY(reserve_registers(cs, 1));
    TARVO2_TRY(discharge_to_reg(cs, e, cs.fs().free_reg - 1));
  }
  return Ok{};
}

Compiled<int> code_label(LuaCompileState& cs, int a, int b, int jump) {
  get_label(cs);
  return emit_abc(cs, kOpLoadBool, a, b, jump);
}

CompileResult exp_to_reg(LuaCompileState& cs, LuaExprDesc& e, int reg) {
  TARVO2_TRY(discharge_to_reg(cs, e, reg));
  if (e.kind == K::CondJump) TARVO2_TRY(concat_jumps(cs, e.true_list, e.info));
  if (e.has_jumps()) {
    int p_f = kNoJump;
    int p_t = kNoJump;
    if (need_value(cs.fs(), e.true_list) || need_value(cs.fs(), e.false_list)) {
      const int fj = e.kind == K::CondJump ? kNoJump : TARVO2_TRY(emit_jump(cs));
      p_f = TARVO2_TRY(code_label(cs, reg, 0, 1));
      p_t = TARVO2_TRY(code_label(cs, reg, 1, 0));
      TARVO2_TRY(patch_to_here(cs, fj));
    }
    const int final_pc = get_label(cs);
    TARVO2_TRY(patch_list_aux(cs, e.false_list, final_pc, reg, p_f));
    TARVO2_TRY(patch_list_aux(cs, e.true_list, final_pc, reg, p_t));
  }
  e.false_list = e.true_list = kNoJump;
  e.info = reg;
  e.kind = K::InRegister;
  return Ok{};
}

Compiled<int> jump_on_condition(LuaCompileState& cs, LuaExprDesc& e, int cond) {
  LuaFunctionState& fs = cs.fs();
  if (e.kind == K::Relocatable) {
    const std::uint32_t ie = fs.code_at(e.info);
    if (opcode(ie) == kOpNot) {
      // Drop the NOT and test its operand with the condition reversed.
      fs.proto.code.pop_back();
      fs.proto.line_info.pop_back();
      fs.jump_tail.pop_back();
      TARVO2_TRY(emit_abc(cs, kOpTest, arg_b(ie), 0, cond ? 0 : 1));
      return emit_jump(cs);
    }
  }
  TARVO2_TRY(discharge_to_any_reg(cs, e));
  free_expression(cs, e);
  TARVO2_TRY(emit_abc(cs, kOpTestSet, kNoReg, e.info, cond));
  return emit_jump(cs);
}

CompileResult code_not(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(discharge_vars(cs, e));
  switch (e.kind) {
    case K::NilConst:
    case K::FalseConst:
      e.kind = K::TrueConst;
      break;
    case K::KConst:
    case K::NumConst:
    case K::TrueConst:
      e.kind = K::FalseConst;
      break;
    case K::CondJump:
      invert_jump(cs.fs(), e);
      break;
    case K::Relocatable:
    case K::InRegister: {
      TARVO2_TRY(discharge_to_any_reg(cs, e));
      free_expression(cs, e);
      e.info = TARVO2_TRY(emit_abc(cs, kOpNot, 0, e.info, 0));
      e.kind = K::Relocatable;
      break;
    }
    default:
      return Err(raise_syntax_error(cs, "cannot negate expression"));
  }
  std::swap(e.true_list, e.false_list);
  remove_values(cs.fs(), e.false_list);
  remove_values(cs.fs(), e.true_list);
  return Ok{};
}

bool fold_constants(std::uint32_t op, LuaExprDesc& e1, const LuaExprDesc& e2) {
  if (!e1.is_numeral() || !e2.is_numeral()) return false;
  const float a = e1.number;
  const float b = e2.number;
  float r;
  switch (op) {
    case kOpAdd: r = a + b; break;
    case kOpSub: r = a - b; break;
    case kOpMul: r = a * b; break;
    case kOpDiv:
      if (b == 0.0f) return false;
      r = a / b;
      break;
    case kOpMod: {
      if (b == 0.0f) return false;
      r = lua_mod(a, b);
      break;
    }
    case kOpPow:
      r = static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
      break;
    case kOpUnm: r = -a; break;
    default: return false;
  }
  if (std::isnan(r)) return false;
  e1.number = r;
  return true;
}

CompileResult code_arith(LuaCompileState& cs, std::uint32_t op, LuaExprDesc& e1, LuaExprDesc& e2) {
  if (fold_constants(op, e1, e2)) return Ok{};
  const int o2 = (op != kOpUnm && op != kOpLen) ? TARVO2_TRY(exp_to_rk(cs, e2)) : 0;
  const int o1 = TARVO2_TRY(exp_to_rk(cs, e1));
  if (o1 > o2) {
    free_expression(cs, e1);
    free_expression(cs, e2);
  } else {
    free_expression(cs, e2);
    free_expression(cs, e1);
  }
  e1.info = TARVO2_TRY(emit_abc(cs, op, 0, o1, o2));
  e1.kind = K::Relocatable;
  return Ok{};
}

CompileResult code_compare(LuaCompileState& cs, std::uint32_t op, int cond, LuaExprDesc& e1, LuaExprDesc& e2) {
  int o1 = TARVO2_TRY(exp_to_rk(cs, e1));
  int o2 = TARVO2_TRY(exp_to_rk(cs, e2));
  free_expression(cs, e2);
  free_expression(cs, e1);
  if (cond == 0 && op != kOpEq) {
    // a > b is b < a; a >= b is b <= a.
    std::swap(o1, o2);
    cond = 1;
  }
  TARVO2_TRY(emit_abc(cs, op, cond, o1, o2));
  e1.info = TARVO2_TRY(emit_jump(cs));
  e1.kind = K::CondJump;
  return Ok{};
}

}  // namespace

LuaCompileError raise_limit_error(const LuaCompileState& cs, std::string_view message) {
  return LuaCompileError{fmt::format("[string]:{}: {}", cs.lexer.line, message)};
}

LuaCompileError raise_syntax_error(const LuaCompileState& cs, std::string_view message) {
  return LuaCompileError{fmt::format("[string]:{}: {} near '{}'", cs.lexer.line, message,
                                     lua_token_message_text(cs.lexer.current))};
}

void open_function(LuaCompileState& cs, int line_defined) {
  auto fs = std::make_unique<LuaFunctionState>();
  fs->proto.source = cs.chunk_name;
  fs->proto.line_defined = line_defined;
  fs->proto.max_stack_size = 2;
  cs.functions.push_back(std::move(fs));
}

Compiled<formats::lua_chunk::LuaPrototype> close_function(LuaCompileState& cs) {
  LuaFunctionState& fs = cs.fs();
  while (fs.active_count > 0) {
    fs.active_count -= 1;
    fs.local_var(fs.active_count).end = fs.pc();
  }
  TARVO2_TRY(emit_return(cs, 0, 0));
  formats::lua_chunk::LuaPrototype proto = std::move(fs.proto);
  cs.functions.pop_back();
  return proto;
}

CompileResult push_closure(LuaCompileState& cs, formats::lua_chunk::LuaPrototype child,
                           const std::vector<LuaUpvalueDesc>& descs, LuaExprDesc& e) {
  LuaFunctionState& fs = cs.fs();
  if (fs.proto.prototypes.size() > static_cast<std::size_t>(kMaxBx))
    return Err(raise_limit_error(cs, "too many nested functions"));
  fs.proto.prototypes.push_back(std::move(child));
  const int index = static_cast<int>(fs.proto.prototypes.size()) - 1;
  e = LuaExprDesc::of(K::Relocatable, TARVO2_TRY(emit_abx(cs, kOpClosure, 0, index)));
  for (const LuaUpvalueDesc& d : descs)
    TARVO2_TRY(emit_abc(cs, d.kind == K::LocalVar ? kOpMove : kOpGetUpval, 0, d.index, 0));
  return Ok{};
}

Compiled<int> emit_instruction(LuaCompileState& cs, std::uint32_t instruction) {
  LuaFunctionState& fs = cs.fs();
  TARVO2_TRY(patch_list_aux(cs, fs.pending_jumps, fs.pc(), kNoReg, fs.pc()));
  fs.pending_jumps = kNoJump;
  fs.jump_tail.push_back(fs.pc());
  fs.proto.code.push_back(instruction);
  fs.proto.line_info.push_back(static_cast<std::int32_t>(cs.lexer.last_line));
  return fs.pc() - 1;
}

Compiled<int> emit_abc(LuaCompileState& cs, std::uint32_t op, int a, int b, int c) {
  return emit_instruction(cs, make_abc(op, a, b, c));
}

Compiled<int> emit_abx(LuaCompileState& cs, std::uint32_t op, int a, int bx) {
  return emit_instruction(cs, make_abx(op, a, bx));
}

Compiled<int> emit_jump(LuaCompileState& cs) {
  const int pending = cs.fs().pending_jumps;
  cs.fs().pending_jumps = kNoJump;
  int j = TARVO2_TRY(emit_instruction(cs, make_asbx(kOpJmp, 0, kNoJump)));
  TARVO2_TRY(concat_jumps(cs, j, pending));
  return j;
}

CompileResult emit_return(LuaCompileState& cs, int first, int count) {
  TARVO2_TRY(emit_abc(cs, kOpReturn, first, count + 1, 0));
  return Ok{};
}

CompileResult concat_jumps(LuaCompileState& cs, int& l1, int l2) {
  if (l2 == kNoJump) return Ok{};
  if (l1 == kNoJump) {
    l1 = l2;
    return Ok{};
  }
  LuaFunctionState& fs = cs.fs();
  const int tail = list_tail(fs, l1);
  TARVO2_TRY(fix_jump(cs, tail, l2));
  // Still on the joined list, so a later lookup finishes from there.
  fs.jump_tail[static_cast<std::size_t>(l1)] = fs.jump_tail[static_cast<std::size_t>(l2)];
  return Ok{};
}

CompileResult patch_list(LuaCompileState& cs, int list, int target) {
  if (target == cs.fs().pc()) return patch_to_here(cs, list);
  return patch_list_aux(cs, list, target, kNoReg, target);
}

CompileResult patch_to_here(LuaCompileState& cs, int list) {
  get_label(cs);
  return concat_jumps(cs, cs.fs().pending_jumps, list);
}

int get_label(LuaCompileState& cs) {
  cs.fs().last_target = cs.fs().pc();
  return cs.fs().pc();
}

void fix_line(LuaCompileState& cs, std::uint32_t line) {
  cs.fs().proto.line_info.back() = static_cast<std::int32_t>(line);
}

CompileResult check_stack(LuaCompileState& cs, int n) {
  LuaFunctionState& fs = cs.fs();
  const int wanted = fs.free_reg + n;
  if (wanted > fs.proto.max_stack_size) {
    if (wanted >= kMaxRegisters) return Err(raise_syntax_error(cs, "function or expression too complex"));
    fs.proto.max_stack_size = static_cast<std::uint8_t>(wanted);
  }
  return Ok{};
}

CompileResult reserve_registers(LuaCompileState& cs, int n) {
  TARVO2_TRY(check_stack(cs, n));
  cs.fs().free_reg += n;
  return Ok{};
}

void free_expression(LuaCompileState& cs, const LuaExprDesc& e) {
  if (e.kind == K::InRegister) free_register(cs.fs(), e.info);
}

CompileResult set_returns(LuaCompileState& cs, LuaExprDesc& e, int n) {
  if (e.kind == K::OpenCall) {
    set_c(cs.fs().code_at(e.info), n + 1);
  } else if (e.kind == K::OpenVararg) {
    std::uint32_t& i = cs.fs().code_at(e.info);
    set_b(i, n + 1);
    set_a(i, cs.fs().free_reg);
    TARVO2_TRY(reserve_registers(cs, 1));
  }
  return Ok{};
}

void set_one_ret(LuaCompileState& cs, LuaExprDesc& e) {
  if (e.kind == K::OpenCall) {
    e.kind = K::InRegister;
    e.info = arg_a(cs.fs().code_at(e.info));
  } else if (e.kind == K::OpenVararg) {
    set_b(cs.fs().code_at(e.info), 2);
    e.kind = K::Relocatable;
  }
}

CompileResult discharge_vars(LuaCompileState& cs, LuaExprDesc& e) {
  switch (e.kind) {
    case K::LocalVar:
      e.kind = K::InRegister;
      break;
    case K::UpvalueVar:
      e.info = TARVO2_TRY(emit_abc(cs, kOpGetUpval, 0, e.info, 0));
      e.kind = K::Relocatable;
      break;
    case K::GlobalVar:
      e.info = TARVO2_TRY(emit_abx(cs, kOpGetGlobal, 0, e.info));
      e.kind = K::Relocatable;
      break;
    case K::IndexedVar:
      free_register(cs.fs(), e.aux);
      free_register(cs.fs(), e.info);
      e.info = TARVO2_TRY(emit_abc(cs, kOpGetTable, 0, e.info, e.aux));
      e.kind = K::Relocatable;
      break;
    case K::OpenCall:
    case K::OpenVararg:
      set_one_ret(cs, e);
      break;
    default:
      break;
  }
  return Ok{};
}

CompileResult emit_nil(LuaCompileState& cs, int from, int n) {
  LuaFunctionState& fs = cs.fs();
  if (fs.pc() > fs.last_target) {  // no jump lands on the current position
    if (fs.pc() == 0) {
      if (from >= fs.active_count) return Ok{};  // registers start out nil
    } else {
      std::uint32_t& previous = fs.code_at(fs.pc() - 1);
      if (opcode(previous) == kOpLoadNil) {
        const int pfrom = arg_a(previous);
        const int pto = arg_b(previous);
        if (pfrom <= from && from <= pto + 1) {
          if (from + n - 1 > pto) set_b(previous, from + n - 1);
          return Ok{};
        }
      }
    }
  }
  TARVO2_TRY(emit_abc(cs, kOpLoadNil, from, from + n - 1, 0));
  return Ok{};
}

CompileResult exp_to_next_reg(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(discharge_vars(cs, e));
  free_expression(cs, e);
  TARVO2_TRY(reserve_registers(cs, 1));
  return exp_to_reg(cs, e, cs.fs().free_reg - 1);
}

Compiled<int> exp_to_any_reg(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(discharge_vars(cs, e));
  if (e.kind == K::InRegister) {
    if (!e.has_jumps()) return e.info;
    if (e.info >= cs.fs().active_count) {
      TARVO2_TRY(exp_to_reg(cs, e, e.info));
      return e.info;
    }
  }
  TARVO2_TRY(exp_to_next_reg(cs, e));
  return e.info;
}

CompileResult exp_to_val(LuaCompileState& cs, LuaExprDesc& e) {
  if (e.has_jumps()) {
    TARVO2_TRY(exp_to_any_reg(cs, e));
    return Ok{};
  }
  return discharge_vars(cs, e);
}

Compiled<int> exp_to_rk(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(exp_to_val(cs, e));
  switch (e.kind) {
    case K::NumConst:
    case K::TrueConst:
    case K::FalseConst:
    case K::NilConst:
      if (cs.fs().proto.constants.size() <= static_cast<std::size_t>(kMaxIndexRk)) {
        e.info = e.kind == K::NilConst   ? TARVO2_TRY(nil_constant(cs))
                 : e.kind == K::NumConst ? TARVO2_TRY(number_constant(cs, e.number))
                                         : TARVO2_TRY(boolean_constant(cs, e.kind == K::TrueConst));
        e.kind = K::KConst;
        return kRkConstant + e.info;
      }
      break;
    case K::KConst:
      if (e.info <= kMaxIndexRk) return kRkConstant + e.info;
      break;
    default:
      break;
  }
  return exp_to_any_reg(cs, e);
}

CompileResult store_var(LuaCompileState& cs, const LuaExprDesc& var, LuaExprDesc& ex) {
  switch (var.kind) {
    case K::LocalVar:
      free_expression(cs, ex);
      return exp_to_reg(cs, ex, var.info);
    case K::UpvalueVar: {
      const int r = TARVO2_TRY(exp_to_any_reg(cs, ex));
      TARVO2_TRY(emit_abc(cs, kOpSetUpval, r, var.info, 0));
      break;
    }
    case K::GlobalVar: {
      const int r = TARVO2_TRY(exp_to_any_reg(cs, ex));
      TARVO2_TRY(emit_abx(cs, kOpSetGlobal, r, var.info));
      break;
    }
    case K::IndexedVar: {
      const int k = TARVO2_TRY(exp_to_rk(cs, ex));
      TARVO2_TRY(emit_abc(cs, kOpSetTable, var.info, var.aux, k));
      break;
    }
    default:
      return Err(raise_syntax_error(cs, "invalid assignment target"));
  }
  free_expression(cs, ex);
  return Ok{};
}

CompileResult emit_self(LuaCompileState& cs, LuaExprDesc& e, LuaExprDesc& key) {
  TARVO2_TRY(exp_to_any_reg(cs, e));
  free_expression(cs, e);
  const int func = cs.fs().free_reg;
  TARVO2_TRY(reserve_registers(cs, 2));
  const int k = TARVO2_TRY(exp_to_rk(cs, key));
  TARVO2_TRY(emit_abc(cs, kOpSelf, func, e.info, k));
  free_expression(cs, key);
  e.info = func;
  e.kind = K::InRegister;
  return Ok{};
}

CompileResult go_if_true(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(discharge_vars(cs, e));
  int pc;
  switch (e.kind) {
    case K::KConst:
    case K::NumConst:
    case K::TrueConst:
      pc = kNoJump;  // always true
      break;
    case K::FalseConst:
      pc = TARVO2_TRY(emit_jump(cs));
      break;
    case K::CondJump:
      invert_jump(cs.fs(), e);
      pc = e.info;
      break;
    default:
      pc = TARVO2_TRY(jump_on_condition(cs, e, 0));
      break;
  }
  TARVO2_TRY(concat_jumps(cs, e.false_list, pc));
  TARVO2_TRY(patch_to_here(cs, e.true_list));
  e.true_list = kNoJump;
  return Ok{};
}

CompileResult go_if_false(LuaCompileState& cs, LuaExprDesc& e) {
  TARVO2_TRY(discharge_vars(cs, e));
  int pc;
  switch (e.kind) {
    case K::NilConst:
    case K::FalseConst:
      pc = kNoJump;  // always false
      break;
    case K::TrueConst:
      pc = TARVO2_TRY(emit_jump(cs));
      break;
    case K::CondJump:
      pc = e.info;
      break;
    default:
      pc = TARVO2_TRY(jump_on_condition(cs, e, 1));
      break;
  }
  TARVO2_TRY(concat_jumps(cs, e.true_list, pc));
  TARVO2_TRY(patch_to_here(cs, e.false_list));
  e.false_list = kNoJump;
  return Ok{};
}

CompileResult emit_prefix(LuaCompileState& cs, UnaryOp op, LuaExprDesc& e) {
  LuaExprDesc zero = LuaExprDesc::numeral(0.0f);
  switch (op) {
    case UnaryOp::Minus:
      if (!e.is_numeral()) TARVO2_TRY(exp_to_any_reg(cs, e));
      return code_arith(cs, kOpUnm, e, zero);
    case UnaryOp::Not:
      return code_not(cs, e);
    case UnaryOp::Length:
      TARVO2_TRY(exp_to_any_reg(cs, e));
      return code_arith(cs, kOpLen, e, zero);
    default:
      return Ok{};
  }
}

CompileResult emit_infix(LuaCompileState& cs, BinaryOp op, LuaExprDesc& v) {
  switch (op) {
    case BinaryOp::And:
      return go_if_true(cs, v);
    case BinaryOp::Or:
      return go_if_false(cs, v);
    case BinaryOp::Concat:
      return exp_to_next_reg(cs, v);  // operands must sit in consecutive registers
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
    case BinaryOp::Pow:
      if (!v.is_numeral()) TARVO2_TRY(exp_to_rk(cs, v));
      return Ok{};
    default:
      TARVO2_TRY(exp_to_rk(cs, v));
      return Ok{};
  }
}

CompileResult emit_postfix(LuaCompileState& cs, BinaryOp op, LuaExprDesc& e1, LuaExprDesc& e2) {
  switch (op) {
    case BinaryOp::And:
      TARVO2_TRY(discharge_vars(cs, e2));
      TARVO2_TRY(concat_jumps(cs, e2.false_list, e1.false_list));
      e1 = e2;
      return Ok{};
    case BinaryOp::Or:
      TARVO2_TRY(discharge_vars(cs, e2));
      TARVO2_TRY(concat_jumps(cs, e2.true_list, e1.true_list));
      e1 = e2;
      return Ok{};
    case BinaryOp::Concat:
      TARVO2_TRY(exp_to_val(cs, e2));
      if (e2.kind == K::Relocatable && opcode(cs.fs().code_at(e2.info)) == kOpConcat) {
        // a .. (b .. c): widen the right-hand CONCAT down to a's register.
        free_expression(cs, e1);
        set_b(cs.fs().code_at(e2.info), e1.info);
        e1.kind = K::Relocatable;
        e1.info = e2.info;
        return Ok{};
      }
      TARVO2_TRY(exp_to_next_reg(cs, e2));
      return code_arith(cs, kOpConcat, e1, e2);
    case BinaryOp::Add: return code_arith(cs, kOpAdd, e1, e2);
    case BinaryOp::Sub: return code_arith(cs, kOpSub, e1, e2);
    case BinaryOp::Mul: return code_arith(cs, kOpMul, e1, e2);
    case BinaryOp::Div: return code_arith(cs, kOpDiv, e1, e2);
    case BinaryOp::Mod: return code_arith(cs, kOpMod, e1, e2);
    case BinaryOp::Pow: return code_arith(cs, kOpPow, e1, e2);
    case BinaryOp::Eq: return code_compare(cs, kOpEq, 1, e1, e2);
    case BinaryOp::Ne: return code_compare(cs, kOpEq, 0, e1, e2);
    case BinaryOp::Lt: return code_compare(cs, kOpLt, 1, e1, e2);
    case BinaryOp::Le: return code_compare(cs, kOpLe, 1, e1, e2);
    case BinaryOp::Gt: return code_compare(cs, kOpLt, 0, e1, e2);
    case BinaryOp::Ge: return code_compare(cs, kOpLe, 0, e1, e2);
    default: return Ok{};
  }
}

CompileResult indexed(LuaCompileState& cs, LuaExprDesc& t, LuaExprDesc& k) {
  t.aux = TARVO2_TRY(exp_to_rk(cs, k));
  t.kind = K::IndexedVar;
  return Ok{};
}

int float_byte(std::uint32_t x) {
  if (x < 8) return static_cast<int>(x);
  int e = 0;
  std::uint64_t v = x;
  while (v >= 16) {
    v = (v + 1) >> 1;
    e += 1;
  }
  return ((e + 1) << 3) | (static_cast<int>(v) - 8);
}

CompileResult set_list(LuaCompileState& cs, int base, int n, int to_store) {
  const int c = (n - 1) / kFieldsPerFlush + 1;
  const int b = to_store == kMultipleReturns ? 0 : to_store;
  if (c <= 511) {
    TARVO2_TRY(emit_abc(cs, kOpSetList, base, b, c));
  } else {
    // The batch number does not fit in C: it follows as a word of its own.
    TARVO2_TRY(emit_abc(cs, kOpSetList, base, b, 0));
    TARVO2_TRY(emit_instruction(cs, static_cast<std::uint32_t>(c)));
  }
  cs.fs().free_reg = base + 1;
  return Ok{};
}

Compiled<int> string_constant(LuaCompileState& cs, std::string_view bytes) {
  std::string key = "s";
  key.append(bytes);
  return add_constant(cs, std::move(key), formats::lua_chunk::LuaConstant::string(std::string(bytes)));
}

Compiled<int> number_constant(LuaCompileState& cs, float value) {
  // -0 shares the entry of +0; the stored value is whichever came first.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value);
  std::string key = "d";
  for (int i = 0; i < 4; ++i) key.push_back(static_cast<char>(bits >> (8 * i)));
  return add_constant(cs, std::move(key), formats::lua_chunk::LuaConstant::number(value));
}

}  // namespace tarvo2::core::challenge::lua::compiler
