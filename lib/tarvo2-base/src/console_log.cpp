#include "lib/tarvo2-base/src/console_log.hpp"

#include <atomic>
#include <cstdio>

#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::base {

namespace {

std::atomic<bool> g_quiet{false};
OnceCell<bool> g_elapsed_switch;
OnceCell<std::chrono::steady_clock::time_point> g_start_instant;

}  // namespace

bool trace_env_absent() {
  return g_quiet.load(std::memory_order_relaxed);
}

void set_trace_env_absent(bool quiet) {
  (void)log_start_instant();
  g_quiet.store(quiet, std::memory_order_relaxed);
}

bool log_elapsed_enabled() {
  return g_elapsed_switch.get_or_init([] { return env_raw("TARVO2_LOG_ELAPSED").has_value(); });
}

std::chrono::steady_clock::time_point log_start_instant() {
  return g_start_instant.get_or_init([] { return std::chrono::steady_clock::now(); });
}

std::string elapsed_prefix(std::chrono::nanoseconds elapsed) {
  const auto count = elapsed.count();
  const double seconds =
      static_cast<double>(count / 1'000'000'000) + static_cast<double>(count % 1'000'000'000) / 1e9;
  return fmt::format("[{:>10.3f}] ", seconds);
}

std::string format_log_line(std::string_view message) {
  std::string line;
  if (log_elapsed_enabled()) {
    line = elapsed_prefix(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - log_start_instant()));
  }
  line.append(message);
  line.push_back('\n');
  return line;
}

void log_line(std::string_view message) {
  if (trace_env_absent()) return;
  write_stderr(format_log_line(message));
}

void write_stderr(std::string_view text) {
  // One call per line keeps lines of different threads apart: standard error
  // is unbuffered, so the C library hands the whole text to the system at
  // once under the stream's lock, and completes a short write (a pipe under
  // pressure) rather than dropping the rest.
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tarvo2::base
