#include "lib/tarvo2-net/src/server/operator_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/tarvo2-net/src/server/scratch_folder_for_tests.hpp"

namespace tarvo2::net::server {
namespace {

using testing::ScratchFolder;

TEST(ServerConfigFile, ReadsThePortOrSaysWhy) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> port;  // none with `ok`: no port configured
    bool ok;
  };
  const Case cases[] = {
      {R"({"moderation_panel_port": 8080})", 8080, true},
      {R"({"moderation_panel_port": "8080"})", 8080, true},
      {R"({"moderation_panel_port": " +8080 "})", 8080, true},
      {R"({"moderation_panel_port": 65535})", 65535, true},
      {"\xEF\xBB\xBF{\"moderation_panel_port\": 1}", 1, true},
      // The first member wins; other keys and case variants are ignored.
      {R"({"Moderation_Panel_Port": 0, "moderation_panel_port": 9, "moderation_panel_port": 0})", 9,
       true},
      {R"({"other": [1, {"x": null}]})", std::nullopt, true},
      {"{}", std::nullopt, true},
      {R"({"moderation_panel_port": 0})", std::nullopt, false},
      {R"({"moderation_panel_port": 65536})", std::nullopt, false},
      {R"({"moderation_panel_port": -1})", std::nullopt, false},
      {R"({"moderation_panel_port": 8080.0})", std::nullopt, false},
      {R"({"moderation_panel_port": 8e3})", std::nullopt, false},
      {R"({"moderation_panel_port": ""})", std::nullopt, false},
      {R"({"moderation_panel_port": "+"})", std::nullopt, false},
      {R"({"moderation_panel_port": "99999999999999999999"})", std::nullopt, false},
      {R"({"moderation_panel_port": true})", std::nullopt, false},
      {R"({"moderation_panel_port": null})", std::nullopt, false},
      {R"({"moderation_panel_port": [8080]})", std::nullopt, false},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const auto path = folder.write("server-config.json", c.text);
    const auto config = read_server_config(path);
    ASSERT_EQ(config.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(config->moderation_panel_port, c.port) << c.text;
    } else {
      EXPECT_EQ(config.error(),
                path_text(path) + ": moderation_panel_port is not a port from 1 to 65535");
    }
  }
}

TEST(ServerConfigFile, MissingMalformedAndOversizedFiles) {
  ScratchFolder folder;
  const auto missing = read_server_config(folder.path() / "server-config.json");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->moderation_panel_port);

  for (const std::string text : {"", "  ", "[1]", R"({"a": 1,})", "{} x", "{\"a\": \"\xFF\"}"}) {
    const auto path = folder.write("server-config.json", text);
    const auto config = read_server_config(path);
    ASSERT_FALSE(config.has_value()) << text;
    // Invalid UTF-8 is a read failure, the rest are not JSON objects.
    EXPECT_TRUE(config.error() == path_text(path) + " does not read as a JSON object" ||
                config.error().starts_with(path_text(path) + " could not be read: "))
        << config.error();
  }

  const auto big = folder.write("server-config.json",
                                "{\"a\": \"" + std::string(kMaxServerConfigBytes, 'x') + "\"}");
  const auto config = read_server_config(big);
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().starts_with(path_text(big) + " could not be read: "));

  // A folder in the file's place cannot be read either.
  std::filesystem::create_directory(folder.path() / "dir.json");
  EXPECT_FALSE(read_server_config(folder.path() / "dir.json").has_value());
}

TEST(ModerationKey, KeyTextRules) {
  const std::string length_reason = "a key holds 16 to 256 characters";
  const std::string char_reason = "a key holds only letters, digits, -, _, . and ~";
  struct Case {
    std::string text;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {"abcdefghij-._~09AZ", ""},
      {"\xEF\xBB\xBF  abcdefghijklmnop\r\n", ""},
      {std::string(256, 'k'), ""},
      {std::string(15, 'k'), length_reason},
      {std::string(257, 'k'), length_reason},
      {"", length_reason},
      {"abcde fghij", length_reason},  // length is tested first
      {"abcdefgh ijklmnop", char_reason},
      {"abcdefghijklmnop\nqrstuvwxyz", char_reason},
      {"abcdefghijklmnop%20", char_reason},
      {"abcdefghijklmn\xC3\xA9", char_reason},
  };
  for (const Case& c : cases) {
    const auto digest = check_moderation_key_text(c.text);
    if (c.reason.empty()) {
      EXPECT_TRUE(digest.has_value()) << c.text;
    } else {
      ASSERT_FALSE(digest.has_value()) << c.text;
      EXPECT_EQ(digest.error(), c.reason) << c.text;
    }
  }
}

