#include "lib/tarvo2-core/src/challenge/lua/lua_code_translate.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_load.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"
#include "lib/tarvo2-core/testing/lua_assembler.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using namespace testing;  // NOLINT

constexpr uint32_t kRet = abc(kOpReturn, 0, 1, 0);

std::shared_ptr<const LuaRuntimePrototype> build(const formats::lua_chunk::LuaPrototype& f) {
  auto p = lua_build_prototype(f, "t");
  if (!p) ADD_FAILURE() << p.error();
  return p ? *p : nullptr;
}

// The opcodes of the running copy; every other bit must match the original.
std::vector<uint32_t> run_opcodes(const LuaRuntimePrototype& p) {
  std::vector<uint32_t> ops;
  EXPECT_EQ(p.run_code.size(), p.code.size());
  for (size_t i = 0; i < p.run_code.size() && i < p.code.size(); ++i) {
    EXPECT_EQ(p.run_code[i] & ~0x3Fu, p.code[i] & ~0x3Fu) << "word " << i;
    ops.push_back(p.run_code[i] & 0x3Fu);
  }
  return ops;
}

TEST(LuaCodeTranslate, FoldsNumberConstantsAndJumpsThatStayInsideTheCode) {
  // Constants: 0 and 1 numbers, 2 a string.
  const std::vector<Constant> k = {Constant::number(2), Constant::number(0.5f),
                                   Constant::string("s")};
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    std::vector<uint32_t> want;  // opcodes of the running copy, end marker included
  };
  const Case cases[] = {
      {"register against number, both orders",
       {abc(kOpLt, 0, 0, rk(0)), asbx(kOpJmp, 0, 1), kRet, abc(kOpLe, 1, rk(1), 1),
        asbx(kOpJmp, 0, -5), abc(kOpEq, 0, rk(0), 2), asbx(kOpJmp, 0, 0), kRet},
       {kRunLtRegNum, kRunJmp, kOpReturn, kRunLeNumReg, kRunJmp, kRunEqNumReg, kRunJmp, kOpReturn,
        kRunInvalid}},
      {"comparisons of other operands are left alone",
       {abc(kOpLt, 0, 0, 1), asbx(kOpJmp, 0, 0), abc(kOpLe, 0, 0, rk(2)), asbx(kOpJmp, 0, 0),
        abc(kOpEq, 0, rk(0), rk(1)), asbx(kOpJmp, 0, 0), kRet},
       {kOpLt, kRunJmp, kOpLe, kRunJmp, kOpEq, kRunJmp, kOpReturn, kRunInvalid}},
      {"jumps that leave the code stay checked",
       {abc(kOpLt, 0, 0, rk(0)), asbx(kOpJmp, 0, -3), abc(kOpEq, 0, 0, rk(0)),
        asbx(kOpJmp, 0, 2), kRet},
       {kOpLt, kOpJmp, kOpEq, kOpJmp, kOpReturn, kRunInvalid}},
      // Stepping over the jump would land on the end marker.
      {"a test whose jump is the last instruction",
       {kRet, abc(kOpTest, 0, 0, 1), asbx(kOpJmp, 0, -3)},
       {kOpReturn, kOpTest, kRunJmp, kRunInvalid}},
      {"tests and loops",
       {abc(kOpTest, 0, 0, 1), asbx(kOpJmp, 0, 1), abc(kOpTestSet, 1, 0, 0), asbx(kOpJmp, 0, -4),
        asbx(kOpForLoop, 0, -5), asbx(kOpForLoop, 0, 2), kRet},
       {kRunTest, kRunJmp, kRunTestSet, kRunJmp, kRunForLoop, kOpForLoop, kOpReturn, kRunInvalid}},
      {"arithmetic with a number constant on either side",
       {abc(kOpAdd, 0, 0, rk(0)), abc(kOpSub, 0, rk(1), 0), abc(kOpMul, 0, 0, rk(1)),
        abc(kOpDiv, 0, rk(0), 1), abc(kOpMod, 0, 1, rk(0)), kRet},
       {kRunAddRegNum, kRunSubNumReg, kRunMulRegNum, kRunDivNumReg, kRunModRegNum, kOpReturn,
        kRunInvalid}},
      {"arithmetic of two registers",
       {abc(kOpAdd, 0, 0, 1), abc(kOpSub, 0, 1, 0), abc(kOpMul, 2, 0, 0), abc(kOpDiv, 0, 1, 2),
        abc(kOpMod, 0, 0, 1), kRet},
       {kRunAddRegReg, kRunSubRegReg, kRunMulRegReg, kRunDivRegReg, kOpMod, kOpReturn,
        kRunInvalid}},
      {"arithmetic of other operands is left alone",
       {abc(kOpSub, 0, rk(0), rk(1)), abc(kOpMul, 0, 0, rk(2)), abc(kOpPow, 0, 0, rk(0)),
        abc(kOpPow, 0, 0, 1), kRet},
       {kOpSub, kOpMul, kOpPow, kOpPow, kOpReturn, kRunInvalid}},
      {"unused opcodes all become one",
       {38, abc(45, 1, 2, 3), 63, kRet},
       {kRunInvalid, kRunInvalid, kRunInvalid, kOpReturn, kRunInvalid}},
  };
  for (const Case& c : cases) {
    auto p = build(lua_function(c.code, k));
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(run_opcodes(*p), c.want) << c.what;
    EXPECT_EQ(p->run_code.back(), kLuaCodeEnd) << c.what;
  }
}

