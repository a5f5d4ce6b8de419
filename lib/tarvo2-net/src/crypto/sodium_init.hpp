#pragma once

namespace tarvo2::net::crypto {

// Initialises libsodium once per process (thread-safe); every function of
// this area that calls libsodium calls this first. A library that cannot
// initialise is a broken installation: it panics.
void ensure_sodium();

}  // namespace tarvo2::net::crypto
