#pragma once

// Which registers a new activation must set to nil. A call clears only the
// registers that some path through the function may read before writing
// them (a local declared at the very start of a function is never given an
// explicit nil, for instance); every other register is written before it is
// read, so whatever an earlier activation left there is never seen.

#include <cstdint>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

namespace tarvo2::core::challenge::lua {

// One past the highest register that some path through p's code may read
// before writing it; at least p's parameter count. The operands of p's
// instructions have been checked against its registers and prototypes.
uint32_t lua_frame_clear_limit(const LuaRuntimePrototype& p);

}  // namespace tarvo2::core::challenge::lua
