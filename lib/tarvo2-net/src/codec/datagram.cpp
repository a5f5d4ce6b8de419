#include "lib/tarvo2-net/src/codec/datagram.hpp"

#include <algorithm>

namespace tarvo2::net::codec {

namespace {

constexpr std::uint8_t kMagic0 = 0x32;  // '2'
constexpr std::uint8_t kMagic1 = 0x54;  // 'T'

std::optional<ByteReader> reader_of_type(std::span<const std::uint8_t> datagram,
                                         DatagramType type, std::size_t minimum) {
  const auto byte = datagram_type_byte(datagram);
  if (!byte || *byte != static_cast<std::uint8_t>(type) || datagram.size() < minimum) {
    return std::nullopt;
  }
  return ByteReader{datagram, 4};
}

template <std::size_t N>
void read_array(ByteReader& reader, std::array<std::uint8_t, N>& out) {
  // Callers have checked the length of the whole datagram.
  const auto bytes = read_bytes(reader, N).value();
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

}  // namespace

void write_datagram_header(ByteBuffer& out, DatagramType type) {
  out.push_back(kMagic0);
  out.push_back(kMagic1);
  out.push_back(kProtocolVersion);
  out.push_back(static_cast<std::uint8_t>(type));
}

std::optional<std::uint8_t> datagram_type_byte(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 4 || datagram[0] != kMagic0 || datagram[1] != kMagic1) {
    return std::nullopt;
  }
  return datagram[3];
}

ByteBuffer build_hello(std::uint64_t nonce, const crypto::PublicKey& client_public,
                       const crypto::Tag16& tag) {
  ByteBuffer out = new_byte_writer(kMaxDatagramBytes);
  write_datagram_header(out, DatagramType::kHello);
  write_u64(out, nonce);
  out.insert(out.end(), client_public.begin(), client_public.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

ByteBuffer build_accept(const Accept& accept) {
  ByteBuffer out = new_byte_writer(kMaxDatagramBytes);
  write_datagram_header(out, DatagramType::kAccept);
  write_u64(out, accept.nonce);
  write_u32(out, accept.session_id);
  out.insert(out.end(), accept.server_public.begin(), accept.server_public.end());
  out.insert(out.end(), accept.tag.begin(), accept.tag.end());
  return out;
}

ByteBuffer build_reject(const Reject& reject) {
  ByteBuffer out = new_byte_writer(kMaxDatagramBytes);
  write_datagram_header(out, DatagramType::kReject);
  write_u64(out, reject.nonce);
  write_u8(out, reject.reason);
  return out;
}

std::optional<Hello> parse_hello(std::span<const std::uint8_t> datagram) {
  auto reader = reader_of_type(datagram, DatagramType::kHello, kHelloBytes);
  if (!reader || datagram.size() != kHelloBytes) return std::nullopt;
  Hello hello;
  hello.version = datagram[2];
  hello.nonce = read_u64(*reader).value();
  read_array(*reader, hello.client_public);
  read_array(*reader, hello.tag);
  return hello;
}

std::optional<Accept> parse_accept(std::span<const std::uint8_t> datagram) {
  auto reader = reader_of_type(datagram, DatagramType::kAccept, kAcceptBytes);
  if (!reader) return std::nullopt;
  Accept accept;
  accept.nonce = read_u64(*reader).value();
  accept.session_id = read_u32(*reader).value();
  read_array(*reader, accept.server_public);
  read_array(*reader, accept.tag);
  return accept;
}

std::optional<Reject> parse_reject(std::span<const std::uint8_t> datagram) {
  auto reader = reader_of_type(datagram, DatagramType::kReject, kRejectBytes);
  if (!reader) return std::nullopt;
  Reject reject;
  reject.nonce = read_u64(*reader).value();
  reject.reason = read_u8(*reader).value();
  return reject;
}

std::optional<std::uint32_t> sealed_session_id(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kSealedHeaderBytes) return std::nullopt;
  ByteReader reader{datagram, 4};
  return read_u32(reader).value();
}

}  // namespace tarvo2::net::codec
