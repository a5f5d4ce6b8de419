#pragma once

// Thread names as the operating system shows them (debuggers, process
// lists). The named-thread helper of the base library keeps the full name
// itself and hands it here once installed.

#include <string>

namespace tarvo2::platform::threads {

// Gives the calling thread `name` at the system level (Linux keeps only its
// first 15 bytes).
void set_os_thread_name(const std::string& name);

// Makes every later base::set_current_thread_name also name the thread at
// the system level. Called once by the program's entry point.
void install_os_thread_names();

}  // namespace tarvo2::platform::threads
