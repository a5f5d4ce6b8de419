#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tarvo2::formats::attrib {
namespace {

// Keys held as compile-time constants must agree with the run-time hash.
static_assert(hash_name64("rendering") == 0x1ffdc8e3aca07c1fULL);
static_assert(hash_name32("abc") == 0xa0d5cf33U);

struct Hash64Case {
  std::string_view name;
  std::uint64_t key;
};

TEST(NameHash64, MatchesKnownKeysAcrossBlockAndTailBoundaries) {
  const Hash64Case cases[] = {
      {"", 0},  // not the mix of the initial values
      {"rendering", 0x1ffdc8e3aca07c1fULL},
      {"render_locations", 0x6a2b5946514b8490ULL},
      {"Rendering", 0x392e474996a6fff7ULL},  // case matters
      // 23 bytes: no block, the last seven bytes go into c above its low byte.
      {"abcdefghijklmnopqrstuvw", 0x1e6bb7879094ae0dULL},
      // 24 bytes: one block, then an empty tail and a second mix.
      {"abcdefghijklmnopqrstuvwx", 0x30cfaeaacc9580edULL},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN", 0xa8126371e73df816ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash_name64(c.name), c.key) << c.name;
  }
}

TEST(NameHash64, HashesBytesAfterAnEmbeddedZero) {
  const std::string with_zero("ab\0cd", 5);
  EXPECT_NE(hash_name64(with_zero), hash_name64("ab"));
}

TEST(NameHash32, MatchesKnownKeysAcrossBlockAndTailBoundaries) {
  struct Case {
    std::string_view name;
    std::uint32_t key;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0xa0d5cf33U},
      {"abcdefghijkl", 0x0e433798U},   // one block, empty tail
      {"abcdefghijklm", 0xee05aae8U},  // one block, one byte into a
      {"cMsgHUDRetry", 0xb17fdd0cU},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash_name32(c.name), c.key) << c.name;
  }
}

}  // namespace
}  // namespace tarvo2::formats::attrib