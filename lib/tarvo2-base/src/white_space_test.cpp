#include "lib/tarvo2-base/src/white_space.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\nabc d\n"), "abc d");
  EXPECT_EQ(trim_white_space("\xc2\xa0x\xe3\x80\x80"), "x");  // U+00A0, U+3000
  EXPECT_EQ(trim_white_space("\xc3\xa9"), "\xc3\xa9");        // not white space
  EXPECT_EQ(trim_white_space("   "), "");
}
}  // namespace
}  // namespace tarvo2::base
