#pragma once

// The program's entry: prepares crash reports, the library log sink and the
// online handshake value, then runs exactly one mode chosen by the command
// line and returns its exit code.

#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"

namespace tarvo2::app {

int run_main(int argc, char** argv);

struct HandshakeChoice {
  net::crypto::HandshakeKey key{};
  std::optional<std::string> warning;  // for standard error
};

// The handshake value from TARVO2_HANDSHAKE_KEY when that is set, else the
// built-in one. A text that does not decode gives 32 zero bytes; that and an
// all-zero value come with a warning: online play refuses such a key.
HandshakeChoice choose_handshake_key(std::optional<std::string_view> override_text,
                                     std::string_view builtin_text);

}  // namespace tarvo2::app
