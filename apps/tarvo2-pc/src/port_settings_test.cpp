#include "apps/tarvo2-pc/src/port_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;

PortSettings settings(std::string game_root, std::string changelog_seen,
                      std::vector<std::string> linked_dlc, std::string tarvo3_data) {
  return PortSettings{std::move(game_root), std::move(changelog_seen), std::move(linked_dlc),
                      std::move(tarvo3_data)};
}

TEST(PortSettingsLoad, KeepsWhatItCanAndDefaultsTheRest) {
  struct Case {
    const char* label;
    std::string text;
    PortSettings expected;
  };
  const Case cases[] = {
      {"full", R"({"game_root": "G:\\tarvo", "changelog_seen": "0.3.3",
                   "linked_dlc": ["a.pkg", "b.pkg"], "tarvo3_data": "T"})",
       settings("G:\\tarvo", "0.3.3", {"a.pkg", "b.pkg"}, "T")},
      {"empty object", "{}", settings("", "", {}, "")},
      {"braces with white space", " {\n\t} ", settings("", "", {}, "")},
      {"array at the top", R"(["game_root", "x"])", settings("", "", {}, "")},
      {"root as a number", R"({"game_root": 5, "changelog_seen": "0.3.3", "linked_dlc": ["a"]})",
       settings("", "0.3.3", {"a"}, "")},
      {"number among the list", R"({"game_root": "g", "linked_dlc": ["a", 1]})",
       settings("g", "", {}, "")},
      {"list given as text", R"({"linked_dlc": "a"})", settings("", "", {}, "")},
      {"first key wins", R"({"game_root": "first", "game_root": "second",
                             "linked_dlc": ["1"], "linked_dlc": ["2"]})",
       settings("first", "", {"1"}, "")},
      {"missing comma loses everything", R"({"game_root": "g" "linked_dlc": ["a"]})",
       settings("", "", {}, "")},
      {"unknown members are passed over",
       R"({"extra": {"deep": [1, true, null]}, "game_root": "g", "n": -1.5})",
       settings("g", "", {}, "")},
      {"anything after the object is ignored", R"({"game_root": "g"} trailing)",
       settings("g", "", {}, "")},
      {"keys compare exactly", R"({"Game_Root": "g"})", settings("", "", {}, "")},
      {"cut short", R"({"game_root": "g", )", settings("", "", {}, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port_settings(c.text), c.expected) << c.label;
}

TEST(PortSettingsSave, WritesTheFixedForm) {
  EXPECT_EQ(format_port_settings(settings("g", "0.3.3", {}, "")),
            "{\n"
            "  \"game_root\": \"g\",\n"
            "  \"changelog_seen\": \"0.3.3\",\n"
            "  \"linked_dlc\": [],\n"
            "  \"tarvo3_data\": \"\"\n"
            "}\n");
  EXPECT_EQ(format_port_settings(settings("", "", {"one"}, "t")),
            "{\n"
            "  \"game_root\": \"\",\n"
            "  \"changelog_seen\": \"\",\n"
            "  \"linked_dlc\": [\n"
            "    \"one\"\n"
            "  ],\n"
            "  \"tarvo3_data\": \"t\"\n"
            "}\n");
}

class SaveRoot : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tarvo2-settings-" + std::to_string(platform::process::current_process_id())) /
            "nested" / "saves";
    ::setenv("TARVO2_SAVE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARVO2_SAVE_ROOT");
    fs::remove_all(root_.parent_path().parent_path());
  }
  std::string file_text() const {
    std::stringstream text;
    text << std::ifstream(root_ / "config.json").rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST_F(SaveRoot, SaveCreatesTheFolderAndLoadReadsBackEveryCharacter) {
  EXPECT_EQ(load_port_settings(), PortSettings{});  // no file yet
  const PortSettings saved =
      settings("C:\\Games\\\"Tarvo\"\t\x01", "0.3.3", {"a/b.pkg", "\xc3\xa9"}, "");
  ASSERT_TRUE(save_port_settings(saved));
  EXPECT_EQ(load_port_settings(), saved);
  EXPECT_NE(file_text().find(R"("C:\\Games\\\"Tarvo\"\t\u0001")"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "config.json.tmp"));
}

TEST_F(SaveRoot, UnknownMembersDisappearOnTheNextSave) {
  fs::create_directories(root_);
  std::ofstream(root_ / "config.json") << R"({"game_root": "g", "extra": "x"})";
  ASSERT_TRUE(save_port_settings(load_port_settings()));
  EXPECT_EQ(file_text().find("extra"), std::string::npos);
}

// The files moved aside next to config.json.
std::vector<fs::path> kept_aside(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
      kept.push_back(entry.path());
    }
  }
  return kept;
}

