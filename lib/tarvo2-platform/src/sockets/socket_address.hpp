#pragma once

// Socket addresses (IPv4 or IPv6 with a port) without the system's socket
// structures: their text forms, and the host's parsing of IP address texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo2::platform::sockets {

struct SocketAddress {
  bool is_v6 = false;
  // IPv4 in the first four bytes, network order.
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // IPv6 only

  bool operator==(const SocketAddress&) const = default;
};

// a.b.c.d:port or [v6]:port (with %scope when one is set).
std::string to_string(const SocketAddress& address);

// An IPv4 address text: exactly four decimal parts, without leading zeros.
// The port is 0.
std::optional<SocketAddress> parse_ipv4(std::string_view text);
// An IPv6 address text without brackets or scope. The port is 0.
std::optional<SocketAddress> parse_ipv6(std::string_view text);

}  // namespace tarvo2::platform::sockets
