#include "lib/tarvo2-base/src/byte_hash.hpp"

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

// Published FNV test values, so a slip in an offset basis, a prime or the
// order of the two steps shows.
TEST(ByteHash, FnvMatchesPublishedValues) {
  EXPECT_EQ(fnv1_32(""), 0x811c9dc5U);
  EXPECT_EQ(fnv1_32("a"), 0x050c5d7eU);
  EXPECT_EQ(fnv1_64("a"), 0xaf63bd4c8601b7beULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(ByteHash, Fold33IsDjb2WithTheUnsignedByte) {
  const auto unsigned_byte = [](char c) { return static_cast<unsigned char>(c); };
  EXPECT_EQ(fold33(5381, "", unsigned_byte), 5381U);
  EXPECT_EQ(fold33(5381, "a", unsigned_byte), 5381U * 33U + 'a');
  EXPECT_EQ(fold33(5381, "\xff", unsigned_byte), 5381U * 33U + 0xffU);
  EXPECT_EQ(fold33(0xFFFFFFFFU, "b", unsigned_byte), 0xFFFFFFFFU * 33U + 'b');  // wraps
}

}  // namespace
}  // namespace tarvo2::base
