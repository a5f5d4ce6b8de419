#include "lib/tarvo2-update/src/command/update_command.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-platform/src/process/process.hpp"
#include "lib/tarvo2-update/src/staging/update_staging.hpp"
#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/release_server_test_fixture.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"
#include "lib/tarvo2-update/testing/zip_writer.hpp"

namespace tarvo2::update::command {
namespace {

namespace fs = std::filesystem;
using testing::to_hex;
using testing::write_file;

// Data that does not compress, so that the package arrives in many pieces.
std::string level_data() {
  std::string data(300000, '\0');
  std::uint32_t state = 1;
  for (auto& c : data) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

constexpr std::string_view kNewProgram = "#!/bin/sh\necho \"tarvo2-pc 0.4.0 runs with $*\"\n";

struct Collected {
  std::string out;
  std::string err;
  CommandOutput output() {
    return {[this](std::string_view text) { out += text; },
            [this](std::string_view text) { err += text; }};
  }
};

class UpdateCommand : public testing::ReleaseServerTest {
 protected:
  // Publishes release `version` with a Linux package holding the new program.
  static void publish(const std::string& version, bool with_linux_package = true) {
    const auto zip =
        testing::build_zip({{"release/tarvo2-pc", std::string(kNewProgram), false, 0100755},
                            {"release/data/level.bin", level_data()}});
    const std::string bytes(zip.begin(), zip.end());
    const std::string release = "owner/game/releases/download/v" + version + "/";
    server_->put(release + "game-linux.zip", bytes);
    std::string manifest = "tarvo2 release 1\nversion " + version + "\n";
    if (with_linux_package) {
      manifest += fmt::format("asset linux game-linux.zip {} {}\n", bytes.size(),
                              to_hex(testing::openssl_sha256(folder_->path(), bytes)));
    }
    server_->publish_manifest(version, manifest, key_->sign_manifest(manifest));
  }
};

TEST_F(UpdateCommand, InstallsANewerReleaseAndSaysSo) {
  publish("0.4.0");
  write_file(program() / staging::kPackageWorkName, "left by an interrupted run");
  Collected collected;
  EXPECT_TRUE(run_update(config(), "tarvo2-pc", collected.output()));
  EXPECT_EQ(collected.err, "");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < collected.out.size();) {
    const auto end = collected.out.find('\n', start);
    lines.push_back(collected.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 4u) << collected.out;
  EXPECT_EQ(lines.front(), "tarvo2-pc 0.3.3: looking for a newer release in owner/game");
  EXPECT_EQ(lines.back(), "release 0.4.0 is in place: start tarvo2-pc again to run it");
  int previous = -10;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    int percentage = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "downloading: %d%%", &percentage), 1) << lines[i];
    EXPECT_GE(percentage, previous + 10) << collected.out;
    previous = percentage;
  }
  EXPECT_EQ(testing::read_file(program() / "tarvo2-pc"), kNewProgram);
  EXPECT_FALSE(fs::exists(program() / staging::kPackageWorkName));
}

TEST_F(UpdateCommand, NewestOrForeignReleaseIsNoUpdate) {
  for (const auto& [version, linux_package] : std::vector<std::pair<std::string, bool>>{
           {"0.3.3", true}, {"0.2.9", true}, {"0.5.0", false}}) {
    publish(version, linux_package);
    Collected collected;
    EXPECT_TRUE(run_update(config(), "tarvo2-pc", collected.output())) << version;
    EXPECT_TRUE(collected.out.ends_with("\nthis is the newest release\n")) << collected.out;
    EXPECT_EQ(testing::read_file(program() / "tarvo2-pc"), "old program");
  }
}

TEST_F(UpdateCommand, FailureSaysNothingChanged) {
  Collected missing;
  EXPECT_FALSE(run_update(std::nullopt, "tarvo2-pc", missing.output()));
  EXPECT_EQ(missing.err,
            "this build does not update: only a release build that names its repository does "
            "(docs/release/auto-update.md)\n");

  publish("0.4.0");
  auto wrong_key = config();
  wrong_key.release_key[0] ^= 0x40;
  Collected refused;
  EXPECT_FALSE(run_update(wrong_key, "tarvo2-pc", refused.output()));
  EXPECT_EQ(refused.err,
            "update failed, nothing changed: the release manifest's signature does not match this "
            "build's update key\n");

  auto offline = config();
  offline.base_address = "https://127.0.0.1:1";
  Collected unreachable;
  EXPECT_FALSE(run_update(offline, "tarvo2-pc", unreachable.output()));
  EXPECT_TRUE(unreachable.err.starts_with(
      "update failed, nothing changed: " + config::manifest_address(offline) + ": "))
      << unreachable.err;
  EXPECT_EQ(testing::read_file(program() / "tarvo2-pc"), "old program");
}

