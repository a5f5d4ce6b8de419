#include "lib/tarvo2-platform/src/log_facade.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::platform {
namespace {

class RecordingSink : public LogSink {
 public:
  bool enabled(LogLevel level) const override { return level <= LogLevel::kInfo; }
  void log(const LogRecord& record) override {
    lines.push_back(std::string(log_level_name(record.level)) + " " + std::string(record.target) +
                    ": " + std::string(record.message));
  }
  void flush() override {}
  std::vector<std::string> lines;
};

TEST(LogFacade, OneSinkAndTheMaximumLevelDecideWhatPasses) {
  auto sink = std::make_shared<RecordingSink>();
  emit_log(LogLevel::kError, "gpu", "before any sink");
  ASSERT_TRUE(set_log_sink(sink));
  EXPECT_FALSE(set_log_sink(std::make_shared<RecordingSink>()));
  set_max_log_level(LogLevel::kWarn);
  emit_log(LogLevel::kError, "gpu", "lost device");
  emit_log(LogLevel::kInfo, "gpu", "above the maximum level");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"ERROR gpu: lost device"}));
}

}  // namespace
}  // namespace tarvo2::platform
