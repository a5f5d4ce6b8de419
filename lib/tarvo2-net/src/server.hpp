#pragma once

// The dedicated server's listen address as given on the command line.

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/tarvo2-platform/src/sockets/socket_address.hpp"

namespace tarvo2::net {

inline constexpr std::uint16_t kDefaultServerPort = 32082;

// Addresses and their text form (a.b.c.d:port or [v6]:port, as the server
// prints them) are the platform's.
using platform::sockets::SocketAddress;
using platform::sockets::to_string;

// The text after --server (none when absent). Empty or blank: 0.0.0.0:32082;
// a full socket address as it is; an IP address alone with port 32082;
// ":" + port (an optional "+", digits, at most 65535) on 0.0.0.0. Anything
// else is none.
std::optional<SocketAddress> parse_server_address(std::optional<std::string_view> text);

}  // namespace tarvo2::net