TEST(LuaCodeTranslate, KeepsTheDataWordsOfClosuresAndLongListsAsTheyAre) {
  // The upvalue words of CLOSURE and SETLIST's block word are read as data:
  // words that look like foldable instructions keep their bits, words with
  // unused opcodes are marked in case a jump runs them.
  auto inner = lua_function({kRet}, {}, 2, 0, false, {}, 2);
  const uint32_t looks_like_sub = abc(kOpSub, 0, 1, rk(0));
  auto p = build(lua_function({abx(kOpClosure, 0, 0), looks_like_sub, abc(50, 0, 1, 0),
                               abc(kOpSetList, 0, 1, 0), looks_like_sub, kRet},
                              {Constant::number(1)}, 8, 0, false, {inner}));
  ASSERT_TRUE(p);
  EXPECT_EQ(run_opcodes(*p), (std::vector<uint32_t>{kOpClosure, kOpSub, kRunInvalid, kOpSetList,
                                                    kOpSub, kOpReturn, kRunInvalid}));
}

LuaValues run(LuaState& s, const formats::lua_chunk::LuaPrototype& f, const LuaValues& args = {}) {
  auto p = build(f);
  if (!p) return {};
  auto r = lua_call_from_host(s, nullptr, lua_new_closure(s, p), args);
  if (!r) ADD_FAILURE() << r.error().message;
  return r ? *r : LuaValues{};
}

TEST(LuaCodeTranslate, LongListsReadTheirBlockNumberAsWritten) {
  // t = {}; SETLIST t, 1 item, block 38 (a word whose opcode bits are unused):
  // the item lands at (38 - 1) * 50 + 1.
  LuaState s;
  LuaValues r = run(s, lua_function({abc(kOpNewTable, 0, 0, 0), abx(kOpLoadK, 1, 0),
                                     abc(kOpSetList, 0, 1, 0), 38, abc(kOpReturn, 0, 2, 0)},
                                    {Constant::number(7)}));
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].is_table());
  EXPECT_EQ(lua_table_get(s.table(r[0].as_handle()), LuaValue::number(1851)).as_number(), 7.0f);
}

TEST(LuaCodeTranslate, FoldedComparisonsKeepNaNAndOperandOrder) {
  // function(x) if <x op K> or <K op x> then return true end return false end,
  // with K a NaN or an ordinary number, for every comparison and both A senses.
  const float nan = std::nanf("");
  const float values[] = {1.0f, 2.0f, 3.0f, nan, -0.0f, 0.0f};
  const uint32_t ops[] = {kOpEq, kOpLt, kOpLe};
  LuaState s;
  for (float konst : {2.0f, nan, 0.0f}) {
    for (uint32_t op : ops) {
      for (uint32_t a : {0u, 1u}) {
        for (bool reg_first : {true, false}) {
          const uint32_t b = reg_first ? 0 : rk(0), c = reg_first ? rk(0) : 0;
          // cmp; jmp +2; loadbool R1 true; return R1; loadbool R1 false; return R1
          auto f = lua_function({abc(op, a, b, c), asbx(kOpJmp, 0, 2), abc(kOpLoadBool, 1, 1, 0),
                                 abc(kOpReturn, 1, 2, 0), abc(kOpLoadBool, 1, 0, 0),
                                 abc(kOpReturn, 1, 2, 0)},
                                {Constant::number(konst)}, 4, 1);
          for (float x : values) {
            const float p = reg_first ? x : konst, q = reg_first ? konst : x;
            const bool test = op == kOpEq ? p == q : op == kOpLt ? p < q : p <= q;
            // The jump is taken (returning false) when the test equals A.
            const bool want = test != (a != 0);
            LuaValues r = run(s, f, {LuaValue::number(x)});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].as_boolean(), want)
                << "op " << op << " a " << a << " x " << x << " k " << konst << " reg first "
                << reg_first;
          }
        }
      }
    }
  }
}

