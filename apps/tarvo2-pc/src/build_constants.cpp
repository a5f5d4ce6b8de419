#include "apps/tarvo2-pc/src/build_constants.hpp"

namespace tarvo2::app {

static_assert(std::string_view(TARVO2_BUILD_VERSION) == kVersion,
              "the project version and the program's version disagree");

std::string_view release_repository() {
  return TARVO2_BUILD_RELEASE_REPOSITORY;
}
std::string_view release_public_key_hex() {
  return TARVO2_BUILD_RELEASE_PUBLIC_KEY;
}
std::string_view builtin_handshake_key_hex() {
  return TARVO2_BUILD_HANDSHAKE_KEY_HEX;
}

}  // namespace tarvo2::app
