#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"

#include <algorithm>

#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::net::crypto {

namespace {

base::OnceCell<HandshakeKey> g_handshake_key;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<HandshakeKey> parse_builtin_key_hex(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  const std::string_view digits = base::trim_white_space(text);
  HandshakeKey key{};
  if (digits.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

bool store_handshake_key(const HandshakeKey& key) {
  return g_handshake_key.set(key);
}

const HandshakeKey* handshake_key() {
  return g_handshake_key.get();
}

base::Result<HandshakeKey, std::string> usable_handshake_key(const HandshakeKey* key) {
  if (key == nullptr || std::all_of(key->begin(), key->end(), [](std::uint8_t b) { return b == 0; })) {
    return base::Err(std::string(
        "online play is off: this build has no valid handshake value (64 hexadecimal digits, "
        "not all zero)"));
  }
  return *key;
}

}  // namespace tarvo2::net::crypto
