#include "lib/tarvo2-net/src/crypto/sodium_init.hpp"

#include <sodium.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::net::crypto {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) base::panic("libsodium could not be initialised");
}

}  // namespace tarvo2::net::crypto