// What running p on x gives: its result or its error and traceback.
std::string outcome(LuaState& s, std::shared_ptr<const LuaRuntimePrototype> p, const LuaValue& x) {
  auto r = lua_call_from_host(s, nullptr, lua_new_closure(s, std::move(p)), {x});
  if (!r) return fmt::format("error {} at {}", r.error().message, fmt::join(r.error().traceback, ","));
  if (r->size() != 1) return "bad result count";
  const LuaValue& v = (*r)[0];
  if (v.is_string()) return std::string(v.as_string_view());
  if (v.is_number()) return fmt::format("{}", v.as_number());
  return v.truthy() ? "true" : "false";
}

TEST(LuaCodeTranslate, FoldedInstructionsHandleOtherValuesAsTheGeneralOnesDo) {
  // Each folded instruction run as translated and as it stands (a prototype
  // without a running copy runs its code directly): handlers, coercions and
  // errors must come out alike.
  auto s = open_lua_stdlib();
  auto values = lua_load_source(*s, R"(
    local mt = {}
    for _, e in ipairs({'add', 'sub', 'mul', 'div', 'mod', 'eq', 'lt', 'le'}) do
      mt['__' .. e] = function(a, b) return e .. ' ' .. type(a) .. ' ' .. type(b) end
    end
    return nil, true, '16', 'abc', {}, setmetatable({}, mt), 3
  )", "values");
  ASSERT_TRUE(values) << values.error().message;
  auto xs = lua_call_from_host(*s, nullptr, *values, {});
  ASSERT_TRUE(xs) << xs.error().message;
  ASSERT_EQ(xs->size(), 7u);
  // R0 is x, R1 the number 2 (also constant 0).
  const std::pair<uint32_t, uint32_t> operands[] = {{0, rk(0)}, {rk(0), 0}, {0, 1}, {1, 0}};
  std::vector<std::vector<uint32_t>> codes;
  for (auto [b, c] : operands) {
    for (uint32_t op : {kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod}) {
      codes.push_back({abx(kOpLoadK, 1, 0), abc(op, 2, b, c), abc(kOpReturn, 2, 2, 0)});
    }
    for (uint32_t op : {kOpEq, kOpLt, kOpLe}) {
      for (uint32_t a : {0u, 1u}) {
        codes.push_back({abx(kOpLoadK, 1, 0), abc(op, a, b, c), asbx(kOpJmp, 0, 2),
                         abc(kOpLoadBool, 2, 0, 0), abc(kOpReturn, 2, 2, 0),
                         abc(kOpLoadBool, 2, 1, 0), abc(kOpReturn, 2, 2, 0)});
      }
    }
  }
  size_t folded = 0;
  for (const std::vector<uint32_t>& code : codes) {
    auto translated = build(lua_function(code, {Constant::number(2)}, 4, 1));
    ASSERT_TRUE(translated);
    folded += (translated->run_code[1] & 0x3F) >= kRunEqRegNum;
    auto plain = std::make_shared<LuaRuntimePrototype>(*translated);
    plain->run_code.clear();
    for (const LuaValue& x : *xs) {
      EXPECT_EQ(outcome(*s, translated, x), outcome(*s, plain, x))
          << "instruction " << fmt::format("{:08x}", code[1]) << " on " << lua_type_name(x);
    }
  }
  // Comparisons and MOD of two registers stay as they are.
  EXPECT_EQ(folded, codes.size() - 2 * 6 - 2);
}

TEST(LuaCodeTranslate, UnusedOpcodesStillReportTheirNumber) {
  LuaState s;
  for (uint32_t op : {38u, 44u, 57u, 62u, 63u}) {
    auto p = build(lua_function({abc(kOpMove, 0, 0, 0), abc(op, 0, 0, 0), kRet}));
    ASSERT_TRUE(p);
    auto r = lua_call_from_host(s, nullptr, lua_new_closure(s, p), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, fmt::format("invalid opcode {}", op));
    EXPECT_EQ(r.error().traceback, std::vector<std::string>{"t:1"});
  }
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
