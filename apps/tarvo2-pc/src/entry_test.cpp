// The executable end to end, run as a child process with a controlled
// environment.

#include "apps/tarvo2-pc/src/entry.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/tarvo2-pc/src/command_line.hpp"
#include "apps/tarvo2-pc/testing/disc_image_copy.hpp"
#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

using formats::testing::bytes_of;
using formats::testing::write_file;

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tarvo2-e2e-" + std::to_string(platform::process::current_process_id()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  RunResult run(std::vector<std::string> arguments, std::vector<std::string> environment) {
    const fs::path out = folder_ / "stdout";
    const fs::path err = folder_ / "stderr";
    // Crash reports of a failing run land in the test's folder.
    environment.push_back("TARVO2_SAVE_ROOT=" + folder_.string());
    environment.push_back("ASAN_OPTIONS=detect_leaks=1");
    arguments.insert(arguments.begin(), TARVO2_PC_EXECUTABLE);
    RunResult result;
    const auto exit_code = platform::process::run_with_output_files(
        {TARVO2_PC_EXECUTABLE, std::move(arguments), std::move(environment), out, err});
    if (!exit_code) return result;
    result.exit_code = *exit_code;
    result.out = read(out);
    result.err = read(err);
    return result;
  }

  static std::string read(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  fs::path make_game_root(std::initializer_list<const char*> folders) {
    const fs::path root = folder_ / "Tarvo 2";
    for (const char* folder : folders) fs::create_directories(root / folder);
    std::ofstream(root / "default.xex") << "XEX2";
    return root;
  }

  // A copy of the game as the fixture writers build it (twenty archives
  // beside default.xex), with the audio folder the data check looks for;
  // host names in mixed letter case when asked.
  fs::path make_game_copy(const std::string& name, bool mixed_case = false,
                          std::set<unsigned> omit = {}) {
    const fs::path root = folder_ / name;
    formats::testing::GameFolderOptions options;
    options.mixed_case_names = mixed_case;
    options.omit = std::move(omit);
    formats::testing::write_game_folder(root.string(), options);
    write_file(root / (mixed_case ? "DATA/Audio/music.txt" : "data/audio/music.txt"),
               bytes_of("music"));
    return root;
  }

  // The same tree inside a disc image; the folder is removed, so the image
  // is the only copy.
  fs::path make_disc_copy(const std::string& name, std::set<unsigned> omit = {}) {
    const fs::path tree = make_game_copy(name + " tree", false, std::move(omit));
    const fs::path image = folder_ / (name + ".iso");
    app::testing::write_disc_image_of(tree, image);
    fs::remove_all(tree);
    return image;
  }

  // The root the next launch finds saved in config.json.
  void save_game_root(const fs::path& root) {
    std::ofstream(folder_ / "config.json") << "{\"game_root\": \"" << root.string() << "\"}";
  }

  fs::path folder_;
};

