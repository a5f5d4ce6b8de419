#include "lib/tarvo2-net/src/server/ban_list.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/tarvo2-net/src/server/scratch_folder_for_tests.hpp"

namespace tarvo2::net::server {
namespace {

using testing::ScratchFolder;

IpAddress ip(std::string_view text) {
  const auto address = parse_ip_address(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(IpAddress{});
}

TEST(IpAddresses, ParseFoldAndWrite) {
  struct Case {
    std::string text;
    std::string written;  // after folding; empty: not an address
  };
  const Case cases[] = {
      {"192.168.1.9", "192.168.1.9"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::1.2.3.4", "::102:304"},  // IPv4-compatible stays IPv6
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},                 // the longer run
      {"1:0:0:2:3:0:0:4", "1::2:3:0:0:4"},               // the first of equal runs
      {"::", "::"},
      {"fe80::1%1", ""},
      {"[::1]", ""},
      {"1.2.3.4:80", ""},
      {"1.2.3", ""},
      {"01.2.3.4", ""},
      {"256.1.1.1", ""},
      {"word", ""},
      {std::string("1.2.3.4\0x", 9), ""},
  };
  for (const Case& c : cases) {
    const auto address = parse_ip_address(c.text);
    if (c.written.empty()) {
      EXPECT_FALSE(address.has_value()) << c.text;
    } else {
      ASSERT_TRUE(address.has_value()) << c.text;
      EXPECT_EQ(ip_address_text(fold_ip_address(*address)), c.written) << c.text;
    }
  }
}

TEST(BanFile, TextOrderAndEscapes) {
  EXPECT_EQ(ban_file_text({}), "{}\n");
  const std::map<IpAddress, std::string> entries = {
      {ip("::1"), "six"},
      {ip("10.0.0.10"), "ten"},
      {ip("10.0.0.9"), "q\"b\\t\tc\x01/\xC3\xA9\x7F"},
  };
  EXPECT_EQ(ban_file_text(entries),
            "{\n"
            "  \"10.0.0.9\": \"q\\\"b\\\\t\\tc\\u0001/\xC3\xA9\x7F\",\n"
            "  \"10.0.0.10\": \"ten\",\n"
            "  \"::1\": \"six\"\n"
            "}\n");
}

TEST(BanList, AddAndLiftRoundTripThroughTheFile) {
  ScratchFolder folder;
  const auto path = folder.path() / "ip-bans.json";
  BanList list(path);
  EXPECT_EQ(list.refresh(), std::nullopt);  // no file yet

  const auto [added, saved] = list.add(ip("::ffff:1.2.3.4"), "Sam \"the\" Rider\n");
  EXPECT_TRUE(added);
  EXPECT_TRUE(saved.has_value());
  EXPECT_TRUE(list.contains(ip("1.2.3.4")));
  EXPECT_TRUE(list.contains(ip("::ffff:1.2.3.4")));
  EXPECT_FALSE(list.contains(ip("1.2.3.5")));
  ASSERT_TRUE(list.add(ip("2001:db8::7"), "").second.has_value());

  // Already listed: the name stays and the file is not touched.
  const std::string before = ScratchFolder::read(path);
  std::filesystem::remove(path);
  const auto again = list.add(ip("1.2.3.4"), "other");
  EXPECT_FALSE(again.first);
  EXPECT_FALSE(std::filesystem::exists(path));
  folder.write("ip-bans.json", before);

  // Another list reads back what this one wrote.
  BanList reader(path);
  EXPECT_EQ(reader.refresh(), path_text(path) + ": 2 bans");
  EXPECT_EQ(reader.entries(), list.entries());
  EXPECT_EQ(reader.entries().at(ip("1.2.3.4")), "Sam \"the\" Rider\n");

  const auto lifted = list.lift(ip("1.2.3.4"));
  ASSERT_TRUE(lifted.has_value());
  EXPECT_EQ(lifted->first, "Sam \"the\" Rider\n");
  EXPECT_EQ(list.lift(ip("1.2.3.4")), std::nullopt);
  ASSERT_TRUE(list.lift(ip("2001:db8::7")).has_value());
  EXPECT_EQ(ScratchFolder::read(path), "{}\n");
  // The list's own writes are not reread as edits.
  EXPECT_EQ(list.refresh(), std::nullopt);
}

TEST(BanList, AFailedSaveLeavesTheOldFileWholeAndKeepsTheChange) {
  ScratchFolder folder;
  const auto path = folder.path() / "chat-shadowbans.json";
  BanList list(path);
  ASSERT_TRUE(list.add(ip("1.1.1.1"), "one").second.has_value());
  const std::string before = ScratchFolder::read(path);

  // The temporary file cannot be created in a folder without write access;
  // run as root that does not hold, so make the folder unusable another way:
  // a folder in the temporary file's place.
  std::filesystem::create_directory(path.string() + ".tmp");
  std::filesystem::create_directory(path.string() + ".tmp/x");
  const auto [added, saved] = list.add(ip("2.2.2.2"), "two");
  EXPECT_TRUE(added);
  EXPECT_FALSE(saved.has_value());
  EXPECT_EQ(ScratchFolder::read(path), before);
  EXPECT_TRUE(list.contains(ip("2.2.2.2")));

  // The next save that works writes the whole list.
  std::filesystem::remove_all(path.string() + ".tmp");
  ASSERT_TRUE(list.save().has_value());
  BanList reader(path);
  reader.refresh();
  EXPECT_EQ(reader.entries().size(), 2u);
}

TEST(BanList, ReadsHandEditedFiles) {
  struct Case {
    std::string text;
    std::string line;  // after the path
    std::map<std::string, std::string> entries;
  };
  const std::string unreadable =
      " does not read as a JSON object of \"address\": \"name\" pairs: the 1 bans in force stay";
  const Case cases[] = {
      {"{}", ": 0 bans", {}},
      {"\xEF\xBB\xBF{\"9.9.9.9\": \"bom\"}", ": 1 bans", {{"9.9.9.9", "bom"}}},
      {R"({" 1.2.3.4 ": "spaced", "1.2.3.4:80": "x", "1.2.3": "x", "word": "x"})",
       ": 1 bans (3 of its entries name no IP address and are passed over)",
       {{"1.2.3.4", "spaced"}}},
      {R"({"::ffff:5.5.5.5": "a", "5.5.5.5": "later"})", ": 1 bans", {{"5.5.5.5", "later"}}},
      {R"({"1.1.1.1": 7, "1.1.1.2": true, "1.1.1.3": null, "1.1.1.4": [1], "1.1.1.5": {"a": 1}})",
       ": 5 bans",
       {{"1.1.1.1", ""}, {"1.1.1.2", ""}, {"1.1.1.3", ""}, {"1.1.1.4", ""}, {"1.1.1.5", ""}}},
      {R"({"\ud800": "lone surrogate"})", unreadable, {{"8.8.8.8", "kept"}}},
      {"", unreadable, {{"8.8.8.8", "kept"}}},
      {"  \n", unreadable, {{"8.8.8.8", "kept"}}},
      {R"({"1.2.3.4": "a",})", unreadable, {{"8.8.8.8", "kept"}}},
      {R"(["1.2.3.4"])", unreadable, {{"8.8.8.8", "kept"}}},
      {"{\"1.2.3.4\": \"\xFF\"}", unreadable, {{"8.8.8.8", "kept"}}},
      {"{\"1.2.3.4\": \"" + std::string(kMaxBanFileBytes, 'x') + "\"}",
       unreadable,
       {{"8.8.8.8", "kept"}}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const auto path = folder.path() / "ip-bans.json";
    BanList list(path);
    ASSERT_TRUE(list.add(ip("8.8.8.8"), "kept").second.has_value());
    folder.write("ip-bans.json", c.text + std::string(64, ' '));  // a size the list never wrote
    EXPECT_EQ(list.refresh(), path_text(path) + c.line) << c.text.substr(0, 80);
    std::map<std::string, std::string> got;
    for (const auto& [address, name] : list.entries()) got[ip_address_text(address)] = name;
    EXPECT_EQ(got, c.entries) << c.text.substr(0, 80);
    // Unchanged since: not read again.
    EXPECT_EQ(list.refresh(), std::nullopt);
  }
}

TEST(BanList, AVanishedFileLiftsOnlyBansItHadSeen) {
  ScratchFolder folder;
  const auto path = folder.path() / "ip-bans.json";
  BanList list(path);
  ASSERT_TRUE(list.add(ip("3.3.3.3"), "").second.has_value());
  std::filesystem::remove(path);
  EXPECT_EQ(list.refresh(), path_text(path) + " is gone: its bans are lifted");
  EXPECT_TRUE(list.entries().empty());
  EXPECT_EQ(list.refresh(), std::nullopt);

  // Every save failed, so the list never saw a file: nothing is lifted.
  std::filesystem::create_directory(path.string() + ".tmp");
  std::filesystem::create_directory(path.string() + ".tmp/x");
  BanList unsaved(path);
  EXPECT_FALSE(unsaved.add(ip("4.4.4.4"), "").second.has_value());
  EXPECT_EQ(unsaved.refresh(), std::nullopt);
  EXPECT_TRUE(unsaved.contains(ip("4.4.4.4")));

  BanList without_path;
  EXPECT_TRUE(without_path.add(ip("4.4.4.4"), "").second.has_value());
  EXPECT_EQ(without_path.refresh(), std::nullopt);
}

}  // namespace
}  // namespace tarvo2::net::server
