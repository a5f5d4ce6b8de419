#include "lib/tarvo2-net/src/server.hpp"

#include <cstring>
#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::net {

namespace {

using platform::sockets::parse_ipv4;
using platform::sockets::parse_ipv6;

// Port of the full socket form: digits only.
std::optional<std::uint16_t> parse_port_digits(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return base::parse_decimal_u16(text);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    std::string_view inside = text.substr(1, close - 1);
    std::uint32_t scope = 0;
    if (const std::size_t percent = inside.find('%'); percent != std::string_view::npos) {
      const std::string_view scope_text = inside.substr(percent + 1);
      if (scope_text.empty() || scope_text.front() == '+') return std::nullopt;
      auto parsed = base::parse_decimal_u32(scope_text);
      if (!parsed) return std::nullopt;
      scope = *parsed;
      inside = inside.substr(0, percent);
    }
    auto address = parse_ipv6(inside);
    auto port = parse_port_digits(text.substr(close + 2));
    if (!address || !port) return std::nullopt;
    address->port = *port;
    address->scope_id = scope;
    return address;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto address = parse_ipv4(text.substr(0, colon));
  auto port = parse_port_digits(text.substr(colon + 1));
  if (!address || !port) return std::nullopt;
  address->port = *port;
  return address;
}

}  // namespace

std::optional<SocketAddress> parse_server_address(std::optional<std::string_view> text) {
  const std::string_view raw = text.value_or(std::string_view());
  if (!base::is_valid_utf8(raw)) return std::nullopt;
  const std::string_view value = base::trim_white_space(raw);
  SocketAddress any;  // 0.0.0.0
  if (value.empty()) {
    any.port = kDefaultServerPort;
    return any;
  }
  if (auto full = parse_socket_address(value)) return full;
  // An IP address alone; "::1" begins with a colon yet is an address, so
  // addresses are tried before the ":port" form.
  auto address = parse_ipv4(value);
  if (!address) address = parse_ipv6(value);
  if (address) {
    address->port = kDefaultServerPort;
    return address;
  }
  if (value.front() != ':') return std::nullopt;
  auto port = base::parse_decimal_u16(value.substr(1));
  if (!port) return std::nullopt;
  any.port = *port;
  return any;
}

}  // namespace tarvo2::net