TEST_F(Executable, CheckDataRecognisesACompleteDataRoot) {
  const fs::path root = make_game_root({"data/audio", "data/qar", "data/content", "data/db"});
  const auto result =
      run({"--check-data", "--probe-archives"}, {"TARVO2_GAME_ROOT=" + root.string()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "recognized Tarvo 2 data root: " + root.string() + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(Executable, CheckDataNamesEachMissingFolder) {
  const fs::path root = make_game_root({"data/audio", "data/content", "data/db"});
  auto result = run({"--check-data"}, {"TARVO2_GAME_ROOT=" + root.string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "missing: " + (root / "data/qar").string() + "\n");

  result = run({"--check-data"}, {"TARVO2_GAME_ROOT=" + (folder_ / "nowhere").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "missing: " + (folder_ / "nowhere/data").string() + "\n" +
                            "missing: " + (folder_ / "nowhere/data/audio").string() + "\n" +
                            "missing: " + (folder_ / "nowhere/data/qar").string() + "\n" +
                            "missing: " + (folder_ / "nowhere/data/content").string() + "\n" +
                            "missing: " + (folder_ / "nowhere/data/db").string() + "\n" +
                            "the game root " + (folder_ / "nowhere").string() +
                            " does not exist\n");

  result = run({"--check-data"}, {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "TARVO2_GAME_ROOT is not set\n");
}

TEST_F(Executable, CheckDataLooksThroughDiscImagesAndLetterCase) {
  struct Case {
    const char* name;
    fs::path root;
  };
  const Case cases[] = {
      {"game folder", make_game_copy("folder")},
      {"mixed letter case", make_game_copy("MiXeD", true)},
      {"disc image", make_disc_copy("disc")},
  };
  for (const auto& c : cases) {
    const auto result = run({"--check-data"}, {"TARVO2_GAME_ROOT=" + c.root.string()});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.out, "recognized Tarvo 2 data root: " + c.root.string() + "\n") << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }

  const fs::path tree = make_game_copy("no audio tree");
  fs::remove_all(tree / "data/audio");
  const fs::path image = folder_ / "no audio.iso";
  app::testing::write_disc_image_of(tree, image);
  const auto result = run({"--check-data"}, {"TARVO2_GAME_ROOT=" + image.string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "missing: " + image.string() + "/data/audio\n");
}

// Roots that cannot hold any game file, and the cause each one gives.
struct BrokenRoot {
  const char* name;
  fs::path root;
  std::string fault;
};

TEST_F(Executable, CheckDataAndTheSavedRootTellWhyARootHoldsNothing) {
  const fs::path truncated = make_disc_copy("truncated");
  fs::resize_file(truncated, fs::file_size(truncated) / 2);
  write_file(folder_ / "random.iso", bytes_of(std::string(70000, 'r')));
  write_file(folder_ / "empty.iso", {});
  write_file(folder_ / "notes.txt", bytes_of("notes"));
  const fs::path gone = folder_ / "gone.iso";
  const BrokenRoot cases[] = {
      {"no such folder", folder_ / "nowhere", "does not exist"},
      {"a plain file", folder_ / "notes.txt", "is a file, not a folder or a disc image (.iso)"},
      {"no such image", gone,
       "is a disc image that cannot be read: " + gone.string() +
           ": No such file or directory (os error 2)"},
      {"random bytes", folder_ / "random.iso",
       "is a disc image that cannot be read: not an Xbox disc image (no XDVDFS volume)"},
      {"empty image", folder_ / "empty.iso",
       "is a disc image that cannot be read: not an Xbox disc image (no XDVDFS volume)"},
      {"truncated image", truncated,
       "is a disc image that cannot be read: the disc image ends early (failed to fill whole "
       "buffer)"},
  };
  for (const auto& c : cases) {
    auto result = run({"--check-data"}, {"TARVO2_GAME_ROOT=" + c.root.string()});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_TRUE(result.err.starts_with("missing: " + c.root.string() + "/data\n")) << c.name;
    EXPECT_TRUE(result.err.ends_with("\nthe game root " + c.root.string() + " " + c.fault + "\n"))
        << c.name << "\n" << result.err;

    save_game_root(c.root);
    result = run({"--live-skating"}, {});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_TRUE(result.err.starts_with("Tarvo 2 was not found at " + c.root.string() +
                                       ": data\\qar\\render.qar is missing (the game root " +
                                       c.fault + ").\n\n"))
        << c.name << "\n" << result.err;

    // Named by the environment, the same root ends the launch with the same cause.
    result = run({"--live-skating"}, {"TARVO2_GAME_ROOT=" + c.root.string()});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, "controlled skating test failed: TARVO2_GAME_ROOT=" + c.root.string() +
                              " is not Tarvo 2: data\\qar\\render.qar is missing (the game root " +
                              c.fault + ")\n")
        << c.name;
  }
}

TEST_F(Executable, SavedGameRootIsCheckedArchiveByArchive) {
  // Without a display the warning reaches the console and no other copy
  // can be chosen, so a failed check ends the launch.
  const std::string accepted =
      "controlled skating test failed: the live game is not part of this build yet\n";
  const std::string unchosen = "controlled skating test failed: no game folder could be chosen (";
  const fs::path broken = make_game_copy("broken");
  // A table of contents of sixteen bytes in no known layout.
  write_file(broken / "data/qar/render.qar",
             formats::testing::patched(bytes_of("ZIP!"), 12, {0, 0, 0, 16}));
  struct Case {
    const char* name;
    fs::path root;
    std::string reason;  // empty: the copy is accepted
  };
  const Case cases[] = {
      {"game folder", make_game_copy("folder"), ""},
      {"mixed letter case", make_game_copy("MiXeD", true), ""},
      {"disc image", make_disc_copy("disc"), ""},
      {"broken archive", broken,
       "data\\qar\\render.qar cannot be read (invalid KX QAR archive: "
       "UnknownMagic([90, 73, 80, 33]))"},
      {"missing archive", make_game_copy("incomplete", false, {19}),
       "data\\content\\createacharacter.qar is missing"},
      {"missing archive in a disc image", make_disc_copy("incomplete disc", {7}),
       "data\\content\\worldmisc.qar is missing"},
  };
  for (const auto& c : cases) {
    save_game_root(c.root);
    const auto result = run({"--live-skating"}, {});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(result.err, accepted) << c.name;
      continue;
    }
    const std::string warning =
        "Tarvo 2 was not found at " + c.root.string() + ": " + c.reason +
        ".\n\nLocate your copy of Tarvo 2 again: select its .xex file or its disc image (.iso).\n";
    EXPECT_TRUE(result.err.starts_with(warning + unchosen)) << c.name << "\n" << result.err;
  }
}

TEST_F(Executable, SettingsThatCannotBeUsedAreKeptAndNamedNotLostOrFatal) {
  const fs::path config = folder_ / "config.json";
  const std::string unchosen = "controlled skating test failed: no game folder could be chosen (";
  // One trailing comma: the user's packages must survive the next save.
  const std::string text = "{\"game_root\": \"/g\", \"linked_dlc\": [\"a.pkg\"],}";
  std::ofstream(config) << text;
  auto result = run({"--live-skating"}, {});
  EXPECT_EQ(result.exit_code, 1);
  const std::string warning = "warning: the settings file " + config.string() +
                              " is not a JSON object; it was kept as " + config.string() +
                              ".unreadable-";
  EXPECT_TRUE(result.err.starts_with(warning)) << result.err;
  EXPECT_NE(result.err.find(unchosen), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(config));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
      kept.push_back(entry.path());
    }
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read(kept[0]), text);
  EXPECT_NE(result.err.find(kept[0].string()), std::string::npos);

  // A folder in the file's place is a message, not a crash.
  fs::create_directories(config);
  result = run({"--live-skating"}, {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("warning: the settings file " + config.string() +
                                     " is not a file;"))
      << result.err;
  EXPECT_NE(result.err.find(unchosen), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(folder_ / "crash_reports"));
}

TEST_F(Executable, UnmatchedArgumentsPrintTheUsageLine) {
  const auto result = run({"--quiet"}, {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string(kUsageLine) + "\n");
}

TEST_F(Executable, ModesNotYetBuiltFailWithOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      {{"--server", "nonsense"}, "--server takes ip:port, ip or :port\n"},
      {{"--server"},
       "dedicated server failed: the dedicated server is not part of this build yet\n"},
      {{"--material-census"},
       "material census failed: the material census is not part of this build yet\n"},
      {{"--live-skating"},
       "controlled skating test failed: the live game is not part of this build yet\n"},
  };
  const fs::path game = make_game_copy("game");
  for (const auto& c : cases) {
    const auto result = run(c.arguments, {"TARVO2_GAME_ROOT=" + game.string()});
    EXPECT_EQ(result.exit_code, 1) << c.arguments[0];
    EXPECT_EQ(result.err, c.line);
  }
}

TEST_F(Executable, UpdateInABuildWithoutAReleaseKeySaysThatItDoesNotUpdate) {
  const auto result = run({"--update"}, {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "this build does not update: only a release build that names its repository does "
            "(docs/release/auto-update.md)\n");
}

TEST_F(Executable, ConsoleLaunchWithoutAGameRootOrDisplayEndsWithTheFatalReport) {
  const auto result = run({"--live-skating", "--quiet"}, {"TARVO2_HANDSHAKE_KEY=bad"});
  EXPECT_EQ(result.exit_code, 1);
  // The handshake warning comes before the quiet flag is decided.
  EXPECT_NE(result.err.find("warning: TARVO2_HANDSHAKE_KEY is not 64 hexadecimal digits"),
            std::string::npos);
  EXPECT_NE(result.err.find("controlled skating test failed: no game folder could be chosen ("),
            std::string::npos)
      << result.err;
}

TEST(HandshakeChoice, OverrideWinsAndBadOrZeroValuesWarn) {
  const std::string one(64, '1');
  const std::string zero(64, '0');
  auto builtin = choose_handshake_key(std::nullopt, one);
  EXPECT_EQ(builtin.key[0], 0x11);
  EXPECT_FALSE(builtin.warning);

  auto overridden = choose_handshake_key(std::string(64, 'a'), one);
  EXPECT_EQ(overridden.key[31], 0xaa);
  EXPECT_FALSE(overridden.warning);

  auto zeroes = choose_handshake_key(std::nullopt, zero);
  ASSERT_TRUE(zeroes.warning);
  EXPECT_NE(zeroes.warning->find("all zero; online play is off"), std::string::npos);

  auto broken = choose_handshake_key("xyz", one);
  EXPECT_EQ(broken.key, net::crypto::HandshakeKey{});
  ASSERT_TRUE(broken.warning);
  EXPECT_NE(broken.warning->find(
                "TARVO2_HANDSHAKE_KEY is not 64 hexadecimal digits; online play is off"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvo2::app
