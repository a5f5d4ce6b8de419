#pragma once

// The handshake key: the 32-byte value that every client and server build
// that is to interoperate carries. Peers prove with it that they speak this
// protocol; it also salts the session keys.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::net::crypto {

using HandshakeKey = std::array<std::uint8_t, 32>;

// 64 hexadecimal digits (either case) after trimming white space at both
// ends; anything else is none.
std::optional<HandshakeKey> parse_builtin_key_hex(std::string_view text);

// Stores the process-wide key unless one is stored already; true when stored.
bool store_handshake_key(const HandshakeKey& key);

// The stored key, or null before start-up stored one.
const HandshakeKey* handshake_key();

// The key only checks that both ends are builds of the same protocol; a
// missing or all-zero key would let any build that also lacks one in, so
// online play refuses to start without a real one (fail closed). The error
// is the whole sentence shown to the player.
base::Result<HandshakeKey, std::string> usable_handshake_key(const HandshakeKey* key);

}  // namespace tarvo2::net::crypto
