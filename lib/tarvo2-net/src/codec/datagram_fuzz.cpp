// Hostile datagrams against the parsers of the clear handshake datagrams and
// against opening under a fixed key: nothing may read outside the input, a
// datagram that does not open must leave the protection state unchanged, and
// whatever is sealed must open back to itself exactly once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/codec/connection.hpp"
#include "lib/tarvo2-net/src/codec/datagram.hpp"

namespace {

using namespace tarvo2::net;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

crypto::PacketCrypto fixed_crypto() {
  crypto::PacketCrypto c;
  c.send_key.fill(0x42);
  c.receive_key.fill(0x42);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)codec::datagram_type_byte(bytes);
  (void)codec::parse_hello(bytes);
  (void)codec::parse_accept(bytes);
  (void)codec::parse_reject(bytes);
  (void)codec::sealed_session_id(bytes);

  // A receiver that has seen sequence 1000, so replay checks run too.
  crypto::PacketCrypto receiver = fixed_crypto();
  receiver.highest_received = 1000;
  receiver.replay_window_low = 0x5555555555555555u;
  const crypto::PacketCrypto before = receiver;
  if (!crypto::open_packet(receiver, bytes, codec::kSealedHeaderBytes)) {
    check(receiver == before, "a datagram that did not open changed the window");
  }

  crypto::PacketCrypto sender = fixed_crypto();
  sender.next_send_sequence = size > 0 ? std::uint32_t{data[0]} * 16777259u : 0;
  const auto sealed = crypto::seal_packet(sender, bytes, codec::kSealedHeaderBytes);
  // Shorter inputs are sealed with a shorter clear part and are not
  // datagrams the protocol opens.
  if (sealed && size >= codec::kSealedHeaderBytes) {
    crypto::PacketCrypto fresh = fixed_crypto();
    const auto opened = crypto::open_packet(fresh, *sealed, codec::kSealedHeaderBytes);
    const std::size_t header = codec::kSealedHeaderBytes;
    check(opened && std::equal(opened->begin(), opened->end(), bytes.begin() + header,
                               bytes.end()) &&
              opened->size() == size - header,
          "a sealed datagram did not open to its body");
    check(!crypto::open_packet(fresh, *sealed, codec::kSealedHeaderBytes),
          "a replayed datagram opened");
  }
  return 0;
}
