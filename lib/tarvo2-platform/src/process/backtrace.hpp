#pragma once

// The calling thread's stack as text, for crash reports.

#include <string>

namespace tarvo2::platform::process {

// One line per frame, "   0: <symbol>" (innermost first), "?" where the
// system has no symbol; at most 128 frames.
std::string capture_backtrace();

}  // namespace tarvo2::platform::process
