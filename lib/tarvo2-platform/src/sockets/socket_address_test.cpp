#include <netinet/in.h>

#include <gtest/gtest.h>

#include "lib/tarvo2-platform/src/sockets/native_socket_address.hpp"

namespace tarvo2::platform::sockets {
namespace {

TEST(SocketAddress, ConvertsToTheSocketStructure) {
  auto v6 = parse_ipv6("::1");
  ASSERT_TRUE(v6);
  v6->port = 5000;
  sockaddr_storage storage{};
  EXPECT_EQ(to_sockaddr(*v6, storage), sizeof(sockaddr_in6));
  EXPECT_EQ(storage.ss_family, AF_INET6);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port), 5000);
}

}  // namespace
}  // namespace tarvo2::platform::sockets
