#pragma once

// The calling thread's stack as text, for crash reports.

#include <string>

namespace tarvo2::platform::process {

// One line per frame, innermost first, starting with the caller of this
// function: "   0: <function> at <file>:<line>", the function name
// demangled; "<module>+0x<offset>" where the binary has no symbol and no
// " at ..." where it has no line table. At most 128 frames.
std::string capture_backtrace();

}  // namespace tarvo2::platform::process
