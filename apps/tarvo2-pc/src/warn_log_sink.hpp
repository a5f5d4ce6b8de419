#pragma once

// The console sink for library log records (the GPU layer's above all):
// errors and warnings only, one line each, silent while the console is quiet.

#include <string>

#include "lib/tarvo2-platform/src/log_facade.hpp"

namespace tarvo2::app {

class WarnLogSink : public platform::LogSink {
 public:
  bool enabled(platform::LogLevel level) const override;
  void log(const platform::LogRecord& record) override;
  void flush() override {}

  // "WARN target: message\n"
  static std::string format_line(const platform::LogRecord& record);
};

// Installs the sink and sets the maximum level to warning, unless another
// sink is installed already.
void install_warn_log_sink();

}  // namespace tarvo2::app
