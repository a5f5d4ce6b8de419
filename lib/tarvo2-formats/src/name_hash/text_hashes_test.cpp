#include "lib/tarvo2-formats/src/name_hash/text_hashes.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo2::formats::name_hash {
namespace {

using namespace std::string_view_literals;

TEST(TextHashes, KnownValues) {
  EXPECT_EQ(attrib::hash_name32(""), 0u);
  EXPECT_EQ(hash_name_djb32(""), 0xFFFFFFFFu);
  EXPECT_EQ(hash_name_fnv1_32(""), 0x811c9dc5u);
  EXPECT_EQ(attrib::hash_name32("abc"), 0xa0d5cf33u);
  EXPECT_EQ(hash_name_djb32("abc"), 0x00011d45u);
  EXPECT_EQ(hash_name_fnv1_32("abc"), 0x439c2f4bu);
  EXPECT_EQ(hash_fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(hash_fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(hash_name_pjw32("abc"), 0x6783u);
  EXPECT_EQ(hash_name_pjw32("\x80"), 0x0FFFFE60u);
  EXPECT_EQ(hash_name_pjw32("\0abc"sv), 0u);
}

TEST(TextHashes, ZeroBytesAndCase) {
  EXPECT_EQ(hash_name_djb32("ab\0cd"sv), hash_name_djb32("ab"));
  EXPECT_NE(hash_name_fnv1_32("ab\0cd"sv), hash_name_fnv1_32("ab"));
  EXPECT_NE(hash_fnv1a64("ab\0cd"sv), hash_fnv1a64("ab"));
  EXPECT_EQ(hash_name_pjw32("ab\0cd"sv), hash_name_pjw32("ab"));
  EXPECT_NE(attrib::hash_name32("Beard"), attrib::hash_name32("beard"));
  EXPECT_NE(hash_name_djb32("Beard"), hash_name_djb32("beard"));
  EXPECT_NE(hash_name_fnv1_32("Beard"), hash_name_fnv1_32("beard"));
}

}  // namespace
}  // namespace tarvo2::formats::name_hash