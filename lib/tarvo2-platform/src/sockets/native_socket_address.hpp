#pragma once

// The system's socket structure for an address, for the socket calls inside
// the platform layer only (it brings in the system's socket header).

#include <sys/socket.h>

#include "lib/tarvo2-platform/src/sockets/socket_address.hpp"

namespace tarvo2::platform::sockets {

// Fills `storage` and returns the length the socket calls take with it.
socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage);

}  // namespace tarvo2::platform::sockets
