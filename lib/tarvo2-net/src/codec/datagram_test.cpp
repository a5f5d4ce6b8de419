#include "lib/tarvo2-net/src/codec/datagram.hpp"

#include <gtest/gtest.h>

namespace tarvo2::net::codec {
namespace {

TEST(Datagram, HandshakeDatagramsHaveTheirFixedLayouts) {
  crypto::PublicKey key{};
  key.fill(0xAB);
  crypto::Tag16 tag{};
  tag.fill(0xCD);
  const ByteBuffer hello = build_hello(0x0102030405060708, key, tag);
  ASSERT_EQ(hello.size(), kHelloBytes);
  EXPECT_GE(hello.capacity(), kMaxDatagramBytes);
  EXPECT_EQ(ByteBuffer(hello.begin(), hello.begin() + 12),
            (ByteBuffer{0x32, 0x54, 15, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  const auto parsed = parse_hello(hello);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->nonce, 0x0102030405060708u);
  EXPECT_EQ(parsed->client_public, key);
  EXPECT_EQ(parsed->tag, tag);

  Accept accept{9, 0x11223344, key, tag};
  ByteBuffer accepted = build_accept(accept);
  ASSERT_EQ(accepted.size(), kAcceptBytes);
  EXPECT_EQ(accepted[12], 0x44);  // session id little-endian
  accepted.push_back(0xFF);       // trailing bytes are ignored
  ASSERT_TRUE(parse_accept(accepted));
  EXPECT_EQ(parse_accept(accepted)->session_id, 0x11223344u);

  const ByteBuffer reject = build_reject({9, 3});
  ASSERT_EQ(reject.size(), kRejectBytes);
  EXPECT_EQ(parse_reject(reject)->reason, 3);
}

TEST(Datagram, RefusesShortWrongTypeAndForeignDatagrams) {
  crypto::PublicKey key{};
  crypto::Tag16 tag{};
  const ByteBuffer hello = build_hello(1, key, tag);
  const ByteBuffer accept = build_accept({1, 2, key, tag});
  const ByteBuffer reject = build_reject({1, 2});
  EXPECT_FALSE(parse_hello(ByteBuffer(hello.begin(), hello.end() - 1)));
  ByteBuffer longer = hello;
  longer.push_back(0);
  EXPECT_FALSE(parse_hello(longer));
  EXPECT_FALSE(parse_accept(ByteBuffer(accept.begin(), accept.end() - 1)));
  EXPECT_FALSE(parse_reject(ByteBuffer(reject.begin(), reject.end() - 1)));
  EXPECT_FALSE(parse_accept(hello));
  EXPECT_FALSE(parse_reject(accept));
  ByteBuffer foreign = accept;
  foreign[0] = 'X';
  EXPECT_FALSE(parse_accept(foreign));
  EXPECT_FALSE(datagram_type_byte(ByteBuffer{0x32, 0x54, 15}));
  // The version byte is not the header's business.
  ByteBuffer old = reject;
  old[2] = 14;
  EXPECT_TRUE(parse_reject(old));
  EXPECT_EQ(parse_hello([&] { ByteBuffer h = hello; h[2] = 14; return h; }())->version, 14);
  EXPECT_FALSE(sealed_session_id(ByteBuffer(7, 0)));
}

}  // namespace
}  // namespace tarvo2::net::codec
