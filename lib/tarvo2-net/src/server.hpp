#pragma once

// The dedicated server's listen address as given on the command line.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>

namespace tarvo2::net {

inline constexpr std::uint16_t kDefaultServerPort = 32082;

struct SocketAddress {
  bool is_v6 = false;
  // IPv4 in the first four bytes, network order.
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // IPv6 only

  bool operator==(const SocketAddress&) const = default;
};

// a.b.c.d:port or [v6]:port, as the server prints addresses.
std::string to_string(const SocketAddress& address);

// The address as a socket API structure; returns its length.
socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage);

// The text after --server (none when absent). Empty or blank: 0.0.0.0:32082;
// a full socket address as it is; an IP address alone with port 32082;
// ":" + port (an optional "+", digits, at most 65535) on 0.0.0.0. Anything
// else is none.
std::optional<SocketAddress> parse_server_address(std::optional<std::string_view> text);

}  // namespace tarvo2::net
