#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarvo2::net::crypto {
namespace {

const std::string kDigits = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

TEST(HandshakeKey, DecodesExactly64HexDigitsAfterTrimming) {
  const auto key = parse_builtin_key_hex(" \n" + kDigits + "\r\n");
  ASSERT_TRUE(key);
  for (std::size_t i = 0; i < key->size(); ++i) EXPECT_EQ((*key)[i], i);

  EXPECT_FALSE(parse_builtin_key_hex(kDigits.substr(1)));         // 63 digits
  EXPECT_FALSE(parse_builtin_key_hex(kDigits + "0"));             // 65 digits
  EXPECT_FALSE(parse_builtin_key_hex("g" + kDigits.substr(1)));   // not a digit
  EXPECT_FALSE(parse_builtin_key_hex("+1" + kDigits.substr(2)));  // sign inside a pair
  EXPECT_FALSE(parse_builtin_key_hex(""));
}

TEST(HandshakeKey, KeepsTheFirstStoredValue) {
  HandshakeKey first{};
  first[0] = 1;
  HandshakeKey second{};
  second[0] = 2;
  EXPECT_EQ(handshake_key(), nullptr);
  EXPECT_TRUE(store_handshake_key(first));
  EXPECT_FALSE(store_handshake_key(second));
  ASSERT_NE(handshake_key(), nullptr);
  EXPECT_EQ(*handshake_key(), first);
}

TEST(HandshakeKey, OnlinePlayRefusesAMissingOrAllZeroKey) {
  EXPECT_FALSE(usable_handshake_key(nullptr));
  const HandshakeKey zero{};
  const auto refused = usable_handshake_key(&zero);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "online play is off: this build has no valid handshake value (64 hexadecimal "
            "digits, not all zero)");
  HandshakeKey one_bit{};
  one_bit[31] = 1;
  ASSERT_TRUE(usable_handshake_key(&one_bit));
  EXPECT_EQ(*usable_handshake_key(&one_bit), one_bit);
}

}  // namespace
}  // namespace tarvo2::net::crypto
