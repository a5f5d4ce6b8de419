#include "apps/tarvo2-pc/src/warn_log_sink.hpp"

#include <memory>

#include "lib/tarvo2-base/src/console_log.hpp"

namespace tarvo2::app {

bool WarnLogSink::enabled(platform::LogLevel level) const {
  return level == platform::LogLevel::kError || level == platform::LogLevel::kWarn;
}

void WarnLogSink::log(const platform::LogRecord& record) {
  if (!enabled(record.level) || base::trace_env_absent()) return;
  base::write_stderr(format_line(record));
}

std::string WarnLogSink::format_line(const platform::LogRecord& record) {
  std::string line(platform::log_level_name(record.level));
  line.push_back(' ');
  line.append(record.target);
  line.append(": ");
  line.append(record.message);
  line.push_back('\n');
  return line;
}

void install_warn_log_sink() {
  if (platform::set_log_sink(std::make_shared<WarnLogSink>())) {
    platform::set_max_log_level(platform::LogLevel::kWarn);
  }
}

}  // namespace tarvo2::app
