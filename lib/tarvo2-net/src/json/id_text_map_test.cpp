#include "lib/tarvo2-net/src/json/id_text_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace tarvo2::net::json {
namespace {

TEST(IdTextMap, KeepsStringMembersWithDecimalIds) {
  const auto members = parse_net_json(R"({
    "12": "Twelve",
    "+7": "Seven",
    "18446744073709551615": "Largest",
    "18446744073709551616": "Too large",
    "-3": "Negative",
    " 4": "Spaced",
    "abc": "Not a number",
    "": "Empty",
    "5": 5,
    "6": null,
    "12": "It\u0027s twelve"
  })");
  ASSERT_TRUE(members.has_value());
  std::map<std::uint64_t, std::string> map = {{99, "kept"}};
  fill_id_text_map(*members, map);
  const std::map<std::uint64_t, std::string> expected = {
      {7, "Seven"}, {12, "It's twelve"}, {99, "kept"}, {18446744073709551615ull, "Largest"}};
  EXPECT_EQ(map, expected);
}

}  // namespace
}  // namespace tarvo2::net::json
