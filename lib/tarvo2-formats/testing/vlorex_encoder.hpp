#pragma once

// Writers of packed streams for tests, benchmarks and fuzz seeds: a greedy
// encoder that packs any bytes (literal runs and back references of all three
// command sizes), and a command-level writer for hand-made streams, malformed
// ones included.

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo2::formats::testing {

// Packs `data` into a stream that unpacks to exactly `data`. Uses the 2-, 3-
// and 4-byte back-reference commands as distance and length allow.
std::vector<std::uint8_t> vlorex_encode(std::span<const std::uint8_t> data);

// Appends commands one by one; nothing is checked, so tests can build
// streams that break any rule.
class VlorexStreamWriter {
 public:
  // Header with a 3-byte size (first byte 0x10) or, when `wide`, a 4-byte size
  // (0x90). `packed_size` adds the skipped packed-size field (bit 0).
  explicit VlorexStreamWriter(std::uint32_t declared, bool wide = false, bool packed_size = false);

  // 0xE0..0xFB: 4 to 112 literal bytes, a multiple of 4.
  VlorexStreamWriter& literals(std::span<const std::uint8_t> bytes);
  // A back reference with up to 3 leading literals, in the smallest command
  // that can hold it, or in the command of `command_len` (2, 3 or 4) bytes.
  VlorexStreamWriter& match(std::span<const std::uint8_t> leading, std::uint32_t distance,
                            std::uint32_t length, int command_len = 0);
  // 0xFC..0xFF with up to 3 literal bytes.
  VlorexStreamWriter& stop(std::span<const std::uint8_t> trailing = {});
  VlorexStreamWriter& raw(std::span<const std::uint8_t> bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvo2::formats::testing
