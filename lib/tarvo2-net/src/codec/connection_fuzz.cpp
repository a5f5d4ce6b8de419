// A peer that holds the session keys but sends anything: the input is a run
// of datagram bodies (each a length byte and that many bytes), sealed and fed
// to the connection, with sends in between. Errors are fine; reads outside
// the input, unbounded queues and broken bookkeeping are not.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/codec/connection.hpp"
#include "lib/tarvo2-net/src/codec/datagram.hpp"

namespace {

using namespace tarvo2::net;
using namespace std::chrono_literals;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  crypto::PacketCrypto mine, theirs;
  mine.send_key.fill(1);
  mine.receive_key.fill(2);
  theirs.send_key.fill(2);
  theirs.receive_key.fill(1);
  codec::Instant now{std::chrono::seconds(100)};
  codec::NetConnection connection = codec::new_net_connection(mine, 9, now);
  (void)codec::queue_reliable_message(connection, std::vector<std::uint8_t>(2500, 7));

  std::size_t at = 0;
  while (at < size) {
    const std::size_t wanted = data[at];
    ++at;
    const std::size_t length = std::min(wanted, size - at);
    std::vector<std::uint8_t> plain;
    codec::write_datagram_header(plain, codec::DatagramType::kData);
    codec::write_u32(plain, 9);
    plain.insert(plain.end(), data + at, data + at + length);
    at += length;
    const auto sealed = crypto::seal_packet(theirs, plain, codec::kSealedHeaderBytes);
    check(sealed.has_value(), "sealing failed");
    now += 7ms;
    const auto result = codec::receive_data_packet(connection, *sealed, now);
    check(connection.incoming_unreliable.size() <= codec::kMaxIncomingMessages &&
              connection.incoming_reliable.size() <= codec::kMaxIncomingMessages &&
              connection.reassembly.size() <= codec::kMaxReliableMessageBytes &&
              connection.out_of_order.size() <= 512,
          "an inbound queue passed its bound");
    if (!result) break;
    for (const auto& d : codec::build_outgoing_datagrams(connection, now)) {
      check(d.size() <= codec::kMaxDatagramBytes, "datagram too long");
    }
  }
  return 0;
}
