#include "lib/tarvo2-core/src/challenge/lua/compiler.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using formats::lua_chunk::LuaConstant;
using formats::lua_chunk::LuaPrototype;

std::string instruction_text(std::uint32_t i) {
  const std::uint32_t op = formats::lua_chunk::lua_opcode(i);
  if (op >= formats::lua_chunk::kLuaOpcodeCount) return fmt::format("WORD {}", i);
  const formats::lua_chunk::LuaOpInfo& info = formats::lua_chunk::lua_op_info(op);
  switch (info.mode) {
    case formats::lua_chunk::LuaOpMode::kABx:
      return fmt::format("{} {} {}", info.name, formats::lua_chunk::lua_arg_a(i), formats::lua_chunk::lua_arg_bx(i));
    case formats::lua_chunk::LuaOpMode::kAsBx:
      return fmt::format("{} {} {}", info.name, formats::lua_chunk::lua_arg_a(i), formats::lua_chunk::lua_arg_sbx(i));
    case formats::lua_chunk::LuaOpMode::kABC:
      break;
  }
  return fmt::format("{} {} {} {}", info.name, formats::lua_chunk::lua_arg_a(i), formats::lua_chunk::lua_arg_b(i),
                     formats::lua_chunk::lua_arg_c(i));
}

std::string constant_text(const LuaConstant& k) {
  if (k.is_nil()) return "nil";
  if (k.is_boolean()) return k.as_boolean() ? "true" : "false";
  if (k.is_number()) return fmt::format("{}", k.as_number());
  return "\"" + k.as_string() + "\"";
}

// Everything but the source, one line per item: a readable diff on failure.
std::string listing(const LuaPrototype& f, int depth = 0) {
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  std::string out = fmt::format("{}function lines {}-{} params {} vararg {} stack {} upvalues {}\n", pad,
                                f.line_defined, f.last_line_defined, f.parameter_count, f.vararg_flags,
                                f.max_stack_size, f.upvalue_count);
  for (std::size_t i = 0; i < f.code.size(); ++i)
    out += fmt::format("{}  {} [{}] {}\n", pad, i, i < f.line_info.size() ? f.line_info[i] : -1,
                       instruction_text(f.code[i]));
  if (f.line_info.size() != f.code.size()) out += pad + "  line info length differs\n";
  for (const auto& k : f.constants) out += fmt::format("{}  K {}\n", pad, constant_text(k));
  for (const auto& l : f.local_variables) out += fmt::format("{}  local {} {} {}\n", pad, l.name, l.start, l.end);
  for (const auto& u : f.upvalue_names) out += fmt::format("{}  upvalue {}\n", pad, u);
  for (const auto& p : f.prototypes) out += listing(p, depth + 1);
  return out;
}

// The reference compiler's chunk for `source`, read back with its numbers
// narrowed to floats (8-byte sizes and numbers on this machine).
class ReferenceChunk {
 public:
  explicit ReferenceChunk(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  LuaPrototype read() {
    size_bytes_ = bytes_.at(8);
    pos_ = 12;
    return function();
  }

 private:
  std::uint64_t uint(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes_.at(pos_ + i)) << (8 * i);
    pos_ += n;
    return v;
  }
  std::int32_t int32() { return static_cast<std::int32_t>(uint(4)); }
  std::string string() {
    const auto n = static_cast<std::size_t>(uint(size_bytes_));
    if (n == 0) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n - 1);
    pos_ += n;
    return s;
  }
  LuaPrototype function() {
    LuaPrototype f;
    string();
    f.line_defined = int32();
    f.last_line_defined = int32();
    f.upvalue_count = static_cast<std::uint8_t>(uint(1));
    f.parameter_count = static_cast<std::uint8_t>(uint(1));
    f.vararg_flags = static_cast<std::uint8_t>(uint(1));
    f.max_stack_size = static_cast<std::uint8_t>(uint(1));
    for (int n = int32(); n > 0; --n) f.code.push_back(static_cast<std::uint32_t>(uint(4)));
    for (int n = int32(); n > 0; --n) {
      switch (uint(1)) {
        case 0: f.constants.push_back(LuaConstant::nil()); break;
        case 1: f.constants.push_back(LuaConstant::boolean(uint(1) != 0)); break;
        case 3: f.constants.push_back(LuaConstant::number(static_cast<float>(std::bit_cast<double>(uint(8))))); break;
        default: f.constants.push_back(LuaConstant::string(string())); break;
      }
    }
    for (int n = int32(); n > 0; --n) f.prototypes.push_back(function());
    for (int n = int32(); n > 0; --n) f.line_info.push_back(int32());
    for (int n = int32(); n > 0; --n) {
      formats::lua_chunk::LuaLocalVariable v;
      v.name = string();
      v.start = int32();
      v.end = int32();
      f.local_variables.push_back(v);
    }
    for (int n = int32(); n > 0; --n) f.upvalue_names.push_back(string());
    return f;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t size_bytes_ = 8;
};

