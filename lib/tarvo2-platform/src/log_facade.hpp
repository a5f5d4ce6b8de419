#pragma once

// A logging facade with one process-wide sink and a maximum level. Libraries
// below the application (the GPU layer above all) emit records here; the
// application decides whether and where they appear.

#include <memory>
#include <string>
#include <string_view>

namespace tarvo2::platform {

// Ordered from the most to the least severe.
enum class LogLevel { kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string_view target;  // the emitting module, e.g. "wgpu_core::device"
  std::string_view message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level) const = 0;
  virtual void log(const LogRecord& record) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide sink; false (and nothing changes) when one is
// installed already.
bool set_log_sink(std::shared_ptr<LogSink> sink);

// Records above this level are dropped before they reach the sink. Starts
// with nothing admitted (no sink anyway).
void set_max_log_level(LogLevel level);
LogLevel max_log_level();

// Hands a record to the sink when the level is admitted.
void emit_log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace tarvo2::platform
