#include "lib/tarvo2-base/src/utf8.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));              // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong slash
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}
TEST(Utf8, FailuresAndLossyDecodingSplitBadInputTheSameWay) {
  struct Case {
    std::string bytes;
    std::optional<Utf8Failure> failure;
    std::string lossy;
  };
  const Case cases[] = {
      {"ok \xc3\xa9", std::nullopt, "ok \xc3\xa9"},
      {"a\xff!", Utf8Failure{1, 1}, "a\xef\xbf\xbd!"},
      {"ab\xe2\x82", Utf8Failure{2, std::nullopt}, "ab\xef\xbf\xbd"},  // cut short: one U+FFFD
      {"\xe2\x82x", Utf8Failure{0, 2}, "\xef\xbf\xbdx"},               // maximal subpart
      {"\xed\xa0\x80", Utf8Failure{0, 1}, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              c.bytes.size());
    EXPECT_EQ(check_utf8(bytes), c.failure) << c.bytes;
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy) << c.bytes;
    EXPECT_EQ(decode_utf8_lossy(bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace tarvo2::base
