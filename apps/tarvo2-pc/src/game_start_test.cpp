#include "apps/tarvo2-pc/src/game_start.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo2::app {
namespace {

using std::chrono::milliseconds;

struct Fakes {
  bool has_config = true;
  bool restart = false;
  std::optional<std::string> live_error;
  std::optional<std::string> relaunch_error;
  std::atomic<int> clean_ups{0};
  int relaunches = 0;
  std::vector<std::string> order;

  GameStartServices services() {
    GameStartServices s;
    s.new_update_config = [this]() -> std::optional<UpdateConfig> {
      if (!has_config) return std::nullopt;
      UpdateConfig config;
      config.program_folder = "/opt/tarvo2";
      config.executable_name = "tarvo2-pc";
      return config;
    };
    s.clean_up_previous_update = [this](const std::filesystem::path& folder) {
      EXPECT_EQ(folder, std::filesystem::path("/opt/tarvo2"));
      ++clean_ups;
      return true;
    };
    s.run_live_game = [this](const MountedGame&) -> base::Result<void, std::string> {
      order.push_back("live game");
      if (live_error) return base::Err(*live_error);
      return base::Ok{};
    };
    s.restart_requested = [this] { return restart; };
    s.relaunch_updated_game = [this](const UpdateConfig&) -> base::Result<void, std::string> {
      ++relaunches;
      if (relaunch_error) return base::Err(*relaunch_error);
      return base::Ok{};
    };
    s.clean_up_pause = milliseconds(0);
    return s;
  }

  void wait_for_clean_up() {
    for (int i = 0; i < 500 && clean_ups == 0; ++i) std::this_thread::sleep_for(milliseconds(2));
  }
};

TEST(RunGame, CleansUpBesideTheGameAndRelaunchesOnRequest) {
  Fakes fakes;
  fakes.restart = true;
  ASSERT_TRUE(run_game(MountedGame{}, fakes.services()));
  fakes.wait_for_clean_up();
  EXPECT_EQ(fakes.clean_ups, 1);
  EXPECT_EQ(fakes.relaunches, 1);
}

TEST(RunGame, WithoutAConfigurationNeitherCleansUpNorRelaunches) {
  Fakes fakes;
  fakes.has_config = false;
  fakes.restart = true;
  ASSERT_TRUE(run_game(MountedGame{}, fakes.services()));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(fakes.clean_ups, 0);
  EXPECT_EQ(fakes.relaunches, 0);
}

TEST(RunGame, LiveGameErrorIsReturnedAndNeverRelaunches) {
  Fakes fakes;
  fakes.restart = true;
  fakes.live_error = "the window could not be created";
  auto result = run_game(MountedGame{}, fakes.services());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the window could not be created");
  EXPECT_EQ(fakes.relaunches, 0);
  fakes.wait_for_clean_up();
}

TEST(RunGame, FailedRelaunchIsAnError) {
  Fakes fakes;
  fakes.restart = true;
  fakes.relaunch_error = "No such file or directory";
  auto result = run_game(MountedGame{}, fakes.services());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the updated game could not be started: No such file or directory");
  fakes.wait_for_clean_up();
}

TEST(UpdateCleanUp, GivesUpAfterFortyFailedAttempts) {
  int attempts = 0;
  const auto failing = [&](const std::filesystem::path&) {
    ++attempts;
    return false;
  };
  EXPECT_EQ(run_update_clean_up(failing, "/opt", milliseconds(0)), 40);
  EXPECT_EQ(attempts, 40);
  int calls = 0;
  const auto third_time = [&](const std::filesystem::path&) { return ++calls == 3; };
  EXPECT_EQ(run_update_clean_up(third_time, "/opt", milliseconds(0)), 3);
}

}  // namespace
}  // namespace tarvo2::app
