#include "lib/tarvo2-formats/src/lua_chunk/lua_opcodes.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::lua_chunk {
namespace {

TEST(LuaOpcodes, NumbersNamesAndOperandLayouts) {
  struct Case {
    LuaOp op;
    std::uint32_t number;
    std::string_view name;
    LuaOpMode mode;
  };
  const Case cases[] = {
      {kOpMove, 0, "MOVE", LuaOpMode::kABC},          {kOpLoadK, 1, "LOADK", LuaOpMode::kABx},
      {kOpGetGlobal, 5, "GETGLOBAL", LuaOpMode::kABx}, {kOpSetGlobal, 7, "SETGLOBAL", LuaOpMode::kABx},
      {kOpJmp, 22, "JMP", LuaOpMode::kAsBx},          {kOpTestSet, 27, "TESTSET", LuaOpMode::kABC},
      {kOpForLoop, 31, "FORLOOP", LuaOpMode::kAsBx},  {kOpForPrep, 32, "FORPREP", LuaOpMode::kAsBx},
      {kOpClosure, 36, "CLOSURE", LuaOpMode::kABx},   {kOpVararg, 37, "VARARG", LuaOpMode::kABC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(c.op), c.number) << c.name;
    EXPECT_EQ(lua_op_info(c.op).name, c.name);
    EXPECT_EQ(lua_op_info(c.op).mode, c.mode) << c.name;
  }
  EXPECT_THROW((void)lua_op_info(kLuaOpcodeCount), base::Panic);
}

}  // namespace
}  // namespace tarvo2::formats::lua_chunk