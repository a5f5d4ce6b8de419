#include "lib/tarvo2-platform/src/process.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-platform/src/log_facade.hpp"
#include "lib/tarvo2-platform/src/pad_rumble.hpp"

namespace tarvo2::platform {
namespace {

namespace fs = std::filesystem;

TEST(Process, KnowsItsOwnExecutableAndId) {
  auto path = current_executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(fs::exists(*path));
  EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(::getpid()));
}

TEST(Process, SpawnDetachedStartsTheProgramWithItsArguments) {
  const fs::path folder =
      fs::temp_directory_path() / ("tarvo2-spawn-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path script = folder / "relaunched";
  const fs::path done = folder / "done";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (folder / "partial").string()
                        << "'\nmv '" << (folder / "partial").string() << "' '" << done.string()
                        << "'\n";
  ::chmod(script.c_str(), 0755);

  ASSERT_TRUE(spawn_detached(script, {"--changelog", "two words"}));
  for (int i = 0; i < 500 && !fs::exists(done); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::stringstream text;
  text << std::ifstream(done).rdbuf();
  EXPECT_EQ(text.str(), "--changelog|two words|");
  EXPECT_FALSE(spawn_detached(folder / "missing", {}));
  fs::remove_all(folder);
}

TEST(PadRumble, StopsEveryPadThroughTheBackendAndIsHarmlessWithoutOne) {
  stop_all_pad_rumble();  // no backend: nothing happens
  std::vector<unsigned> stopped;
  auto previous = set_rumble_backend([&](unsigned pad, std::uint16_t left, std::uint16_t right) {
    if (left == 0 && right == 0) stopped.push_back(pad);
    return true;
  });
  stop_all_pad_rumble();
  EXPECT_FALSE(xinput_set_state(4, 0, 0));
  set_rumble_backend(previous);
  EXPECT_EQ(stopped, (std::vector<unsigned>{0, 1, 2, 3}));
}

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
