#include "lib/tarvo2-formats/src/lua_chunk/lua_opcodes.hpp"

#include <array>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::lua_chunk {

namespace {

constexpr std::array<LuaOpInfo, kLuaOpcodeCount> kLuaOps = {{
    {"MOVE", LuaOpMode::kABC},      {"LOADK", LuaOpMode::kABx},     {"LOADBOOL", LuaOpMode::kABC},
    {"LOADNIL", LuaOpMode::kABC},   {"GETUPVAL", LuaOpMode::kABC},  {"GETGLOBAL", LuaOpMode::kABx},
    {"GETTABLE", LuaOpMode::kABC},  {"SETGLOBAL", LuaOpMode::kABx}, {"SETUPVAL", LuaOpMode::kABC},
    {"SETTABLE", LuaOpMode::kABC},  {"NEWTABLE", LuaOpMode::kABC},  {"SELF", LuaOpMode::kABC},
    {"ADD", LuaOpMode::kABC},       {"SUB", LuaOpMode::kABC},       {"MUL", LuaOpMode::kABC},
    {"DIV", LuaOpMode::kABC},       {"MOD", LuaOpMode::kABC},       {"POW", LuaOpMode::kABC},
    {"UNM", LuaOpMode::kABC},       {"NOT", LuaOpMode::kABC},       {"LEN", LuaOpMode::kABC},
    {"CONCAT", LuaOpMode::kABC},    {"JMP", LuaOpMode::kAsBx},      {"EQ", LuaOpMode::kABC},
    {"LT", LuaOpMode::kABC},        {"LE", LuaOpMode::kABC},        {"TEST", LuaOpMode::kABC},
    {"TESTSET", LuaOpMode::kABC},   {"CALL", LuaOpMode::kABC},      {"TAILCALL", LuaOpMode::kABC},
    {"RETURN", LuaOpMode::kABC},    {"FORLOOP", LuaOpMode::kAsBx},  {"FORPREP", LuaOpMode::kAsBx},
    {"TFORLOOP", LuaOpMode::kABC},  {"SETLIST", LuaOpMode::kABC},   {"CLOSE", LuaOpMode::kABC},
    {"CLOSURE", LuaOpMode::kABx},   {"VARARG", LuaOpMode::kABC},
}};

}  // namespace

const LuaOpInfo& lua_op_info(std::uint32_t op) {
  if (op >= kLuaOpcodeCount) base::panic(fmt::format("no Lua opcode {}", op));
  return kLuaOps[op];
}

}  // namespace tarvo2::formats::lua_chunk