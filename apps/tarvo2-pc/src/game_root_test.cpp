#include "apps/tarvo2-pc/src/game_root.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/tarvo2-pc/src/port_settings.hpp"
#include "apps/tarvo2-pc/testing/disc_image_copy.hpp"
#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;
using formats::testing::bytes_of;
using formats::testing::GameFolderOptions;
using formats::testing::write_file;
using formats::testing::write_game_folder;
using platform::DialogLevel;

GameFolderOptions mixed_case() {
  GameFolderOptions options;
  options.mixed_case_names = true;
  return options;
}

// Game copies on disk, read by the real archive and disc-image readers; only
// the dialogs are replaced, by a recorder and a list of answers.
class GameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("tarvo2-root-" + std::to_string(platform::process::current_process_id()));
    fs::remove_all(base_);
    game_ = base_ / "Tarvo 2";
    ::unsetenv("TARVO2_GAME_ROOT");
    ::setenv("TARVO2_SAVE_ROOT", (base_ / "save").c_str(), 1);

    services_.show_message = [this](DialogLevel level, const std::string& text) {
      messages_.emplace_back(level, text);
    };
    services_.choose_file = [this](const platform::FileDialogRequest& request)
        -> base::Result<std::optional<fs::path>, std::string> {
      EXPECT_EQ(request.title, "Locate Tarvo 2's .xex file or disc image");
      if (choices_.empty()) return std::optional<fs::path>();
      auto next = choices_.front();
      choices_.erase(choices_.begin());
      return next;
    };
  }
  void TearDown() override {
    ::unsetenv("TARVO2_SAVE_ROOT");
    fs::remove_all(base_);
  }

  // The host path of an archive of `game_`, by its game path.
  fs::path archive(std::string_view game_path) const {
    std::string text(game_path);
    for (char& c : text) c = c == '\\' ? '/' : c;
    return game_ / text;
  }

  fs::path base_;
  fs::path game_;
  GameRootServices services_;
  std::vector<std::pair<DialogLevel, std::string>> messages_;
  std::vector<std::optional<fs::path>> choices_;
};

TEST_F(GameFolder, AllTwentyArchivesMustBePresent) {
  write_game_folder(game_.string());
  EXPECT_TRUE(validate_game_folder(game_));

  fs::remove(archive("data\\content\\createacharacter.qar"));
  auto missing = validate_game_folder(game_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "data\\content\\createacharacter.qar is missing");

  auto empty = validate_game_folder(base_ / "nowhere");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "data\\qar\\render.qar is missing (the game root does not exist)");
}

TEST_F(GameFolder, FolderNamesInAnyLetterCaseAreFound) {
  write_game_folder(game_.string(), mixed_case());
  ASSERT_TRUE(fs::exists(game_ / "DATA" / "qar" / "RENDER.QAR"));
  auto valid = validate_game_folder(game_);
  EXPECT_TRUE(valid) << valid.error();
}

TEST_F(GameFolder, HeaderFilesStandInOnlyForMarkedArchives) {
  // The writer breaks the own table of every archive that has a header file
  // beside it, so the check passes only when those are read from the header.
  write_game_folder(game_.string());
  // A header beside an unmarked archive is never read.
  write_file(archive("data\\qar\\render.qh"), bytes_of("not a table of contents"));
  auto valid = validate_game_folder(game_);
  EXPECT_TRUE(valid) << valid.error();

  // Without its header file the archive's own (broken) table is read.
  fs::remove(archive("data\\qar\\scene.qh"));
  auto broken = validate_game_folder(game_);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(),
            "data\\qar\\scene.qar cannot be read (invalid KX QAR archive: "
            "UnknownMagic([0, 0, 0, 0]))");
}

