#include "lib/tarvo2-platform/src/log_facade.hpp"

#include <atomic>
#include <mutex>

namespace tarvo2::platform {

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<LogSink> g_sink;
// 0: nothing admitted.
std::atomic<int> g_max_level{0};

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kTrace:
      return "TRACE";
  }
  return "?";
}

bool set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) return false;
  g_sink = std::move(sink);
  return true;
}

void set_max_log_level(LogLevel level) {
  g_max_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel max_log_level() {
  return static_cast<LogLevel>(g_max_level.load(std::memory_order_relaxed));
}

void emit_log(LogLevel level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return;
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink && sink->enabled(level)) sink->log(LogRecord{level, target, message});
}

}  // namespace tarvo2::platform
