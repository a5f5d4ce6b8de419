#include "lib/tarvo2-net/src/server.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::net {
namespace {

TEST(ServerAddress, ParsesEveryAcceptedFormAndRefusesTheRest) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> address;  // in standard notation
  };
  const Case cases[] = {
      {std::nullopt, "0.0.0.0:32082"},
      {"", "0.0.0.0:32082"},
      {"   ", "0.0.0.0:32082"},
      {"192.0.2.7", "192.0.2.7:32082"},
      {" 192.0.2.7:5000\n", "192.0.2.7:5000"},
      {"::1", "[::1]:32082"},
      {"[::1]:5000", "[::1]:5000"},
      {"[fe80::1%2]:7", "[fe80::1%2]:7"},
      {":40000", "0.0.0.0:40000"},
      {":+7", "0.0.0.0:7"},
      {":0", "0.0.0.0:0"},
      {":", std::nullopt},
      {":+", std::nullopt},
      {":-1", std::nullopt},
      {":65536", std::nullopt},
      {"host:1", std::nullopt},
      {"192.0.2.7:+5", std::nullopt},
      {"192.0.2.7:65536", std::nullopt},
      {"01.2.3.4", std::nullopt},
      {"[::1]", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_server_address(c.text);
    const std::string label = c.text.value_or("<absent>");
    ASSERT_EQ(parsed.has_value(), c.address.has_value()) << label;
    if (parsed) {
      EXPECT_EQ(to_string(*parsed), *c.address) << label;
    }
  }
}

}  // namespace
}  // namespace tarvo2::net