TEST_F(GameFolder, BrokenTablesAreReasonsNotCrashes) {
  write_game_folder(game_.string());
  const fs::path render = archive("data\\qar\\render.qar");
  const std::string short_read = render.string() + ": failed to fill whole buffer";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  auto header = [](std::string_view magic, std::uint32_t length, std::size_t size) {
    auto bytes = bytes_of(magic);
    bytes.resize(size);
    return formats::testing::patched(
        bytes, 12,
        {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
         static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  };
  const Case cases[] = {
      {"declared below the fixed header", header("QAR4", 8, 24),
       "invalid KX QAR archive: HeaderOutsideFile { declared: 8, actual: 16 }"},
      // Refused before any buffer of that size exists.
      {"declared far past the end", header("QAR4", 0xFFFFFFF0u, 24), short_read},
      {"shorter than the fixed header", bytes_of("QAR4 short"), short_read},
      {"KQ form shorter than its header", header("KQ", 48, 40), short_read},
      {"KQ form declared below its header", header("KQ", 7, 48),
       "invalid KX QAR archive: HeaderOutsideFile { declared: 7, actual: 48 }"},
      {"unknown layout", header("ZIP!", 16, 16),
       "invalid KX QAR archive: UnknownMagic([90, 73, 80, 33])"},
      {"empty file", {}, short_read},
  };
  for (const auto& c : cases) {
    write_file(render, c.bytes);
    auto result = validate_game_folder(game_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "data\\qar\\render.qar cannot be read (" + c.reason + ")") << c.name;
  }
}

TEST_F(GameFolder, EnvironmentRootMustHoldTheGame) {
  write_game_folder(game_.string());
  ::setenv("TARVO2_GAME_ROOT", game_.c_str(), 1);
  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ((*root)->root, game_);
  EXPECT_EQ((*root)->archives.base_archives().size(), 20u);

  ::setenv("TARVO2_GAME_ROOT", "/nowhere", 1);
  auto missing = explain_missing_game_root(services_);
  ::unsetenv("TARVO2_GAME_ROOT");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "TARVO2_GAME_ROOT=/nowhere is not Tarvo 2: data\\qar\\render.qar is missing (the "
            "game root does not exist)");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(GameFolder, FirstRunAsksUntilAGameIsChosenAndRemembersIt) {
  write_game_folder(game_.string());
  write_file(base_ / "other" / "notes.xex", bytes_of("just text"));
  write_file(base_ / "other" / "tiny.xex", bytes_of("XE"));
  choices_ = {base_ / "other" / "notes.xex", base_ / "other" / "tiny.xex", game_ / "default.xex"};

  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ((*root)->root, game_);
  EXPECT_EQ((*root)->archives.base_archives().size(), 20u);
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_EQ(messages_[0].first, DialogLevel::kInformation);
  EXPECT_TRUE(messages_[0].second.starts_with("Welcome! Locate your copy of Tarvo 2"));
  const std::string advice =
      ".\n\nSelect the .xex file in the folder that holds the game's data folder.";
  EXPECT_EQ(messages_[1],
            std::make_pair(DialogLevel::kWarning,
                           "That is not a Tarvo 2 game folder: the file is not an Xbox 360 "
                           "executable" +
                               advice));
  EXPECT_EQ(messages_[2].second,
            "That is not a Tarvo 2 game folder: the file cannot be read (failed to fill whole "
            "buffer)" +
                advice);
  const PortSettings saved = load_port_settings();
  EXPECT_EQ(saved.game_root, game_.string());
  EXPECT_EQ(saved.changelog_seen, "0.3.3");

  // The next launch finds it without asking.
  messages_.clear();
  auto again = explain_missing_game_root(services_);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->root, game_);
  EXPECT_EQ((*again)->archives.base_archives().size(), 20u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(GameFolder, ADiscImageIsReadInsideAndSavedAsTheRoot) {
  write_game_folder(game_.string(), mixed_case());
  const fs::path image = base_ / "Tarvo 2.ISO";
  app::testing::write_disc_image_of(game_, image);
  fs::remove(game_ / "default.xex");
  const fs::path no_executable = base_ / "data only.iso";
  app::testing::write_disc_image_of(game_, no_executable);
  write_file(base_ / "text.iso", bytes_of("not an image"));
  fs::remove_all(game_);
  choices_ = {base_ / "text.iso", base_ / "gone.iso", no_executable, image};

  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ((*root)->root, image);
  EXPECT_EQ((*root)->archives.base_archives().size(), 20u);
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_EQ(messages_[1].second,
            "The disc image could not be read: not an Xbox disc image (no XDVDFS volume).\n\n"
            "Select Tarvo 2's .xex file or disc image.");
  EXPECT_EQ(messages_[2].second,
            "The disc image could not be read: " + (base_ / "gone.iso").string() +
                ": No such file or directory (os error 2).\n\nSelect Tarvo 2's .xex file or "
                "disc image.");
  EXPECT_EQ(messages_[3],
            std::make_pair(DialogLevel::kWarning,
                           "That is not a Tarvo 2 game folder: the file cannot be read (" +
                               no_executable.string() +
                               "/default.xex is not in the disc image).\n\nSelect the .xex file "
                               "in the folder that holds the game's data folder."));
  EXPECT_EQ(load_port_settings().game_root, image.string());

  // The saved image is checked through the disc layer on the next launch.
  messages_.clear();
  auto again = explain_missing_game_root(services_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->root, image);
  EXPECT_EQ((*again)->archives.base_archives().size(), 20u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(GameFolder, AStaleSavedRootAsksAgainAndKeepsTheChangelogMark) {
  write_game_folder(game_.string());
  ASSERT_TRUE(save_port_settings(PortSettings{(base_ / "gone").string(), "", {"a.pkg"}, ""}));
  choices_ = {game_ / "default.xex"};

  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            std::make_pair(DialogLevel::kWarning,
                           "Tarvo 2 was not found at " + (base_ / "gone").string() +
                               ": data\\qar\\render.qar is missing (the game root does not "
                               "exist).\n\nLocate your copy of Tarvo "
                               "2 again: select its .xex file or its disc image (.iso)."));
  const PortSettings saved = load_port_settings();
  EXPECT_EQ(saved, (PortSettings{game_.string(), "", {"a.pkg"}, ""}));
}

TEST_F(GameFolder, CancelChoosesNothingAndAFailedChooserIsAnError) {
  ::testing::internal::CaptureStderr();
  auto cancelled = explain_missing_game_root(services_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "no game folder was chosen: " + (base_ / "save" / "config.json").string() +
                " names it as \"game_root\"\n");
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_FALSE(fs::exists(base_ / "save" / "config.json"));

  services_.choose_file =
      [](const platform::FileDialogRequest&) -> base::Result<std::optional<fs::path>, std::string> {
    return base::Err(std::string("no graphical display is available"));
  };
  auto failed = explain_missing_game_root(services_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "no game folder could be chosen (no graphical display is available); set "
            "TARVO2_GAME_ROOT to the game folder or disc image");
}

}  // namespace
}  // namespace tarvo2::app
