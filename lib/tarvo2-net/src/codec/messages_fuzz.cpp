// Hostile bytes against both message decoders: each returns a message or a
// fixed text, and a message that decodes encodes back to the same message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/codec/messages.hpp"

namespace {

using namespace tarvo2::net::codec;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto client = decode_client_message(bytes)) {
    check(decode_client_message(encode_client_message(*client)).value() == *client,
          "client message did not survive a round trip");
  }
  if (const auto server = decode_server_message(bytes)) {
    check(decode_server_message(encode_server_message(*server)).value() == *server,
          "server message did not survive a round trip");
  }
  return 0;
}
