#include "lib/tarvo2-update/src/config/update_config.hpp"

#include <gtest/gtest.h>

namespace tarvo2::update::config {
namespace {

const std::string kKey(64, 'a');

TEST(NewUpdateConfig, AcceptsTrimmedConstantsAndTakesTheExecutablesFolder) {
  const auto config = new_update_config("\n " + kKey + " \r\n", " owner/name\t", "0.3.3", "tarvo2-pc");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->repository, "owner/name");
  EXPECT_EQ(config->base_address, kServiceBaseAddress);
  EXPECT_EQ(config->release_key[0], 0xaa);
  EXPECT_EQ(config->version, (ReleaseVersion{0, 3, 3}));
  EXPECT_FALSE(config->program_folder.empty());
  EXPECT_EQ(manifest_address(*config),
            "https://github.com/owner/name/releases/latest/download/latest-release.txt");
  EXPECT_EQ(release_file_address(*config, {1, 10, 0}, "x.zip"),
            "https://github.com/owner/name/releases/download/v1.10.0/x.zip");
}

TEST(NewUpdateConfig, RefusesMalformedConstants) {
  const std::string part128(128, 'r');
  EXPECT_TRUE(new_update_config(kKey, part128 + "/" + part128, "0.3.3", "x"));
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> repository;
    std::string version;
  };
  const Case cases[] = {
      {std::nullopt, "o/n", "0.3.3"},
      {kKey, std::nullopt, "0.3.3"},
      {std::string(62, 'a'), "o/n", "0.3.3"},
      {std::string(66, 'a'), "o/n", "0.3.3"},
      {std::string(63, 'a') + "g", "o/n", "0.3.3"},
      {kKey, "o/n/", "0.3.3"},
      {kKey, ".o/n", "0.3.3"},
      {kKey, "o w/n", "0.3.3"},
      {kKey, "o/" + std::string(129, 'r'), "0.3.3"},
      {kKey, "o/n", "0.3"},
  };
  for (const auto& c : cases) {
    const auto key = c.key ? std::optional<std::string_view>(*c.key) : std::nullopt;
    const auto repository = c.repository ? std::optional<std::string_view>(*c.repository) : std::nullopt;
    EXPECT_FALSE(new_update_config(key, repository, c.version, "x"))
        << c.key.value_or("-") << " " << c.repository.value_or("-") << " " << c.version;
  }
}

TEST(ReleaseVersion, ParsesOnlyThreeShortDecimalParts) {
  EXPECT_EQ(parse_release_version("1.2.3"), (ReleaseVersion{1, 2, 3}));
  EXPECT_EQ(parse_release_version("01.02.003"), parse_release_version("1.2.3"));
  EXPECT_EQ(parse_release_version("999999999.0.0"), (ReleaseVersion{999999999, 0, 0}));
  for (const char* bad : {"1.2", "1.2.3.4", "1.2.", "+1.2.3", "1.2.3 ", "1.2.1234567890", "", "..",
                          "1..2", " 1.2.3"}) {
    EXPECT_FALSE(parse_release_version(bad)) << bad;
  }
  EXPECT_EQ(version_text({1, 2, 3}), "1.2.3");
}

TEST(ReleaseVersion, OrdersByMajorThenMinorThenPatch) {
  EXPECT_GT((ReleaseVersion{1, 10, 0}), (ReleaseVersion{1, 9, 9}));
  EXPECT_GT((ReleaseVersion{2, 0, 0}), (ReleaseVersion{1, 99, 99}));
  EXPECT_FALSE((ReleaseVersion{1, 2, 3}) > (ReleaseVersion{1, 2, 3}));
}

TEST(DecodeHexBytes, TakesPairsOfEitherCase) {
  EXPECT_EQ(decode_hex_bytes("00aB7f"), (std::vector<std::uint8_t>{0x00, 0xab, 0x7f}));
  EXPECT_EQ(decode_hex_bytes(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(decode_hex_bytes("abc"));
  EXPECT_FALSE(decode_hex_bytes("0g"));
  EXPECT_FALSE(decode_hex_bytes(" 0"));
}

}  // namespace
}  // namespace tarvo2::update::config