int collect_dump(lua_State*, const void* p, size_t size, void* out) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + size);
  return 0;
}

LuaPrototype reference_compile(const std::string& source) {
  lua_State* L = luaL_newstate();
  std::vector<std::uint8_t> bytes;
  if (luaL_loadbuffer(L, source.data(), source.size(), "=ref") != 0) {
    ADD_FAILURE() << "reference compiler rejected: " << lua_tostring(L, -1);
  } else {
    lua_dump(L, collect_dump, &bytes);
  }
  lua_close(L);
  if (bytes.empty()) return {};
  return ReferenceChunk(std::move(bytes)).read();
}

LuaPrototype compile(std::string_view source) {
  auto r = lua_compile_source(source, "=test");
  EXPECT_TRUE(r.ok()) << source << "\n" << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r).value() : LuaPrototype{};
}

std::string compile_error(std::string_view source) {
  auto r = lua_compile_source(source, "=test");
  EXPECT_FALSE(r.ok()) << source;
  return r.ok() ? std::string() : r.error().text();
}

std::vector<std::string> code_text(const LuaPrototype& f) {
  std::vector<std::string> out;
  for (std::uint32_t i : f.code) out.push_back(instruction_text(i));
  return out;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Programs whose code does not depend on number precision compile exactly as
// the reference compiler compiles them: code, lines, constants, locals,
// upvalues and every header field, nested functions included.
TEST(LuaCompiler, MatchesTheReferenceCompiler) {
  const std::vector<std::string> programs = {
      "",
      "local a = 1 return a + 2",
      "x = 1; y = 'two'; z = nil; w = true; v = false",
      "local a, b, c = 1, 2\nlocal d, e = f()\nlocal g = ...\nlocal h, i, j = ...",
      "local a; local b; a = 1; local c; local d",
      "local t = {1, 2, 3, x = 4, ['y'] = 5; 6, f(), [7] = g()}\nlocal u = {f()}\nlocal w = {...}",
      "local t = {} t.a.b.c = t[1][2] t:m(1, 2) t.x:y 'str' t.z{1}",
      "a, b, c = c, b, a\nlocal i, t = 1, {}\nt[i], i = 1, 2\ni, t[i] = 3, 4",
      "a.b, c[d], e = f()\nx, y = 1, 2, 3, g()",
      "if a then b() elseif c then d() elseif e then f() else g() end",
      "if a and b or c then x = 1 end if not (a or b) then y = 2 end",
      "x = a and b or c\ny = not a\nz = a == b\nw = a ~= b and c < d or e >= f",
      "x = a > b x = a <= 1 x = 1 < a x = 'a' == a x = nil == a x = true ~= a",
      "local a = x and 1 or 2 local b = (x or y) and z",
      "while a < 10 do a = a + 1 if a == 5 then break end end",
      "while true do local x = f() if x then break end end",
      "repeat local x = f() until x",
      "repeat local x = f(); g(function() return x end) until x",
      "for i = 1, 10 do print(i) end for i = 10, 1, -1 do print(i) end",
      "for k, v in pairs(t) do print(k, v) end for a, b, c in f() do end",
      "for i = 1, 3 do local x = i g(function() return x + i end) if x then break end end",
      "function f(a, b, ...) local c = select('#', ...) return a, b, ... end",
      "function f(...) return arg end function g(...) return ... end",
      "function t.a.b.c:m(x) return self, x end",
      "local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end return fact(5)",
      "local x = 1 local function f() local function g() x = x + 1 return x end return g end",
      "local a, b = 1, 2 f = function() a = b; b = a end",
      "return f()",
      "return (f())",
      "return f(), g()",
      "return 1, 2, 3",
      "return ...",
      "do local x = 1 end do local y = function() return y end end",
      "x = a .. b .. c .. d",
      "x = (a .. b) .. c",
      "x = 'a' .. 1 .. 'b'",
      "x = #t + -y + - -z",
      "x = -a ^ 2 x = a ^ b ^ c x = a % b / c * d - e + f",
      "x = 1 + 2 * 3 - 4 / 2 x = 2 ^ 10 x = -(3) x = 7 % 3 x = 0.5 + 0.25",
      "x = not nil x = not 1 x = not true x = not not a",
      "local a = {} a[1], a[2] = a[2], a[1]",
      "f(a)(b)(c) obj:method():other()",
      "local t = setmetatable({}, {__index = function(t, k) return k end})",
      "x = {[1] = 1, [2] = 2, n = 2}",
      "if x then elseif y then else end",
      "local a = {} for i = 1, #a do a[i] = a[i] * 2 end",
      "local s = 0 for i = 1, 100 do if i % 2 == 0 then s = s + i else s = s - 1 end end return s",
      "local a = 1\r\nlocal b = a\n\r\r\nreturn b --[[ x\r\n ]] + [==[\r\ny]==]",
      "goto = 1",
      "local x <const> = 1",
  };
  for (const std::string& p : programs) {
    // The last two are not Lua 5.1: both compilers must reject them.
    lua_State* L = luaL_newstate();
    const bool reference_ok = luaL_loadbuffer(L, p.data(), p.size(), "=ref") == 0;
    lua_close(L);
    if (!reference_ok) {
      EXPECT_FALSE(lua_compile_source(p, "=test").ok()) << p;
      continue;
    }
    EXPECT_EQ(listing(compile(p)), listing(reference_compile(p))) << p;
  }
}

TEST(LuaCompiler, MatchesTheReferenceCompilerOnLargeShapes) {
  std::string many_items = "t = {";
  for (int i = 0; i < 120; ++i) many_items += std::to_string(i) + ", ";
  many_items += "f()}";
  std::string many_constants;
  for (int i = 0; i < 300; ++i) many_constants += fmt::format("x{} = {} + y\n", i, i);
  std::string many_locals;
  for (int i = 0; i < 190; ++i) many_locals += fmt::format("local v{} = {}\n", i, i);
  many_locals += "return function() return v0 + v189 end";
  std::string long_if = "if a then\n";
  for (int i = 0; i < 40; ++i) long_if += fmt::format("x{} = {}\n", i, i);
  long_if += "end";
  for (const std::string& p : {many_items, many_constants, many_locals, long_if})
    EXPECT_EQ(listing(compile(p)), listing(reference_compile(p))) << p.substr(0, 60);
}

// Chains whose jump lists grow with every term: single-operator and/or
// chains and an elseif ladder. Locals keep each term to two instructions, so
// long ones stay within the jump range.
std::vector<std::string> growing_chains(int terms) {
  const std::string locals = "local a, b, c, d, e, f, g, h, x\n";
  std::string all_and = "x = a";
  std::string all_or = "a";
  std::string ladder = "if a then x = 0\n";
  for (int i = 1; i < terms; ++i) {
    all_and += i % 5 == 0 ? " and not b" : " and c";
    all_or += i % 7 == 0 ? " or d < e" : " or f";
  }
  // Half as long: the escape jumps of a longer one cross the jump range.
  for (int i = 1; i < terms / 2; ++i)
    ladder += fmt::format("elseif {} then x = {}\n", i % 4 == 0 ? "not g" : "h", i);
  return {locals + all_and, locals + "if " + all_or + " then x = 1 end",
          locals + "while " + all_or + " do end", locals + ladder + "end"};
}

// Mixed and/or chains with value and condition uses, negations and
// comparisons.
std::vector<std::string> mixed_chains(int terms) {
  std::string mixed = "x = a";
  std::string conditions = "if a";
  for (int i = 1; i < terms; ++i) {
    mixed += fmt::format(" {} {}", i % 3 == 0 ? "or" : "and", i % 5 == 0 ? "not b" : "c");
    conditions += fmt::format(" {} {}", i % 2 == 0 ? "or" : "and", i % 7 == 0 ? "d < e" : "f");
  }
  return {"local v = a or b and c\n" + mixed + "\nreturn " + mixed.substr(4),
          conditions + " then y = 1 else y = 2 end"};
}

TEST(LuaCompiler, MatchesTheReferenceCompilerOnLongChains) {
  std::vector<std::string> programs = growing_chains(400);
  for (std::string& p : mixed_chains(400)) programs.push_back(std::move(p));
  for (const std::string& p : programs)
    EXPECT_EQ(listing(compile(p)), listing(reference_compile(p))) << p.substr(0, 60);
}

// Appending to a jump list must not walk it: 60,000-term chains compiled in
// quadratic time take seconds each, in linear time a small fraction of one.
TEST(LuaCompiler, CompilesLongChainsInLinearTime) {
  for (const std::string& p : growing_chains(60000)) {
    const auto start = platform::clock::thread_cpu_time();
    const auto r = lua_compile_source(p, "c");
    EXPECT_TRUE(r.ok()) << p.substr(0, 60) << (r.ok() ? "" : r.error().text());
    EXPECT_LT(platform::clock::thread_cpu_time() - start, std::chrono::seconds(2)) << p.substr(0, 60);
  }
}

// Random Lua 5.1 programs over small integer constants (which both compilers
// represent exactly), built from a fixed seed.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}

  std::string program() {
    std::string out;
    block(out, 0, false, true);
    return out;
  }

 private:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  std::string name() { return std::string(1, static_cast<char>('a' + pick(6))); }

  std::string expression(int depth, bool vararg) {
    if (depth > 3) return atom(vararg);
    switch (pick(12)) {
      case 0: case 1: case 2: return atom(vararg);
      case 3: {
        static const char* ops[] = {"+", "-", "*", "/", "..", "==", "~=", "<", "<=", ">", ">=", "and", "or", "%"};
        return expression(depth + 1, vararg) + " " + ops[pick(14)] + " " + expression(depth + 1, vararg);
      }
      case 4: {
        // `not` of a constant is a constant condition; see atom().
        if (pick(3) == 0) return "not " + name();
        return std::string(pick(2) ? "-" : "#") + expression(depth + 1, vararg);
      }
      case 5: return "(" + expression(depth + 1, vararg) + ")";
      case 6: return call(depth, vararg);
      case 7: {
        std::string t = "{";
        for (int i = pick(5); i > 0; --i) {
          switch (pick(3)) {
            case 0: t += expression(depth + 1, vararg); break;
            case 1: t += name() + " = " + expression(depth + 1, vararg); break;
            default: t += "[" + expression(depth + 1, vararg) + "] = " + expression(depth + 1, vararg); break;
          }
          t += pick(2) ? ", " : "; ";
        }
        return t + "}";
      }
      case 8: return name() + "." + name() + "[" + expression(depth + 1, vararg) + "]";
      case 9: {
        std::string f = pick(2) ? "function(" + name() + ", ...) " : "function(" + name() + ") ";
        const bool inner_vararg = f.find("...") != std::string::npos;
        block(f, depth + 2, false, inner_vararg);
        return f + " end";
      }
      default: return name();
    }
  }

  // No nil, true or false: for a constant false (or nil) condition this
  // compiler jumps at once where the reference compiler tests a register.
  std::string atom(bool vararg) {
    switch (pick(vararg ? 8 : 7)) {
      case 0: case 1: case 2: case 3: return std::to_string(pick(300));
      case 4: return "'s" + std::to_string(pick(5)) + "'";
      case 7: return "...";
      default: return name();
    }
  }

  std::string call(int depth, bool vararg) {
    std::string c = pick(3) == 0 ? name() + ":" + name() + "(" : name() + "(";
    for (int i = pick(4); i > 0; --i) c += expression(depth + 1, vararg) + (i > 1 ? ", " : "");
    return c + ")";
  }

  std::string targets() {
    std::string t;
    for (int i = pick(3) + 1; i > 0; --i) t += (pick(3) == 0 ? name() + "[" + name() + "]" : name()) + (i > 1 ? ", " : "");
    return t;
  }

  std::string expression_list(int depth, bool vararg) {
    std::string e;
    for (int i = pick(3) + 1; i > 0; --i) e += expression(depth + 1, vararg) + (i > 1 ? ", " : "");
    return e;
  }

  void block(std::string& out, int depth, bool in_loop, bool vararg) {
    const int count = depth > 4 ? pick(2) : pick(5) + 1;
    for (int i = 0; i < count; ++i) {
      out += "\n";
      switch (depth > 4 ? pick(3) : pick(12)) {
        case 0: out += "local " + targets_of_names() + (pick(3) ? " = " + expression_list(depth, vararg) : ""); break;
        case 1: out += targets() + " = " + expression_list(depth, vararg); break;
        case 2: out += call(depth, vararg); break;
        case 3:
          out += "if " + expression(depth, vararg) + " then";
          block(out, depth + 1, in_loop, vararg);
          if (pick(2)) { out += " elseif " + expression(depth, vararg) + " then"; block(out, depth + 1, in_loop, vararg); }
          if (pick(2)) { out += " else"; block(out, depth + 1, in_loop, vararg); }
          out += " end";
          break;
        case 4: out += "while " + expression(depth, vararg) + " do"; block(out, depth + 1, true, vararg); out += " end"; break;
        case 5: out += "for " + name() + " = " + expression(depth, vararg) + ", " + expression(depth, vararg) +
                       (pick(2) ? ", " + expression(depth, vararg) : "") + " do";
                block(out, depth + 1, true, vararg); out += " end"; break;
        case 6: out += "for " + targets_of_names() + " in " + expression_list(depth, vararg) + " do";
                block(out, depth + 1, true, vararg); out += " end"; break;
        case 7: out += "repeat"; block(out, depth + 1, true, vararg); out += " until " + expression(depth, vararg); break;
        case 8: out += "do"; block(out, depth + 1, in_loop, vararg); out += " end"; break;
        case 9: out += (pick(2) ? "local function " + name() : "function " + name() + (pick(2) ? ":" : ".") + name()) + "(" +
                       (pick(2) ? name() : "") + ")";
                block(out, depth + 2, false, false); out += " end"; break;
        case 10: if (in_loop) { out += "break"; return; } break;
        default: out += "return " + (pick(2) ? expression_list(depth, vararg) : ""); return;
      }
    }
  }

  std::string targets_of_names() {
    std::string t;
    for (int i = pick(3) + 1; i > 0; --i) t += name() + (i > 1 ? ", " : "");
    return t;
  }

  std::uint32_t state_;
};