TEST_F(SaveRoot, FilesThatCannotBeUsedAreKeptAsideAndNamed) {
  fs::create_directories(root_);
  const fs::path file = root_ / "config.json";
  struct Case {
    const char* label;
    std::string text;
    std::string fault;
  };
  const std::string big = "{\"game_root\": \"" + std::string(kPortSettingsMaxBytes, 'x') + "\"}";
  const Case cases[] = {
      {"trailing comma", R"({"game_root": "g", "linked_dlc": ["a.pkg"],})", "is not a JSON object"},
      {"byte-order mark", "\xef\xbb\xbf{\"game_root\": \"g\"}", "is not a JSON object"},
      {"invalid UTF-8", "{\"game_root\": \"\xff\"}", "is not valid UTF-8 text"},
      {"empty", "", "is not a JSON object"},
      {"too large", big, "is larger than 1048576 bytes, far more than a settings file holds"},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << c.text;
    const LoadedPortSettings loaded = load_port_settings_reporting();
    EXPECT_EQ(loaded.settings, PortSettings{}) << c.label;
    const auto kept = kept_aside(root_);
    ASSERT_EQ(kept.size(), 1u) << c.label;
    EXPECT_FALSE(fs::exists(file)) << c.label;
    std::stringstream moved;
    moved << std::ifstream(kept[0], std::ios::binary).rdbuf();
    EXPECT_EQ(moved.str(), c.text) << c.label;
    ASSERT_TRUE(loaded.warning) << c.label;
    EXPECT_EQ(loaded.warning->rfind("warning: the settings file " + file.string() + " " + c.fault, 0),
              0u)
        << *loaded.warning;
    EXPECT_NE(loaded.warning->find("it was kept as " + kept[0].string()), std::string::npos)
        << *loaded.warning;
    fs::remove(kept[0]);
  }
  // A good file says nothing and stays.
  std::ofstream(file) << R"({"game_root": "g"})";
  const LoadedPortSettings good = load_port_settings_reporting();
  EXPECT_EQ(good.settings.game_root, "g");
  EXPECT_FALSE(good.warning);
  EXPECT_TRUE(kept_aside(root_).empty());
}

TEST_F(SaveRoot, AFolderInTheFilesPlaceIsReportedAndTheSaveNamesThePath) {
  fs::create_directories(root_ / "config.json");
  const LoadedPortSettings loaded = load_port_settings_reporting();
  EXPECT_EQ(loaded.settings, PortSettings{});
  ASSERT_TRUE(loaded.warning);
  EXPECT_EQ(*loaded.warning, "warning: the settings file " + (root_ / "config.json").string() +
                                 " is not a file; the settings start from defaults and cannot be "
                                 "saved until it is removed");
  EXPECT_TRUE(fs::is_directory(root_ / "config.json"));

  auto saved = save_port_settings(PortSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message().rfind((root_ / "config.json").string() + ": ", 0), 0u)
      << saved.error().message();
}

TEST_F(SaveRoot, AFailedSaveLeavesThePreviousFileWhole) {
  const PortSettings first = settings("first", "0.3.3", {"a"}, "");
  ASSERT_TRUE(save_port_settings(first));
  const std::string before = file_text();
  // The temporary file cannot be created, as if the disk refused the write.
  fs::create_directories(root_ / "config.json.tmp");
  EXPECT_FALSE(save_port_settings(settings("second", "", {}, "")));
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(load_port_settings(), first);
}

TEST(PortSettingsPath, FollowsTheSaveRootOrTheWorkingDirectory) {
  ::setenv("TARVO2_SAVE_ROOT", "", 1);
  EXPECT_EQ(*port_settings_path(), fs::path("config.json"));
  ::unsetenv("TARVO2_SAVE_ROOT");
  EXPECT_EQ(*port_settings_path(), fs::current_path() / "config.json");
}

}  // namespace
}  // namespace tarvo2::app
