// Runs the same programs on this interpreter and on the reference Lua 5.1
// library and compares what they print. The programs only use integers below
// 2^24, short binary fractions and the functions both libraries have, so
// float and double numbers print alike.

#include <lua.hpp>

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

int reference_print(lua_State* L) {
  auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) out->push_back('\t');
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out->append(s, len);
    lua_pop(L, 1);
  }
  out->push_back('\n');
  return 0;
}

std::string run_reference(const std::string& source) {
  std::string out;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushlightuserdata(L, &out);
  lua_pushcclosure(L, reference_print, 1);
  lua_setglobal(L, "print");
  if (luaL_loadbuffer(L, source.data(), source.size(), "t") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    out += "error: ";
    out += lua_tostring(L, -1);
  }
  lua_close(L);
  return out;
}

std::string run_ours(const std::string& source) {
  std::string out;
  auto s = open_lua_stdlib();
  s->print_handler = [&](std::string_view text) {
    out.append(text);
    out.push_back('\n');
  };
  auto fn = lua_load_source(*s, source, "t");
  if (!fn) return "compile error: " + fn.error().message;
  auto r = lua_call_from_host(*s, nullptr, *fn, {});
  if (!r) out += "error: " + r.error().message;
  return out;
}

const char* const kPrograms[] = {
    R"(
local fs = {}
for i = 1, 5 do fs[i] = function() return i * 10 end end
for i = 1, 5 do print(fs[i]()) end
local function counter() local n = 0 return function() n = n + 1 return n end end
local c1, c2 = counter(), counter()
print(c1(), c1(), c2())
local x = 1
local function set(v) x = v end
set(7) print(x)
)",
    R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(20))
local function va(...) return select('#', ...), ... end
print(va(1, nil, 3))
print((va(1, 2)))
local t = {va(4, 5)}
print(#t, t[1], t[3])
local function tail(n) if n == 0 then return 'done' end return tail(n - 1) end
print(tail(150))
print(select(2, 'a', 'b', 'c'))
print(unpack({1, 2, 3}))
)",
    R"(