TEST(LuaCompiler, MatchesTheReferenceCompilerOnGeneratedPrograms) {
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const std::string p = ProgramGenerator(seed).program();
    lua_State* L = luaL_newstate();
    const bool reference_ok = luaL_loadbuffer(L, p.data(), p.size(), "=ref") == 0;
    lua_close(L);
    if (!reference_ok) continue;  // a rare ambiguous call across lines
    ++compared;
    const LuaPrototype ours = compile(p);
    const LuaPrototype reference = reference_compile(p);
    ASSERT_EQ(listing(ours), listing(reference)) << "seed " << seed << ":\n" << p;
  }
  EXPECT_GT(compared, 350);
}

TEST(LuaCompiler, EmitsTheExpectedCodeForSmallPrograms) {
  const LuaPrototype f = compile("local a = 1 return a + 2");
  EXPECT_EQ(code_text(f), (std::vector<std::string>{"LOADK 0 0", "ADD 1 0 257", "RETURN 1 2 0", "RETURN 0 1 0"}));
  EXPECT_EQ(f.line_info, (std::vector<std::int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(f.max_stack_size, 2);
  ASSERT_EQ(f.constants.size(), 2u);
  EXPECT_EQ(f.constants[1].as_number(), 2.0f);
  EXPECT_EQ(f.source, std::optional<std::string>("=test"));

  const LuaPrototype empty = compile("");
  EXPECT_EQ(code_text(empty), (std::vector<std::string>{"RETURN 0 1 0"}));
  EXPECT_EQ(empty.vararg_flags, 2);
  EXPECT_EQ(empty.line_defined, 0);

  // NOT folded into the TEST's sense; one CONCAT over consecutive registers.
  EXPECT_EQ(code_text(compile("local x if not x then x = 1 end")),
            (std::vector<std::string>{"TEST 0 0 1", "JMP 0 1", "LOADK 0 0", "RETURN 0 1 0"}));
  EXPECT_EQ(code_text(compile("x = a .. b .. c")),
            (std::vector<std::string>{"GETGLOBAL 0 1", "GETGLOBAL 1 2", "GETGLOBAL 2 3", "CONCAT 0 0 2",
                                      "SETGLOBAL 0 0", "RETURN 0 1 0"}));
  // Constant conditions jump (or fall through) without testing a register.
  EXPECT_EQ(code_text(compile("if false then x() end")),
            (std::vector<std::string>{"JMP 0 2", "GETGLOBAL 0 0", "CALL 0 1 1", "RETURN 0 1 0"}));
  EXPECT_EQ(code_text(compile("while nil do end")), (std::vector<std::string>{"JMP 0 1", "JMP 0 -2", "RETURN 0 1 0"}));
  EXPECT_EQ(code_text(compile("local a = true or b")),
            (std::vector<std::string>{"JMP 0 3", "GETGLOBAL 0 0", "JMP 0 2", "LOADBOOL 0 0 1", "LOADBOOL 0 1 0",
                                      "RETURN 0 1 0"}));
  // 51 positional items: a flush after fifty, then the last one.
  std::string items = "local t = {";
  for (int i = 0; i < 51; ++i) items += "1,";
  items += "}";
  const auto big = code_text(compile(items));
  EXPECT_EQ(big.front(), "NEWTABLE 0 29 0");
  EXPECT_EQ(big[51], "SETLIST 0 50 1");
  EXPECT_EQ(big[53], "SETLIST 0 1 2");
  EXPECT_EQ(code_text(compile("local t = {f()}")).front(), "NEWTABLE 0 0 0");
}

TEST(LuaCompiler, FoldsConstantsInSinglePrecision) {
  struct Case {
    const char* source;
    float value;
  };
  const std::vector<Case> cases = {
      {"local x = 2 ^ 0.5", static_cast<float>(std::pow(2.0, static_cast<double>(0.5f)))},
      {"local x = 7 % 2.5", 2.0f},
      {"local x = 0.1 + 0.2", 0.1f + 0.2f},
      {"local x = 16777216 + 1", 16777216.0f},
      {"local x = 1 / 3", 1.0f / 3.0f},
      {"local x = 2 ^ 3 ^ 2", 512.0f},
      {"local x = - 2 ^ 2", -4.0f},
      {"local x = 1 + 2 * 3", 7.0f},
      {"local x = -7 % 3", 2.0f},
      {"local x = 5.5 % -2", -0.5f},
      {"local x = 1e38 * 10", std::numeric_limits<float>::infinity()},
      {"local x = -0", -0.0f},
  };
  for (const auto& c : cases) {
    const LuaPrototype f = compile(c.source);
    ASSERT_EQ(code_text(f).size(), 2u) << c.source;
    EXPECT_EQ(code_text(f)[0], "LOADK 0 0") << c.source;
    ASSERT_EQ(f.constants.size(), 1u) << c.source;
    EXPECT_EQ(bits(f.constants[0].as_number()), bits(c.value)) << c.source;
  }
  // Division and modulo by zero and NaN results are left to run time.
  EXPECT_EQ(code_text(compile("local x = 1 / 0"))[0], "DIV 0 257 256");
  EXPECT_EQ(code_text(compile("local y = 5 % 0"))[0], "MOD 0 257 256");
  EXPECT_EQ(code_text(compile("local z = (1e38 * 10) - (1e38 * 10)"))[0], "SUB 0 256 256");
  EXPECT_EQ(code_text(compile("local s = #'abc'")),
            (std::vector<std::string>{"LOADK 0 0", "LEN 0 0 0", "RETURN 0 1 0"}));
  // -0 shares the entry of 0; alone it keeps its sign.
  const LuaPrototype z = compile("local a, b = 0, -0");
  ASSERT_EQ(z.constants.size(), 1u);
  EXPECT_EQ(code_text(z)[0], "LOADK 0 0");
  EXPECT_EQ(code_text(z)[1], "LOADK 1 0");
}

TEST(LuaCompiler, MergesNilLoadsOnlyWhereNoJumpLands) {
  EXPECT_EQ(code_text(compile("local a, b")), (std::vector<std::string>{"RETURN 0 1 0"}));
  EXPECT_EQ(code_text(compile("f() local a local b")),
            (std::vector<std::string>{"GETGLOBAL 0 0", "CALL 0 1 1", "LOADNIL 0 1 0", "RETURN 0 1 0"}));
  const auto jumped = code_text(compile("f() local a if x then end local b"));
  EXPECT_EQ(std::count(jumped.begin(), jumped.end(), "LOADNIL 0 0 0"), 1);
  EXPECT_EQ(std::count(jumped.begin(), jumped.end(), "LOADNIL 1 1 0"), 1);
}

TEST(LuaCompiler, DeclaresParametersSelfAndArg) {
  const LuaPrototype m = compile("function obj:method(a) end").prototypes.at(0);
  EXPECT_EQ(m.parameter_count, 2);
  EXPECT_EQ(m.local_variables.at(0).name, "self");
  const LuaPrototype v = compile("function f(...) end").prototypes.at(0);
  EXPECT_EQ(v.parameter_count, 0);
  EXPECT_EQ(v.vararg_flags, 7);
  EXPECT_EQ(v.local_variables.at(0).name, "arg");
  EXPECT_EQ(compile("function f(...) return ... end").prototypes.at(0).vararg_flags, 3);
  const LuaPrototype outer = compile("local x\nfunction f()\nreturn x\nend");
  const LuaPrototype& inner = outer.prototypes.at(0);
  EXPECT_EQ(inner.line_defined, 2);
  EXPECT_EQ(inner.last_line_defined, 4);
  EXPECT_EQ(inner.upvalue_names, (std::vector<std::string>{"x"}));
  EXPECT_EQ(inner.source, std::optional<std::string>("=test"));
  EXPECT_EQ(code_text(outer)[1], "MOVE 0 0 0");  // the capture after CLOSURE
}

TEST(LuaCompiler, ReportsSyntaxErrorsWithTheNearToken) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"if x then", "[string]:1: 'End' expected near '<eof>'"},
      {"if x then\n\n\n", "[string]:4: 'End' expected (to close 'If' at line 1) near '<eof>'"},
      {"function f()\n\n", "[string]:3: 'End' expected (to close 'Function' at line 1) near '<eof>'"},
      {"if x end", "[string]:1: 'Then' expected near 'End'"},
      {"x", "[string]:1: '=' expected near '<eof>'"},
      {"(x) = 1", "[string]:1: syntax error near '='"},
      {"1 = 2", "[string]:1: unexpected symbol near '1'"},
      {"x = = 2", "[string]:1: unexpected symbol near '='"},
      {"t[1 = 2", "[string]:1: ']' expected near '='"},
      {"x = a.[", "[string]:1: <name> expected near '['"},
      {"x = a.1", "[string]:1: unexpected symbol near '0.1'"},
      {"local 1", "[string]:1: <name> expected near '1'"},
      {"function f(1) end", "[string]:1: <name> or '...' expected near '1'"},
      {"for x do end", "[string]:1: '=' or 'in' expected near 'Do'"},
      {"break", "[string]:1: no loop to break near '<eof>'"},
      {"function f() return ... end", "[string]:1: cannot use '...' outside a vararg function near 'Dots'"},
      {"f\n(g)", "[string]:2: ambiguous syntax (function call x new statement) near '('"},
      {"a:b", "[string]:1: function arguments expected near '<eof>'"},
      {"x = 'abc", "[string]:1: unfinished string"},
      {"x = 3x", "[string]:1: malformed number"},
      {"return 1 x = 2", "[string]:1: '<eof>' expected near 'x'"},
      {"return return", "[string]:1: unexpected symbol near 'Return'"},
      {"x = y z", "[string]:1: '=' expected near '<eof>'"},
      {"x = {1 2}", "[string]:1: '}' expected near '2'"},
      {"x = 1 'caf\xC3\xA9\xFF'", "[string]:1: unexpected symbol near 'caf\xC3\xA9\xEF\xBF\xBD'"},
      {"x = 1 y", "[string]:1: '=' expected near '<eof>'"},
      {"x = f(1, 2", "[string]:1: ')' expected near '<eof>'"},
      {"x = 1 .. end", "[string]:1: unexpected symbol near 'End'"},
      {"x = a ~= ~= b", "[string]:1: unexpected symbol near 'Ne'"},
  };
  for (const auto& [source, message] : cases) EXPECT_EQ(compile_error(source), message) << source;
}

