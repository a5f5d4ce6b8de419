#pragma once

// Movie chunk streams: the game's front-end and tutorial movies are a plain
// sequence of chunks (no file header, no padding), each an 8-byte header of a
// four-byte tag and a little-endian size that counts the header, then the
// payload. Chunks interleave the video header, compressed video frames and
// per-language audio; the tag alone tells them apart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::movie {

// A failure of the underlying byte stream, passed through unchanged.
struct MovieSourceError {
  std::string text;
  bool operator==(const MovieSourceError&) const = default;
};

// The byte stream one movie is read from. It keeps its position between
// calls, so chunks are read one after the other.
class MovieByteSource {
 public:
  virtual ~MovieByteSource() = default;
  // Up to out.size() bytes into `out`; 0 only at the end of the stream.
  virtual base::Result<std::size_t, MovieSourceError> read(std::span<std::uint8_t> out) = 0;
};

// A movie held in memory (as read from the game's archives).
class MemoryMovieSource final : public MovieByteSource {
 public:
  explicit MemoryMovieSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  base::Result<std::size_t, MovieSourceError> read(std::span<std::uint8_t> out) override;
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

struct MovieChunkError {
  enum class Kind {
    kSource,         // the stream's own failure; text is its message
    kUnexpectedEnd,  // the stream ended inside a header or payload
    kInvalidData,    // a size below the header's 8 bytes
  };
  Kind kind = Kind::kUnexpectedEnd;
  std::string text;
  std::uint32_t size = 0;  // kInvalidData: the size read

  // "KX movie chunk size 7", "unexpected end of file", or the stream's text.
  std::string message() const;
  bool operator==(const MovieChunkError&) const = default;
};

struct MovieChunk {
  // The four tag bytes as stored, read as a little-endian word (so the first
  // byte is the low byte).
  std::uint32_t tag = 0;
  std::vector<std::uint8_t> payload;  // size - 8 bytes
};

// The tag word of four bytes as stored, e.g. movie_tag('M', 'V', 'h', 'd').
constexpr std::uint32_t movie_tag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The next chunk, nullopt when the stream ends exactly between chunks. After
// a failure the source's position is unspecified.
base::Result<std::optional<MovieChunk>, MovieChunkError> read_movie_chunk(MovieByteSource& source);

enum class MovieChunkKind : std::uint8_t {
  kVideoHeader = 0,  // "MVhd"
  kMedia = 1,        // 'M' then 'P' or 'V': compressed video
  kAudioHeader = 2,  // 'S', 'H', then the language's two bytes
  kAudioData = 3,    // 'S', 'D', then the language's two bytes
  kIgnored = 4,      // anything else, including other languages' audio
};

// `language`: the two bytes that end the audio tags, low byte first.
MovieChunkKind classify_movie_chunk(std::uint32_t tag, std::uint16_t language);

// The fields of the "MVhd" payload that playback uses; the three header words
// are the video decoder's and carried unchanged.
struct MovieVideoHeader {
  std::uint32_t first_word = 0;   // payload offset 0
  std::uint32_t third_word = 0;   // offset 8
  std::uint32_t rate_numerator = 0;    // offset 16
  std::uint32_t second_word = 0;  // offset 4
  std::uint16_t rate_denominator = 0;  // offset 20
  bool operator==(const MovieVideoHeader&) const = default;
};

struct MovieVideoHeaderTooShort {
  std::size_t length = 0;  // the payload's length
  // "KX movie video header too short: 23 bytes"
  std::string message() const;
  bool operator==(const MovieVideoHeaderTooShort&) const = default;
};

inline constexpr std::size_t kMovieVideoHeaderSize = 24;

base::Result<MovieVideoHeader, MovieVideoHeaderTooShort> parse_movie_video_header(
    std::span<const std::uint8_t> payload);

// Frames per second; a zero denominator gives an infinity or NaN, for the
// caller to judge.
float movie_frame_rate(const MovieVideoHeader& header);

}  // namespace tarvo2::formats::movie