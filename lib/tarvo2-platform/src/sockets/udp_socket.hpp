#pragma once

// A UDP socket for the online protocol: bound to a local address, optionally
// connected to one peer, non-blocking when asked. Errors are the system's
// own texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/sockets/socket_address.hpp"

namespace tarvo2::platform::sockets {

struct SocketError {
  enum class Kind {
    kWouldBlock,
    // The peer's port was unreachable (reported by a later call on a
    // connected socket).
    kConnectionReset,
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string text;
};

struct ReceivedFrom {
  std::size_t size = 0;
  SocketAddress from;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  static base::Result<UdpSocket, SocketError> bind(const SocketAddress& local);

  // Sends to and receives from `peer` only, from now on.
  base::Result<void, SocketError> connect(const SocketAddress& peer);
  base::Result<void, SocketError> set_non_blocking();
  base::Result<SocketAddress, SocketError> local_address() const;

  // One datagram per call; a datagram longer than the buffer is cut.
  base::Result<std::size_t, SocketError> send(std::span<const std::uint8_t> datagram);
  base::Result<std::size_t, SocketError> receive(std::span<std::uint8_t> buffer);
  base::Result<std::size_t, SocketError> send_to(std::span<const std::uint8_t> datagram,
                                                 const SocketAddress& to);
  base::Result<ReceivedFrom, SocketError> receive_from(std::span<std::uint8_t> buffer);

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The addresses a "host:port" text resolves to, in the resolver's order;
// the error is the resolver's message.
base::Result<std::vector<SocketAddress>, std::string> resolve_socket_addresses(
    std::string_view host_and_port);

}  // namespace tarvo2::platform::sockets
