#include "lib/tarvo2-formats/src/movie/movie_chunk.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::movie {

using base::Err;
using base::Result;

namespace {

// The payload is read in slices of at most this much, so a hostile size field
// never makes us allocate more than the stream actually delivers plus one slice.
constexpr std::size_t kPayloadSlice = std::size_t{1} << 16;

MovieChunkError unexpected_end() { return MovieChunkError{MovieChunkError::Kind::kUnexpectedEnd, {}, 0}; }

// Fills `out` from the source; the count of bytes got before the stream ended.
Result<std::size_t, MovieChunkError> fill(MovieByteSource& source, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = source.read(out.subspan(got));
    if (!n) return Err(MovieChunkError{MovieChunkError::Kind::kSource, n.error().text, 0});
    if (*n == 0) break;
    got += std::min(*n, out.size() - got);
  }
  return got;
}

std::uint8_t tag_byte(std::uint32_t tag, int index) {
  return static_cast<std::uint8_t>(tag >> (8 * index));
}

}  // namespace

Result<std::size_t, MovieSourceError> MemoryMovieSource::read(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::string MovieChunkError::message() const {
  switch (kind) {
    case Kind::kSource: return text;
    case Kind::kUnexpectedEnd: return "unexpected end of file";
    case Kind::kInvalidData: return fmt::format("KX movie chunk size {}", size);
  }
  return text;
}

Result<std::optional<MovieChunk>, MovieChunkError> read_movie_chunk(MovieByteSource& source) {
  std::uint8_t header[8];
  std::size_t got = TARVO2_TRY(fill(source, header));
  if (got == 0) return std::optional<MovieChunk>();
  if (got < sizeof header) return Err(unexpected_end());
  std::uint32_t size = base::load_u32_le(header, 4);
  if (size < 8) return Err(MovieChunkError{MovieChunkError::Kind::kInvalidData, {}, size});

  MovieChunk chunk;
  chunk.tag = base::load_u32_le(header, 0);
  const std::size_t want = size - std::size_t{8};
  while (chunk.payload.size() < want) {
    std::size_t old = chunk.payload.size();
    std::size_t slice = std::min(want - old, kPayloadSlice);
    chunk.payload.resize(old + slice);
    std::size_t n = TARVO2_TRY(fill(source, std::span(chunk.payload).subspan(old, slice)));
    if (n < slice) return Err(unexpected_end());
  }
  return std::optional<MovieChunk>(std::move(chunk));
}

MovieChunkKind classify_movie_chunk(std::uint32_t tag, std::uint16_t language) {
  const std::uint32_t language_bytes = static_cast<std::uint32_t>(language) << 16;
  if (tag == movie_tag('M', 'V', 'h', 'd')) return MovieChunkKind::kVideoHeader;
  if (tag == (movie_tag('S', 'H', 0, 0) | language_bytes)) return MovieChunkKind::kAudioHeader;
  if (tag_byte(tag, 0) == 'M' && (tag_byte(tag, 1) == 'P' || tag_byte(tag, 1) == 'V')) {
    return MovieChunkKind::kMedia;
  }
  if (tag == (movie_tag('S', 'D', 0, 0) | language_bytes)) return MovieChunkKind::kAudioData;
  return MovieChunkKind::kIgnored;
}

std::string MovieVideoHeaderTooShort::message() const {
  return fmt::format("KX movie video header too short: {} bytes", length);
}

Result<MovieVideoHeader, MovieVideoHeaderTooShort> parse_movie_video_header(
    std::span<const std::uint8_t> payload) {
  if (payload.size() < kMovieVideoHeaderSize) {
    return Err(MovieVideoHeaderTooShort{payload.size()});
  }
  MovieVideoHeader header;
  header.first_word = base::load_u32_le(payload, 0);
  header.third_word = base::load_u32_le(payload, 8);
  header.rate_numerator = base::load_u32_le(payload, 16);
  header.second_word = base::load_u32_le(payload, 4);
  header.rate_denominator = base::load_u16_le(payload, 20);
  return header;
}

float movie_frame_rate(const MovieVideoHeader& header) {
  return static_cast<float>(header.rate_numerator) / static_cast<float>(header.rate_denominator);
}

}  // namespace tarvo2::formats::movie