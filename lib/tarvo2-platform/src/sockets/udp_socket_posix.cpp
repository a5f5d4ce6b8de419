#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-platform/src/sockets/native_socket_address.hpp"
#include "lib/tarvo2-platform/src/sockets/udp_socket.hpp"

namespace tarvo2::platform::sockets {

namespace {

SocketError last_error() {
  const int code = errno;
  SocketError error;
  if (code == EAGAIN || code == EWOULDBLOCK) {
    error.kind = SocketError::Kind::kWouldBlock;
  } else if (code == ECONNREFUSED || code == ECONNRESET) {
    error.kind = SocketError::Kind::kConnectionReset;
  }
  error.text = std::strerror(code);
  return error;
}

SocketAddress from_sockaddr(const sockaddr_storage& storage) {
  SocketAddress address;
  if (storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    address.is_v6 = true;
    std::memcpy(address.ip.data(), &v6->sin6_addr, 16);
    address.port = ntohs(v6->sin6_port);
    address.scope_id = v6->sin6_scope_id;
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    std::memcpy(address.ip.data(), &v4->sin_addr, 4);
    address.port = ntohs(v4->sin_port);
  }
  return address;
}

base::Result<std::size_t, SocketError> sent_size(ssize_t n) {
  if (n < 0) return base::Err(last_error());
  return static_cast<std::size_t>(n);
}

}  // namespace

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<UdpSocket, SocketError> UdpSocket::bind(const SocketAddress& local) {
  const int fd = ::socket(local.is_v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Err(last_error());
  UdpSocket socket(fd);
  sockaddr_storage storage;
  const socklen_t length = to_sockaddr(local, storage);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    return base::Err(last_error());
  }
  return socket;
}

base::Result<void, SocketError> UdpSocket::connect(const SocketAddress& peer) {
  sockaddr_storage storage;
  const socklen_t length = to_sockaddr(peer, storage);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    return base::Err(last_error());
  }
  return {};
}

base::Result<void, SocketError> UdpSocket::set_non_blocking() {
  const int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return base::Err(last_error());
  return {};
}

base::Result<SocketAddress, SocketError> UdpSocket::local_address() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return base::Err(last_error());
  }
  return from_sockaddr(storage);
}

base::Result<std::size_t, SocketError> UdpSocket::send(std::span<const std::uint8_t> datagram) {
  return sent_size(::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL));
}

base::Result<std::size_t, SocketError> UdpSocket::receive(std::span<std::uint8_t> buffer) {
  return sent_size(::recv(fd_, buffer.data(), buffer.size(), 0));
}

base::Result<std::size_t, SocketError> UdpSocket::send_to(std::span<const std::uint8_t> datagram,
                                                         const SocketAddress& to) {
  sockaddr_storage storage;
  const socklen_t length = to_sockaddr(to, storage);
  return sent_size(::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&storage), length));
}

base::Result<ReceivedFrom, SocketError> UdpSocket::receive_from(std::span<std::uint8_t> buffer) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&storage), &length);
  if (n < 0) return base::Err(last_error());
  return ReceivedFrom{static_cast<std::size_t>(n), from_sockaddr(storage)};
}

base::Result<std::vector<SocketAddress>, std::string> resolve_socket_addresses(
    std::string_view host_and_port) {
  const std::string text(host_and_port);
  const std::size_t colon = text.rfind(':');
  const auto port = colon == std::string::npos
                        ? std::nullopt
                        : base::parse_decimal_u16(std::string_view(text).substr(colon + 1));
  if (!port) return base::Err(std::string("invalid socket address"));
  std::string host = text.substr(0, colon);
  // "[v6]:port" names the address inside the brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) return base::Err(std::string(::gai_strerror(code)));
  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, a->ai_addr, a->ai_addrlen);
    SocketAddress address = from_sockaddr(storage);
    address.port = *port;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace tarvo2::platform::sockets
