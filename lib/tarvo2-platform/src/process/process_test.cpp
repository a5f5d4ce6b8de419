#include "lib/tarvo2-platform/src/process/process.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo2::platform::process {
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

}  // namespace
}  // namespace tarvo2::platform::process
