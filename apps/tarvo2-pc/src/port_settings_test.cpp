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

TEST_F(SaveRoot, DamagedFilesLoadAsDefaults) {
  fs::create_directories(root_);
  std::ofstream(root_ / "config.json") << "{\"game_root\": \"\xff\"}";
  EXPECT_EQ(load_port_settings(), PortSettings{});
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
