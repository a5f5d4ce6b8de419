#include "apps/tarvo2-pc/src/mounted_game.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;

// The only test that installs the process's read hook (one per process).
TEST(MountedGame, TheReadTraceSeesReadsThroughTheMountedGame) {
  const fs::path root = fs::temp_directory_path() /
                        ("tarvo2-mounted-" + std::to_string(platform::process::current_process_id()));
  fs::remove_all(root);
  const auto written = formats::testing::write_game_folder(root.string());
  auto archives = open_game_archives(root);
  ASSERT_TRUE(archives) << archives.error();

  // A linked pack as a loose archive; one entry shadows a base archive's.
  const std::string pack = (root / "retrofit.qar").string();
  const std::vector<formats::testing::QarFixtureEntry> pack_entries = {
      formats::testing::raw_entry("data\\unlocks\\retrofit.unlock", "GESTURES,Wave"),
      formats::testing::raw_entry("tarvo2\\archive.txt", "pack")};
  formats::testing::write_file(pack, formats::testing::write_qar(pack_entries, {}).bytes);
  std::vector<std::string> warnings;
  const std::string gone = (root / "gone.pkg").string();
  const MountedGame game =
      mount_game(GameCopy{root, std::move(*archives)}, {gone, pack}, warnings);
  ASSERT_EQ(game.archives->list_mounted_archives().size(), 1u);
  auto unlocks = game.archives->read_game_file("data/unlocks/retrofit.unlock");
  ASSERT_TRUE(unlocks);
  EXPECT_EQ(std::string(unlocks->begin(), unlocks->end()), "GESTURES,Wave");
  EXPECT_EQ(game.root, root);
  EXPECT_EQ(game.archives->base_archives().size(), 20u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("warning: the linked content " + gone + " cannot be read ("))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("; it is left out")) << warnings[0];

  // A zero delay still goes through the waiting path.
  install_read_trace(base::ReadTraceSettings{true, 0});
  ::testing::internal::CaptureStderr();
  auto bytes = game.archives->read_game_file("tarvo2/archive.txt");
  const std::string trace = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bytes);
  // The base archives come first.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "data\\qar\\render.qar");
  EXPECT_TRUE(trace.starts_with("read ")) << trace;
  EXPECT_NE(trace.find(" ms 19 bytes ["), std::string::npos) << trace;
  EXPECT_TRUE(trace.ends_with("] " + written.at(0) + " tarvo2\\archive.txt\n")) << trace;
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvo2::app
