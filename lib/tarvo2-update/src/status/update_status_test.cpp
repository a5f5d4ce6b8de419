#include "lib/tarvo2-update/src/status/update_status.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"

namespace tarvo2::update::status {
namespace {

namespace fs = std::filesystem;
using config::ReleaseVersion;

manifest::ReleaseManifest manifest_of(ReleaseVersion version) {
  manifest::ReleaseManifest manifest;
  manifest.version = version;
  manifest::ReleaseFile file;
  file.file_name = "game-linux.zip";
  file.size = 1000;
  file.is_linux = true;
  manifest.files.push_back(file);
  return manifest;
}

config::UpdateConfig linux_config() {
  config::UpdateConfig config;
  config.version = {0, 3, 3};
  config.is_linux = true;
  return config;
}

// Lets one waiting worker through per opening.
class Gate {
 public:
  void open() {
    const std::lock_guard guard(lock_);
    ++permits_;
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock guard(lock_);
    opened_.wait(guard, [this] { return permits_ > 0; });
    --permits_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  int permits_ = 0;
};

// Scripted check and install results, each released by the test.
struct ScriptedWork {
  std::mutex lock;
  std::vector<base::Result<manifest::ReleaseManifest, std::string>> checks;
  Gate check_gate;
  Gate install_gate;
  std::atomic<bool> install_fails{false};

  UpdateWork work() {
    UpdateWork w;
    w.fetch_manifest = [this](const config::UpdateConfig&) {
      check_gate.pass();
      const std::lock_guard guard(lock);
      auto result = checks.front();
      checks.erase(checks.begin());
      return result;
    };
    w.install = [this](const config::UpdateConfig&, const ReleaseVersion&,
                       const manifest::ReleaseFile& file,
                       const std::function<void(std::uint64_t)>& progress)
        -> base::Result<void, fetch::InstallFailure> {
      for (std::uint64_t done = 100; done <= file.size; done += 100) progress(done);
      install_gate.pass();
      if (install_fails) return base::Err(fetch::InstallFailure{"no room", true});
      return base::Ok{};
    };
    return w;
  }
};

template <typename Predicate>
UpdateState wait_for(const UpdateHandle& handle, Predicate done) {
  for (int i = 0; i < 2000; ++i) {
    {
      auto guard = handle.status->lock();
      if (!(**guard).busy) {
        auto state = (**guard).state;
        if (done(state)) return state;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the worker did not finish";
  return snapshot_update_status(*handle.status);
}

template <typename State>
bool is(const UpdateState& state) {
  return std::holds_alternative<State>(state);
}

TEST(UpdateStatus, CheckFindsAReleaseAndASecondRequestWhileBusyHasNoEffect) {
  auto scripted = std::make_shared<ScriptedWork>();
  scripted->checks = {manifest_of({0, 4, 0}), manifest_of({0, 3, 3})};
  const auto handle = new_update_handle(linux_config(), scripted->work());
  EXPECT_EQ(snapshot_update_status(*handle.status), UpdateState(Idle{}));

  // No release known yet: an install request does nothing.
  start_update_install_thread(handle);
  EXPECT_EQ(snapshot_update_status(*handle.status), UpdateState(Idle{}));

  start_update_check_thread(handle);
  start_update_check_thread(handle);  // refused: the first still runs
  EXPECT_EQ(snapshot_update_status(*handle.status), UpdateState(Checking{}));
  scripted->check_gate.open();
  EXPECT_EQ(wait_for(handle, is<Available>), UpdateState(Available{{0, 4, 0}}));

  scripted->check_gate.open();
  start_update_check_thread(handle);
  EXPECT_EQ(wait_for(handle, is<UpToDate>), UpdateState(UpToDate{}));
  const std::lock_guard guard(scripted->lock);
  EXPECT_TRUE(scripted->checks.empty());
}

TEST(UpdateStatus, FailedCheckKeepsTheFoundReleaseAndInstallingIsFinal) {
  auto scripted = std::make_shared<ScriptedWork>();
  scripted->checks = {manifest_of({0, 4, 0}), base::Err(std::string("offline"))};
  const auto handle = new_update_handle(linux_config(), scripted->work());
  scripted->check_gate.open();
  start_update_check_thread(handle);
  wait_for(handle, is<Available>);
  scripted->check_gate.open();
  start_update_check_thread(handle);
  EXPECT_EQ(wait_for(handle, is<Failed>), UpdateState(Failed{"offline", false}));

  scripted->install_fails = true;
  start_update_install_thread(handle);
  std::uint64_t last_done = 0;
  while (true) {
    const auto state = snapshot_update_status(*handle.status);
    ASSERT_TRUE(is<Downloading>(state));
    const auto& downloading = std::get<Downloading>(state);
    EXPECT_EQ(downloading.total, 1000u);
    EXPECT_GE(downloading.done, last_done);
    last_done = downloading.done;
    if (downloading.done == 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  scripted->install_gate.open();
  EXPECT_EQ(wait_for(handle, is<Failed>), UpdateState(Failed{"no room", true}));

  scripted->install_fails = false;
  scripted->install_gate.open();
  start_update_install_thread(handle);
  EXPECT_EQ(wait_for(handle, is<Installed>), UpdateState(Installed{{0, 4, 0}}));

  start_update_check_thread(handle);
  start_update_install_thread(handle);
  EXPECT_EQ(snapshot_update_status(*handle.status), UpdateState(Installed{{0, 4, 0}}));
}

TEST(ChangelogLineRows, CountsCharactersInRowsOfFortyFive) {
  const std::vector<std::string> lines = {"", std::string(43, 'a'), std::string(44, 'a'),
                                          std::string(43, 'a') + "\xc3\xa9"};
  EXPECT_EQ(changelog_line_rows(lines), (std::vector<std::size_t>{2, 2, 3, 3}));
}

TEST(RestartUpdatedProgram, StartsTheInstalledProgramWithTheGivenArguments) {
  testing::TempFolder temp;
  const fs::path out = temp.path() / "arguments";
  testing::write_file(temp.path() / "tarvo2-pc",
                      "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.string() + ".tmp'\nmv '" +
                          out.string() + ".tmp' '" + out.string() + "'\n");
  fs::permissions(temp.path() / "tarvo2-pc", fs::perms::owner_all);
  config::UpdateConfig config;
  config.program_folder = temp.path();
  config.executable_name = "tarvo2-pc";
  const std::vector<std::string> arguments = {"--live-skating", "two words"};
  ASSERT_TRUE(restart_updated_program(config, arguments));
  for (int i = 0; i < 500 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(testing::read_file(out), "--live-skating|two words|");
  config.executable_name = "missing";
  EXPECT_FALSE(restart_updated_program(config, arguments));
}

}  // namespace
}  // namespace tarvo2::update::status
