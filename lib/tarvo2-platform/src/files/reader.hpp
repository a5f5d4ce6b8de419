#pragma once

// What every byte reader shares, whatever it reads from (a host file, a
// window onto a disc image, an archive entry): where a seek counts from, and
// whole-buffer and whole-source reads over a `read` that may deliver fewer
// bytes than asked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/io_error.hpp"

namespace tarvo2::platform::files {

// Where a seek counts from. From the start the offset must not be negative.
struct SeekFrom {
  enum class Origin { kStart, kEnd, kCurrent };
  Origin origin = Origin::kStart;
  std::int64_t offset = 0;

  static SeekFrom start(std::int64_t offset) { return {Origin::kStart, offset}; }
  static SeekFrom end(std::int64_t offset) { return {Origin::kEnd, offset}; }
  static SeekFrom current(std::int64_t offset) { return {Origin::kCurrent, offset}; }
};

// The position a seek asks for, from the current position and the length;
// none when it would fall before the start or past the u64 range.
std::optional<std::uint64_t> seek_target(SeekFrom where, std::uint64_t position,
                                         std::uint64_t length);

// Fills `buffer` from a reader whose `read` may deliver fewer bytes than
// asked; the end of the data is "failed to fill whole buffer".
template <typename Reader>
base::Result<void, IoError> read_exact_from(Reader& reader, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    std::size_t got = TARVO2_TRY(reader.read(buffer));
    if (got == 0) return base::Err(IoError::unexpected_eof());
    buffer = buffer.subspan(got);
  }
  return base::Ok{};
}

// Everything a reader still delivers. `reserve` is a capacity hint the
// caller has checked against the real source.
template <typename Reader>
base::Result<std::vector<std::uint8_t>, IoError> read_to_end_from(Reader& reader,
                                                                  std::size_t reserve) {
  std::vector<std::uint8_t> out;
  out.reserve(reserve);
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    std::size_t got = TARVO2_TRY(reader.read(chunk));
    if (got == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

}  // namespace tarvo2::platform::files
