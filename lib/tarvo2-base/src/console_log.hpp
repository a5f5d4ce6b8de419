#pragma once

// Console log lines. Every optional console line of the program goes through
// here: the quiet flag silences them all (tested first, so a silenced site
// neither formats nor reads the clock), and TARVO2_LOG_ELAPSED prefixes each
// line with the seconds since the log start instant.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarvo2::base {

// True while optional console lines are suppressed.
bool trace_env_absent();

// Fixes the log start instant (if not fixed yet), then stores the flag.
// Stored once by the entry point on the way to the game, before other
// threads exist.
void set_trace_env_absent(bool quiet);

// Whether TARVO2_LOG_ELAPSED exists (any value, also empty); read once.
bool log_elapsed_enabled();

// The monotonic instant the elapsed seconds count from, fixed at first use.
std::chrono::steady_clock::time_point log_start_instant();

// "[     2.500] " for 2.5 seconds: the seconds right-aligned in 10 columns
// with exactly three decimals; wider numbers overflow the field.
std::string elapsed_prefix(std::chrono::nanoseconds elapsed);

// The line as written: the elapsed prefix when switched on, the message and
// a line feed.
std::string format_log_line(std::string_view message);

// Writes one optional console line to standard error with a single write,
// unless the quiet flag is set.
void log_line(std::string_view message);

template <typename... Args>
void log_fmt(fmt::format_string<Args...> format, Args&&... args) {
  if (trace_env_absent()) return;
  log_line(fmt::format(format, std::forward<Args>(args)...));
}

// Writes `text` to standard error with one call, whatever the quiet flag
// says (for lines that must always reach the user).
void write_stderr(std::string_view text);

}  // namespace tarvo2::base
