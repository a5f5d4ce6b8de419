#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "lib/tarvo2-platform/src/sockets/native_socket_address.hpp"
#include "lib/tarvo2-platform/src/sockets/socket_address.hpp"

namespace tarvo2::platform::sockets {

std::optional<SocketAddress> parse_ipv4(std::string_view text) {
  const std::string copy(text);
  in_addr address{};
  // inet_pton takes exactly four decimal parts, without leading zeros.
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  SocketAddress result;
  std::memcpy(result.ip.data(), &address, 4);
  return result;
}

std::optional<SocketAddress> parse_ipv6(std::string_view text) {
  const std::string copy(text);
  in6_addr address{};
  if (::inet_pton(AF_INET6, copy.c_str(), &address) != 1) return std::nullopt;
  SocketAddress result;
  result.is_v6 = true;
  std::memcpy(result.ip.data(), &address, 16);
  return result;
}

std::string to_string(const SocketAddress& address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (!address.is_v6) {
    ::inet_ntop(AF_INET, address.ip.data(), buffer, sizeof buffer);
    return std::string(buffer) + ":" + std::to_string(address.port);
  }
  ::inet_ntop(AF_INET6, address.ip.data(), buffer, sizeof buffer);
  std::string text = "[" + std::string(buffer);
  if (address.scope_id != 0) text += "%" + std::to_string(address.scope_id);
  return text + "]:" + std::to_string(address.port);
}

socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (!address.is_v6) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    std::memcpy(&v4->sin_addr, address.ip.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(address.port);
  v6->sin6_scope_id = address.scope_id;
  std::memcpy(&v6->sin6_addr, address.ip.data(), 16);
  return sizeof(sockaddr_in6);
}

}  // namespace tarvo2::platform::sockets
