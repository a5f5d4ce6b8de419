#include "lib/tarvo2-platform/src/sockets/udp_socket.hpp"

#include <gtest/gtest.h>

namespace tarvo2::platform::sockets {
namespace {

SocketAddress loopback(std::uint16_t port = 0) {
  SocketAddress address = *parse_ipv4("127.0.0.1");
  address.port = port;
  return address;
}

UdpSocket bound_loopback() {
  auto socket = UdpSocket::bind(loopback());
  EXPECT_TRUE(socket);
  return std::move(*socket);
}

TEST(UdpSocket, ConnectedAndUnconnectedSocketsExchangeWholeDatagrams) {
  UdpSocket server = bound_loopback();
  UdpSocket client = bound_loopback();
  const SocketAddress server_address = server.local_address().value();
  ASSERT_NE(server_address.port, 0);
  ASSERT_TRUE(client.connect(server_address));

  const std::vector<std::uint8_t> hello = {'2', 'T', 15, 0, 9};
  ASSERT_EQ(client.send(hello).value(), hello.size());
  std::vector<std::uint8_t> buffer(2048);
  const ReceivedFrom got = server.receive_from(buffer).value();
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(got.size)), hello);
  EXPECT_EQ(got.from, client.local_address().value());

  ASSERT_EQ(server.send_to(std::vector<std::uint8_t>{7, 8}, got.from).value(), 2u);
  ASSERT_TRUE(client.set_non_blocking());
  std::size_t size = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    auto received = client.receive(buffer);
    if (received) {
      size = *received;
      break;
    }
    ASSERT_EQ(received.error().kind, SocketError::Kind::kWouldBlock);
  }
  EXPECT_EQ(size, 2u);
  const auto empty = client.receive(buffer);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, SocketError::Kind::kWouldBlock);
}

TEST(UdpSocket, UnreachablePeerPortIsReportedAsAConnectionReset) {
  SocketAddress gone;
  {
    UdpSocket closed = bound_loopback();
    gone = closed.local_address().value();
  }
  UdpSocket client = bound_loopback();
  ASSERT_TRUE(client.connect(gone));
  ASSERT_TRUE(client.set_non_blocking());
  (void)client.send(std::vector<std::uint8_t>{1});
  std::vector<std::uint8_t> buffer(16);
  SocketError::Kind kind = SocketError::Kind::kWouldBlock;
  for (int tries = 0; tries < 100000 && kind == SocketError::Kind::kWouldBlock; ++tries) {
    kind = client.receive(buffer).error().kind;
  }
  EXPECT_EQ(kind, SocketError::Kind::kConnectionReset);
}

TEST(UdpSocket, ResolvesHostAndPortTexts) {
  const auto numeric = resolve_socket_addresses("127.0.0.1:5000");
  ASSERT_TRUE(numeric);
  ASSERT_EQ(numeric->size(), 1u);
  EXPECT_EQ(numeric->front(), loopback(5000));

  const auto v6 = resolve_socket_addresses("[::1]:7");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->front().is_v6);
  EXPECT_EQ(v6->front().port, 7);

  for (const char* bad : {"127.0.0.1", "127.0.0.1:99999", "no-such-host.invalid:80"}) {
    const auto failed = resolve_socket_addresses(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_FALSE(failed.error().empty());
  }
}

}  // namespace
}  // namespace tarvo2::platform::sockets
