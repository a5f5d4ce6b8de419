#include "lib/tarvo2-formats/src/movie/movie_audio_header.hpp"

namespace tarvo2::formats::movie {

namespace {

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint8_t kLongLength = 0xFF;

// Bytes past the end of the chunk read as 0.
std::uint8_t byte_at(std::span<const std::uint8_t> chunk, std::uint64_t at) {
  return at < chunk.size() ? chunk[static_cast<std::size_t>(at)] : 0;
}

// `length` bytes at `at` as a big-endian number; longer or empty values read
// as 0.
std::uint32_t value_at(std::span<const std::uint8_t> chunk, std::uint64_t at, std::uint64_t length) {
  if (length == 0 || length > 4) return 0;
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < length; ++i) value = value << 8 | byte_at(chunk, at + i);
  return value;
}

}  // namespace

std::string MovieAudioHeaderError::message() const { return "movie audio header has sample rate 0"; }

base::Result<MovieAudioHeader, MovieAudioHeaderError> parse_movie_audio_header(
    std::span<const std::uint8_t> chunk) {
  MovieAudioHeader header;
  // 64-bit positions: a 32-bit length cannot wrap them.
  std::uint64_t p = kChunkHeaderSize;
  while (p < chunk.size()) {
    const std::uint8_t tag = chunk[static_cast<std::size_t>(p)];
    if (tag == 0xFC || tag == 0xFD) {
      ++p;
      continue;
    }
    if (tag == 0xFE || tag == 0xFF) break;
    if (p + 1 >= chunk.size()) break;
    std::uint64_t length = chunk[static_cast<std::size_t>(p + 1)];
    std::uint64_t start = p + 2;
    if (length == kLongLength) {
      length = value_at(chunk, p + 2, 4);
      start = p + 6;
    }
    const std::uint32_t value = value_at(chunk, start, length);
    switch (tag) {
      case 0x82: header.channel_count = value; break;
      case 0x84: header.sample_rate = value; break;
      case 0x85: header.tag_85_value = value; break;
      case 0xA0: header.tag_a0_value = value; break;
      default: break;
    }
    p = start + length;
  }
  if (header.sample_rate == 0) return base::Err(MovieAudioHeaderError{});
  return header;
}

}  // namespace tarvo2::formats::movie