local t = {}
for i = 1, 20 do t[#t + 1] = (i * 7) % 13 end
table.sort(t)
print(table.concat(t, ' '))
table.sort(t, function(a, b) return a > b end)
print(table.concat(t, ','))
table.insert(t, 1, 'first') table.insert(t, 'last')
print(t[1], t[#t], #t, table.remove(t, 1), table.remove(t), #t)
local words = {'pear', 'apple', 'fig', 'banana'}
table.sort(words)
print(table.concat(words, '+'), table.getn(words), table.maxn({[3] = 1, [7] = 2}))
local sum = 0
for k, v in pairs({a = 1, b = 2, c = 3, 10, 20}) do sum = sum + v end
print(sum)
for i, v in ipairs({'x', 'y', nil, 'z'}) do print(i, v) end
)",
    R"(
local s = 'Hello, World'
print(s:sub(1, 5), s:sub(-5), s:upper(), s:lower(), #s, s:len())
print(s:byte(1, 3))
print(string.char(76, 117, 97), ('ab'):rep(3))
print(string.format('%d|%5d|%-5d|%05d|%x|%X|%o|%c', 42, 42, 42, -42, 255, 255, 8, 65))
print(string.format('%s|%10s|%-10s|%.2s', 'lua', 'lua', 'lua', 'lua'))
print(string.format('%5.2f|%.3f|%g|%g', 1.25, 0.5, 0.25, 1024))
print(string.format('%q', 'a\nb"c\\'))
print('10' + 5, '3' * '4', 10 .. 20, 2 ^ 10, 7 % 3, -7 % 3, 7 / 2)
print(tostring(nil), tostring(true), tonumber('0x1F'), tonumber('z', 36), tonumber('  5  '))
)",
    R"(
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__concat = function(a, b) return 'V' .. (type(a) == 'table' and a.x or a) .. (type(b) == 'table' and b.x or b) end
V.__unm = function(a) return setmetatable({x = -a.x}, V) end
V.__call = function(self, y) return self.x + y end
V.__tostring = function(self) return 'V(' .. self.x .. ')' end
function V.new(x) return setmetatable({x = x}, V) end
function V:double() return V.new(self.x * 2) end
local a, b = V.new(1), V.new(2)
print((a + b).x, a == b, a == V.new(1), a < b, b <= a, (-a).x, a(10), a:double().x)
print(tostring(a), a .. 'z', 'z' .. b)
local log = {}
local proxy = setmetatable({}, {__index = function(t, k) return k .. '?' end,
  __newindex = function(t, k, v) log[#log + 1] = k rawset(t, k, v) end})
print(proxy.foo, proxy[1])
proxy.a = 1 proxy.a = 2 proxy.b = 3
print(#log, log[1], log[2], proxy.a)
print(rawget(proxy, 'zz'), rawequal(a, a), getmetatable('x').__index == string)
)",
    R"(
print(pcall(error, 'msg'))
print(pcall(function() local t = nil; return t.x end) == false)
print(select('#', pcall(error)))
local ok, e = pcall(error, 'x', 0) print(ok, e)
local n = 0
while true do n = n + 1 if n >= 10 then break end end
repeat n = n - 3 until n < 0
print(n)
for i = 10, 1, -3 do io = nil print(i) end
for i = 1, 0 do print('never') end
local acc = ''
for i = 1, 3 do for j = 1, 3 do if j > i then break end acc = acc .. i .. j .. ' ' end end
print(acc)
local s = ''
for i = 1, 100 do s = s .. i end
print(#s, s:sub(1, 20))
print(type(print), type(nil), type({}), type('s'), type(2))
print(math.floor(3.5), math.ceil(3.5), math.abs(-4), math.max(3, 9, 1), math.min(3, 9, 1), math.sqrt(16), math.fmod(7, 3), math.pow(2, 8))
print(not nil, not 0, 1 and 2, nil or 'd', false and error('no'))
)",
    R"(
local C = {}
C.__index = C
for i = 1, 12 do C['m' .. i] = function(self, d) return self.v * i + (d or 0) end end
local o = setmetatable({v = 2}, C)
print(o:m1(), o:m12(5), o.m7(o), o.v, o.none)
local D = setmetatable({extra = 'e'}, {__index = C})
D.__index = D
local p = setmetatable({v = 3}, D)
print(p:m2(), p.extra, rawget(p, 'extra'))
local seen = {}
local guarded = setmetatable({}, {__newindex = function(t, k, v) seen[#seen + 1] = k rawset(t, k, v) end})
guarded.a = 1 guarded.a = 2 guarded[1] = 'x' guarded[2] = 'y'
print(#seen, seen[1], seen[2], seen[3], guarded.a, #guarded)
local t = {}
t[3] = 'c' t[1] = 'a' t[2] = 'b' t[4] = 'd'
print(#t, table.concat(t))
local r = {x = 1, y = 2, z = 3}
r.y = nil r.w = 4 r.y = 5
local keys = {}
for k, v in pairs(r) do keys[#keys + 1] = k .. '=' .. v end
table.sort(keys)
print(table.concat(keys, ' '))
g1 = 1 g1 = g1 + 1 g2 = 'two' g1 = nil
print(g1, g2, rawget(_G, 'g1'))
)",
    R"(
local T = setmetatable({}, {__sub = function(a, b) return 'sub' end,
  __mod = function(a, b) return type(a) .. '%' .. type(b) end,
  __div = function(a, b) return type(a) .. '/' .. type(b) end,
  __lt = function() return true end, __le = function() return true end,
  __eq = function() return true end})
local s, b, n = '16', true, nil
print(T - 1, 2 % T, T / 4, s - 1, 1 - s, s * 2, 8 / s, s % 3)
print(T == 1, 1 == T, T ~= 1, b == 1, s == 16, n == 0, n ~= 0)
for _, f in ipairs({function() return T < 1 end, function() return 1 <= s end,
    function() local x return x + 1 end, function() return 2 > T end,
    function() return 2 / b end, function() return n >= 3 end,
    function() return 5 % b end, function() return s < 1 end}) do
  print((pcall(f)))
end
local nan = 0 / 0
print(nan < 1, nan <= 1, 1 < nan, 1 <= nan, nan == 1, nan ~= 1, nan > 1, nan >= 1, 1 > nan)
local i, w = 0, 0
while i < 10 do i = i + 1 if i % 2 == 0 then w = w + i end end
print(i, w, i == 10 and 'ten' or 'other', w > 0 and w)
)",
};

TEST(LuaReference, ProgramsPrintWhatTheReferenceInterpreterPrints) {
  for (const char* program : kPrograms) {
    std::string ours = run_ours(program);
    EXPECT_EQ(ours, run_reference(program)) << program;
    EXPECT_EQ(ours.find("error"), std::string::npos) << ours;
  }
}

// Random straight-line and looping programs over small integers, strings and
// tables: every value stays below 2^24, so float and double agree.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : state_(seed * 2654435761u + 1) {}

  std::string program() {
    std::string out =
        "local a, b, c, d = 1, 2, 3, 4\nlocal s = ''\nlocal t, u = {}, {}\n"
        "local function f(x, y) return (x * 3 + y) % 1009, x - y end\n"
        "local function v(...) return select('#', ...), ... end\n"
        "local m = setmetatable({}, {__index = function(_, k) return k * 2 end,\n"
        "  __add = function(p, q) return 7 end})\n";
    for (int i = 0; i < 12; ++i) out += statement(2);
    // Only positions are printed: the length of a table with holes may be
    // any border (u only ever grows and shrinks at its end).
    out += "print(a, b, c, d, s, t[0], t[1], t[2], t[3], t[4], #u, table.concat(u, ' '))\n";
    return out;
  }

 private:
  uint32_t next(uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % n;
  }
  std::string var() { return std::string(1, "abcd"[next(4)]); }
  std::string expr(int depth) {
    if (depth == 0 || next(3) == 0) {
      return next(2) ? var() : std::to_string(next(50));
    }
    switch (next(7)) {
      case 0: return "((" + expr(depth - 1) + " + " + expr(depth - 1) + ") % 1013)";
      case 1: return "(" + expr(depth - 1) + " - " + expr(depth - 1) + ")";
      // Factors below 101 keep products far below 2^24.
      case 2: return "((" + expr(depth - 1) + " % 101 * (" + expr(depth - 1) + " % 101)) % 997)";
      case 3: return "(f(" + expr(depth - 1) + ", " + expr(depth - 1) + "))";
      case 4: return "(" + expr(depth - 1) + " < " + expr(depth - 1) + " and 1 or 0)";
      case 5: return "#s";
      default: return "(t[" + std::to_string(next(4)) + "] or " + expr(depth - 1) + ")";
    }
  }
  std::string statement(int depth) {
    switch (depth == 0 ? next(4) : next(14)) {
      case 0: return var() + " = " + expr(2) + "\n";
      case 1: return "t[" + expr(1) + " % 5] = " + expr(2) + "\n";
      case 2: return "s = string.sub(s .. " + var() + " .. ',', -20)\n";
      case 3: return var() + ", " + var() + " = f(" + expr(1) + ", " + expr(1) + ")\n";
      case 4: return "if " + expr(1) + " < " + expr(1) + " then\n" + statement(depth - 1) +
                     "else\n" + statement(depth - 1) + "end\n";
      case 5: return "for i = 1, " + std::to_string(next(4) + 1) + " do\n" + statement(depth - 1) +
                     var() + " = (" + var() + " + i) % 1013\nend\n";
      case 6: return "do local x = " + expr(1) + "\n" + var() + " = (x * 2) % 1013\nend\n";
      case 7: return "do local g = function(z) return (z + " + var() + ") % 1013 end\n" + var() +
                     " = g(" + expr(1) + ")\nend\n";
      case 8: return var() + ", " + var() + " = v(" + expr(1) + ", nil, " + expr(1) + ")\n";
      case 9: return "do local ok, e = pcall(f, " + expr(1) + ", " + (next(2) ? "{}" : expr(1)) +
                     ")\n" + var() + " = ok and e or 0\nend\n";
      case 10: return next(3) ? "u[#u + 1] = " + expr(1) + "\n" : "table.remove(u)\n";
      case 11: return var() + " = m[" + expr(1) + " % 50] + (m + 1)\n";
      case 12: return "s = string.sub(s .. string.format('%d;', " + expr(1) + "), -20)\n";
      default: return "do local n = 0 while n < " + std::to_string(next(4)) + " do n = n + 1 " +
                      var() + " = (" + var() + " + n) % 1013 end end\n";
    }
  }
  uint32_t state_;
};

TEST(LuaReference, GeneratedProgramsPrintWhatTheReferenceInterpreterPrints) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::string program = ProgramGenerator(seed).program();
    std::string ours = run_ours(program);
    ASSERT_EQ(ours, run_reference(program)) << seed << "\n" << program;
  }
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