TEST(LuaCompiler, EnforcesItsLimits) {
  const auto nested_parens = [](int n) {
    return "x = " + std::string(static_cast<std::size_t>(n), '(') + "1" + std::string(static_cast<std::size_t>(n), ')');
  };
  EXPECT_TRUE(lua_compile_source(nested_parens(198), "c").ok());
  EXPECT_EQ(compile_error(nested_parens(199)), "[string]:1: chunk has too many syntax levels");

  const auto call_with_args = [](int n) {
    std::string s = "f(";
    for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + ")";
  };
  EXPECT_EQ(compile(call_with_args(248)).max_stack_size, 249);
  EXPECT_EQ(compile_error(call_with_args(249)), "[string]:1: function or expression too complex near '<eof>'");

  const auto locals_then_for = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fmt::format("local v{} ", i);
    return s + "for i = 1, 2 do end";
  };
  EXPECT_TRUE(lua_compile_source(locals_then_for(196), "c").ok());
  EXPECT_EQ(compile_error(locals_then_for(197)), "[string]:1: too many local variables near '='");

  const auto upvalues = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fmt::format("local v{} = {}\n", i, i);
    s += "function f() return 0";
    for (int i = 0; i < n; ++i) s += fmt::format(" + v{}", i);
    return s + " end";
  };
  EXPECT_TRUE(lua_compile_source(upvalues(60), "c").ok());
  EXPECT_EQ(compile_error(upvalues(61)), "[string]:62: too many upvalues");

  // Assignment targets count against the syntax levels (the statement list
  // already holds one).
  const auto targets = [](int n) {
    std::string s = "x";
    for (int i = 1; i < n; ++i) s += ", x";
    return s + " = 1";
  };
  EXPECT_TRUE(lua_compile_source(targets(200), "c").ok());
  EXPECT_EQ(compile_error(targets(201)), "[string]:1: chunk has too many syntax levels");

  // A loop of more than 131071 instructions cannot jump back: the condition
  // takes three, each statement two, the backward jump one.
  const auto long_loop = [](int statements) {
    std::string s = "while x do\n";
    for (int i = 0; i < statements; ++i) s += "x = y\n";
    return s + "end";
  };
  EXPECT_TRUE(lua_compile_source(long_loop(65533), "c").ok());
  EXPECT_EQ(compile_error(long_loop(65534)), "[string]:65536: control structure too long near 'End'");
}

TEST(LuaCompiler, NestingWithoutEndFailsWithoutExhaustingTheStack) {
  const std::vector<std::string> pieces = {"(", "{", "function() ", "do ", "if x then ", "while x do ",
                                           "not ", "- ", "a.b(", "x = ", "local function f() ", "repeat "};
  for (const std::string& piece : pieces) {
    std::string source;
    for (int i = 0; i < 100000; ++i) source += piece;
    auto r = lua_compile_source(source, "deep");
    ASSERT_FALSE(r.ok()) << piece;
    EXPECT_TRUE(r.error().text().find("chunk has too many syntax levels") != std::string::npos ||
                r.error().text().find("expected") != std::string::npos ||
                r.error().text().find("unexpected") != std::string::npos)
        << piece << ": " << r.error().text();
  }
  std::string targets = "a";
  for (int i = 0; i < 100000; ++i) targets += ", a";
  EXPECT_EQ(compile_error(targets + " = 1"), "[string]:1: chunk has too many syntax levels");
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
