#pragma once

// The failure of a script operation, and the result type every interpreter
// operation returns.

#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::challenge::lua {

// The error of every script operation: the message (no position prefix) and
// one traceback line per active Lua frame, innermost first.
struct LuaError {
  std::string message;
  std::vector<std::string> traceback;
};

template <typename T>
using LuaResult = base::Result<T, LuaError>;

}  // namespace tarvo2::core::challenge::lua