TEST_F(UpdateCommand, ServerCheckOnlyReportsANewerRelease) {
  publish("0.4.0");
  Collected newer;
  report_server_update_check(config(), "tarvo2-pc", newer.output());
  EXPECT_EQ(newer.err,
            "release 0.4.0 is out (this is 0.3.3): stop the server and run tarvo2-pc --update\n");
  EXPECT_EQ(testing::read_file(program() / "tarvo2-pc"), "old program");

  publish("0.3.3");
  Collected same;
  report_server_update_check(config(), "tarvo2-pc", same.output());
  EXPECT_EQ(same.err, "");

  auto offline = config();
  offline.base_address = "https://127.0.0.1:1";
  Collected failed;
  report_server_update_check(offline, "tarvo2-pc", failed.output());
  EXPECT_TRUE(failed.err.starts_with("update check failed: ")) << failed.err;
}

TEST(DownloadProgressPrinter, PrintsTheFirstPieceThenEveryTenPercent) {
  std::string out;
  DownloadProgressPrinter printer([&out](std::string_view text) { out += text; });
  for (const std::uint64_t done : {1u, 5u, 10u, 19u, 20u, 55u, 100u}) printer(done, 100);
  EXPECT_EQ(out, "downloading: 1%\ndownloading: 19%\ndownloading: 55%\ndownloading: 100%\n");
  std::string huge;
  DownloadProgressPrinter saturating([&huge](std::string_view text) { huge += text; });
  saturating(UINT64_MAX, 0);
  EXPECT_EQ(huge, fmt::format("downloading: {}%\n", UINT64_MAX));
}

// The end-to-end run: a copy of this test program stands in for the
// executable in a program folder of its own and runs the update, finding its
// folder as the real executable does.
TEST_F(UpdateCommand, EndToEndReplacesTheProgramFolderAndTheNewProgramStarts) {
  publish("0.4.0");
  fs::copy_file("/proc/self/exe", program() / "tarvo2-pc", fs::copy_options::overwrite_existing);
  const auto child = platform::process::run_and_capture(
      "env", {"env", "TARVO2_UPDATE_CHILD_KEY=" + key_->public_key_hex(),
              "TARVO2_UPDATE_CHILD_BASE=" + server_->base_address(),
              "TARVO2_UPDATE_CHILD_ROOTS=" + server_->authority().string(),
              (program() / "tarvo2-pc").string(),
              "--gtest_filter=UpdateCommandChild.RunsTheUpdateOfItsOwnFolder"});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->exit_code, 0) << child->standard_output;
  EXPECT_NE(
      child->standard_output.find("release 0.4.0 is in place: start tarvo2-pc again to run it\n"),
      std::string::npos)
      << child->standard_output;
  // The old program's copy went with the clean-up at the end of the staging.
  const std::map<std::string, std::string> expected = {
      {"tarvo2-pc", std::string(kNewProgram)},
      {"config.json", "settings"},
      {"data/", ""},
      {"data/level.bin", level_data()},
  };
  EXPECT_EQ(testing::folder_contents(program()), expected);
  const auto started = platform::process::run_and_capture((program() / "tarvo2-pc").string(),
                                                 {"tarvo2-pc", "--live-skating"});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->standard_output, "tarvo2-pc 0.4.0 runs with --live-skating\n");
}

TEST(UpdateCommandChild, RunsTheUpdateOfItsOwnFolder) {
  const char* key = std::getenv("TARVO2_UPDATE_CHILD_KEY");
  if (key == nullptr) GTEST_SKIP() << "only run as the end-to-end test's program";
  auto config = config::new_update_config(key, "owner/game", "0.3.3", "tarvo2-pc");
  ASSERT_TRUE(config);
  config->base_address = std::getenv("TARVO2_UPDATE_CHILD_BASE");
  config->trust_roots = std::getenv("TARVO2_UPDATE_CHILD_ROOTS");
  EXPECT_TRUE(run_update(config, "tarvo2-pc"));
}

}  // namespace
}  // namespace tarvo2::update::command