TEST(ModerationKey, StoresOnlyTheDigestAndMatchesTheKey) {
  const std::string key = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  ScratchFolder folder;
  const auto path = folder.write("moderation-key.txt", key + "\n");
  const auto digest = read_moderation_key(path);
  ASSERT_TRUE(digest.has_value());
  // The FIPS 180-2 test vector for this text.
  const ModerationKeyDigest expected = {0x24, 0x8d, 0x6a, 0x61, 0xd2, 0x06, 0x38, 0xb8,
                                        0xe5, 0xc0, 0x26, 0x93, 0x0c, 0x3e, 0x60, 0x39,
                                        0xa3, 0x3c, 0xe4, 0x59, 0x64, 0xff, 0x21, 0x67,
                                        0xf6, 0xec, 0xed, 0xd4, 0x19, 0xdb, 0x06, 0xc1};
  EXPECT_EQ(*digest, expected);
  EXPECT_TRUE(moderation_key_matches(*digest, key));
  EXPECT_FALSE(moderation_key_matches(*digest, key + "\n"));
  EXPECT_FALSE(moderation_key_matches(*digest, key.substr(1)));
  EXPECT_FALSE(moderation_key_matches(*digest, ""));
}

TEST(ModerationKey, FailuresNameThePathButNeverTheKey) {
  ScratchFolder folder;
  const auto missing = read_moderation_key(folder.path() / "moderation-key.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with(path_text(folder.path() / "moderation-key.txt") +
                                          " could not be read: "));

  const std::string secret = "secret-part-one secret-part-two";
  const auto path = folder.write("moderation-key.txt", secret);
  const auto bad = read_moderation_key(path);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), path_text(path) + ": a key holds only letters, digits, -, _, . and ~");
  EXPECT_EQ(bad.error().find("secret"), std::string::npos);

  const auto huge =
      folder.write("moderation-key.txt", std::string(kMaxModerationKeyFileBytes + 1, 'k'));
  EXPECT_FALSE(read_moderation_key(huge).has_value());
}

TEST(OperatorFilePlacement, BesideTheExecutableFirstThenTheWorkingFolder) {
  ScratchFolder folder;
  const auto exe_dir = folder.path() / "bin";
  const auto work_dir = folder.path() / "work";
  std::filesystem::create_directories(exe_dir);
  std::filesystem::create_directories(work_dir);
  const std::string name = "badwords.txt";

  // In neither place: beside the executable, where it would be created.
  EXPECT_EQ(choose_operator_file(name, exe_dir, work_dir), exe_dir / name);
  // Only in the working folder, or a folder beside the executable.
  folder.write("work/badwords.txt", "x");
  EXPECT_EQ(choose_operator_file(name, exe_dir, work_dir), work_dir / name);
  std::filesystem::create_directory(exe_dir / name);
  EXPECT_EQ(choose_operator_file(name, exe_dir, work_dir), work_dir / name);
  std::filesystem::remove(exe_dir / name);
  // Beside the executable wins.
  folder.write("bin/badwords.txt", "x");
  EXPECT_EQ(choose_operator_file(name, exe_dir, work_dir), exe_dir / name);
  // One folder unknown, or both.
  EXPECT_EQ(choose_operator_file(name, std::nullopt, work_dir), work_dir / name);
  EXPECT_EQ(choose_operator_file(name, exe_dir, std::nullopt), exe_dir / name);
  EXPECT_EQ(choose_operator_file(name, std::nullopt, std::nullopt), std::filesystem::path(name));
}

TEST(WordListFile, ParsesFoldsSortsAndDropsRepeats) {
  const std::string text =
      "# comment\r\n"
      "B4d W0rd\r\n"
      "  badword \n"
      "\n"
      "1\n"  // folds to one letter: dropped
      "zz\n"
      "  # also a comment\n"
      "\xC2\xA0"
      "heLLo\xC2\xA0\n"
      "last";  // no line feed
  EXPECT_EQ(parse_word_list(text), (std::vector<std::string>{"badword", "heio", "iast"}));
}

TEST(WordListFile, FollowsItsFile) {
  ScratchFolder folder;
  const auto path = folder.path() / "badwords.txt";
  WordList list(path);
  list.reload_if_changed();  // missing at start
  EXPECT_TRUE(list.words().empty());

  folder.write("badwords.txt", "bad\nworse\n");
  list.reload_if_changed();
  EXPECT_EQ(list.words(), (std::vector<std::string>{"bad", "worse"}));

  folder.write("badwords.txt", "bad\nworse\nugly\n");  // size changes
  list.reload_if_changed();
  EXPECT_EQ(list.words().size(), 3u);

  folder.write("badwords.txt", "bad\xFF\n");  // unreadable: empty until it changes
  list.reload_if_changed();
  EXPECT_TRUE(list.words().empty());

  folder.write("badwords.txt", "again\n");
  list.reload_if_changed();
  EXPECT_EQ(list.words(), (std::vector<std::string>{"again"}));

  std::filesystem::remove(path);  // removed: emptied
  list.reload_if_changed();
  EXPECT_TRUE(list.words().empty());

  folder.write("badwords.txt", "back\n");  // restored: reloaded
  list.reload_if_changed();
  EXPECT_EQ(list.words(), (std::vector<std::string>{"back"}));

  folder.write("badwords.txt", std::string(kMaxWordListBytes + 1, 'a'));
  list.reload_if_changed();
  EXPECT_TRUE(list.words().empty());

  WordList without_path;
  without_path.reload_if_changed();
  EXPECT_TRUE(without_path.words().empty());
}

}  // namespace
}  // namespace tarvo2::net::server
