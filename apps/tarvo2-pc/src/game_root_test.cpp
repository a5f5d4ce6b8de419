#include "apps/tarvo2-pc/src/game_root.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/tarvo2-pc/src/port_settings.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;
using platform::DialogLevel;

// A game folder on disk whose archives hold only a table-of-contents block
// of `table_length` bytes; the archive reader is replaced by a recorder.
class GameFolder : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tarvo2-root-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    game_ = base_ / "Tarvo 2";
    ::unsetenv("TARVO2_GAME_ROOT");
    ::setenv("TARVO2_SAVE_ROOT", (base_ / "save").c_str(), 1);

    services_ = default_game_root_services();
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
    services_.parse_archive_toc =
        [this](std::span<const std::uint8_t> table) -> base::Result<void, std::string> {
      parsed_sizes_.push_back(table.size());
      return base::Ok{};
    };
    services_.archive_header_length =
        [](std::span<const std::uint8_t> header) -> std::optional<std::uint64_t> {
      // The last header byte stands for the length; 0xFF for one that overflows.
      if (header.size() != 48 || header[47] == 0xFF) return std::nullopt;
      return header[47];
    };
  }
  void TearDown() override {
    ::unsetenv("TARVO2_SAVE_ROOT");
    fs::remove_all(base_);
  }

  static void write_block(const fs::path& path, std::uint32_t declared, std::size_t size,
                          char first = 'Q') {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    bytes[0] = first;
    bytes[12] = static_cast<char>(declared >> 24);
    bytes[13] = static_cast<char>(declared >> 16);
    bytes[14] = static_cast<char>(declared >> 8);
    bytes[15] = static_cast<char>(declared);
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static fs::path native(const fs::path& folder, std::string_view relative) {
    std::string text(relative);
    for (char& c : text) c = c == '\\' ? '/' : c;
    return folder / text;
  }

  void make_game(const fs::path& folder) {
    for (const auto& archive : kGameArchives)
      write_block(native(folder, archive.relative_path), 24, 24);
    std::ofstream(folder / "default.xex") << "XEX2 and the rest";
  }

  fs::path base_;
  fs::path game_;
  GameRootServices services_;
  std::vector<std::pair<DialogLevel, std::string>> messages_;
  std::vector<std::optional<fs::path>> choices_;
  std::vector<std::size_t> parsed_sizes_;
};

TEST_F(GameFolder, AllTwentyArchivesMustBeReadable) {
  make_game(game_);
  ASSERT_TRUE(validate_game_folder(game_, services_));
  EXPECT_EQ(parsed_sizes_, std::vector<std::size_t>(20, 24));

  fs::remove(native(game_, "data\\content\\createacharacter.qar"));
  parsed_sizes_.clear();
  auto missing = validate_game_folder(game_, services_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "data\\content\\createacharacter.qar is missing");
  EXPECT_EQ(parsed_sizes_.size(), 19u);
}

TEST_F(GameFolder, HeaderFilesStandInOnlyForMarkedArchives) {
  make_game(game_);
  write_block(native(game_, "data\\qar\\scene.qh"), 40, 40);
  write_block(native(game_, "data\\qar\\render.qh"), 32, 32);
  ASSERT_TRUE(validate_game_folder(game_, services_));
  // render.qar (first) is read from itself, scene.qar (fifth) from its .qh.
  EXPECT_EQ(parsed_sizes_[0], 24u);
  EXPECT_EQ(parsed_sizes_[4], 40u);
}

TEST_F(GameFolder, BrokenTableBlocksAreReasonsNotCrashes) {
  make_game(game_);
  const fs::path render = native(game_, "data\\qar\\render.qar");
  struct Case {
    std::uint32_t declared;
    std::size_t size;
    char first;
    std::string reason;
  };
  const Case cases[] = {
      {8, 24, 'Q', "HeaderOutsideFile { declared: 8, actual: 16 }"},
      // A declared length far past the file's end is refused before any
      // buffer of that size exists.
      {0xFFFFFFF0u, 24, 'Q', "failed to read " + render.string() + ": unexpected end of file"},
      {0, 12, 'Q', "failed to read " + render.string() + ": unexpected end of file"},
      {0, 40, 'E', "failed to read " + render.string() + ": unexpected end of file"},
      {0, 48, 'E', "HeaderOutsideFile { declared: 7, actual: 48 }"},
      {0, 48, 'F', "IntegerOverflow"},
  };
  for (const auto& c : cases) {
    write_block(render, c.declared, c.size, c.first);
    if (c.first != 'Q') {
      // The "EB" form; 'F' marks a length that overflows.
      std::fstream file(render, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(0);
      file.put('E');
      file.put('B');
      if (c.size == 48) {
        file.seekp(47);
        file.put(c.first == 'F' ? '\xff' : '\x07');
      }
    }
    auto result = validate_game_folder(game_, services_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "data\\qar\\render.qar cannot be read (" + c.reason + ")");
  }
}

TEST_F(GameFolder, EnvironmentRootIsTakenWithoutAnyCheck) {
  ::setenv("TARVO2_GAME_ROOT", "/nowhere", 1);
  auto root = explain_missing_game_root(services_);
  ::unsetenv("TARVO2_GAME_ROOT");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, fs::path("/nowhere"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(GameFolder, FirstRunAsksUntilAGameIsChosenAndRemembersIt) {
  make_game(game_);
  fs::create_directories(base_ / "other");
  std::ofstream(base_ / "other" / "notes.xex") << "just text";
  choices_ = {base_ / "other" / "notes.xex", game_ / "default.xex"};

  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, game_);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].first, DialogLevel::kInformation);
  EXPECT_TRUE(messages_[0].second.starts_with("Welcome! Locate your copy of Tarvo 2"));
  EXPECT_EQ(messages_[1],
            std::make_pair(DialogLevel::kWarning,
                           std::string("That is not a Tarvo 2 game folder: the file is not an Xbox "
                                       "360 executable.\n\nSelect the .xex file in the folder "
                                       "that holds the game's data folder.")));
  const PortSettings saved = load_port_settings();
  EXPECT_EQ(saved.game_root, game_.string());
  EXPECT_EQ(saved.changelog_seen, "0.3.3");

  // The next launch finds it without asking.
  messages_.clear();
  auto again = explain_missing_game_root(services_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, game_);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(GameFolder, AStaleSavedRootAsksAgainAndKeepsTheChangelogMark) {
  make_game(game_);
  ASSERT_TRUE(save_port_settings(PortSettings{(base_ / "gone").string(), "", {"a.pkg"}, ""}));
  choices_ = {base_ / "image.iso", game_ / "default.xex"};
  services_.mount_disc_image = [](const fs::path&) -> base::Result<void, std::string> {
    return base::Err(std::string("no volume descriptor"));
  };

  auto root = explain_missing_game_root(services_);
  ASSERT_TRUE(root);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].first, DialogLevel::kWarning);
  EXPECT_TRUE(messages_[0].second.starts_with("Tarvo 2 was not found at " +
                                              (base_ / "gone").string() +
                                              ": data\\qar\\render.qar is missing.\n\nLocate"));
  EXPECT_EQ(messages_[1].second,
            "The disc image could not be read: no volume descriptor.\n\nSelect Tarvo 2's .xex "
            "file or disc image.");
  const PortSettings saved = load_port_settings();
  EXPECT_EQ(saved, (PortSettings{game_.string(), "", {"a.pkg"}, ""}));
}

TEST_F(GameFolder, CancelChoosesNothingAndAFailedChooserIsAnError) {
  testing::internal::CaptureStderr();
  auto cancelled = explain_missing_game_root(services_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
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
