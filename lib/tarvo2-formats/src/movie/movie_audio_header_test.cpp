#include "lib/tarvo2-formats/src/movie/movie_audio_header.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo2::formats::movie {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A chunk: eight header bytes (not read), then `body`.
Bytes chunk(const Bytes& body) {
  Bytes out = {'S', 'H', 'E', 'N', 0, 0, 0, 0};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(MovieAudioHeader, ReadsTaggedValuesOverTheDefaults) {
  struct Case {
    const char* name;
    Bytes bytes;
    MovieAudioHeader expected;
  };
  const Case cases[] = {
      {"empty body", chunk({}), {1, 48000, 0, 10}},
      {"shorter than a header", Bytes{1, 2, 3}, {1, 48000, 0, 10}},
      {"stereo 44100", chunk({0x82, 1, 2, 0x84, 4, 0, 0, 0xAC, 0x44, 0xFF}), {2, 44100, 0, 10}},
      {"lone tags and other tags skipped", chunk({0xFC, 0x10, 3, 9, 9, 9, 0xFD, 0x85, 2, 1, 0, 0xA0, 1, 5}),
       {1, 48000, 0x100, 5}},
      {"last value wins", chunk({0x82, 1, 2, 0x82, 1, 6}), {6, 48000, 0, 10}},
      {"end marker stops the list", chunk({0xFE, 0x82, 1, 2}), {1, 48000, 0, 10}},
      {"long length form", chunk({0x84, 0xFF, 0, 0, 0, 3, 0x00, 0x5D, 0xC0, 0x82, 1, 4}), {4, 24000, 0, 10}},
      {"empty value reads as 0", chunk({0x85, 0, 0x82, 1, 2}), {2, 48000, 0, 10}},
      {"value cut short reads missing bytes as 0", chunk({0x84, 3, 0x01}), {1, 0x10000, 0, 10}},
      {"ends right after a tag", chunk({0x82, 1, 3, 0x84}), {3, 48000, 0, 10}},
      {"huge length ends the list", chunk({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 1, 2}), {1, 48000, 0, 10}},
  };
  for (const Case& c : cases) {
    auto header = parse_movie_audio_header(c.bytes);
    ASSERT_TRUE(header) << c.name;
    EXPECT_EQ(*header, c.expected) << c.name;
  }
}

// Playback divides by the rate: a header that sets it to 0 (an explicit zero
// or a value too long to read) is refused.
TEST(MovieAudioHeader, RefusesASampleRateOfZero) {
  for (const Bytes& bytes : {chunk({0x84, 1, 0}), chunk({0x84, 5, 0, 0, 0xBB, 0x80, 0}), chunk({0x84, 0})}) {
    auto header = parse_movie_audio_header(bytes);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().message(), "movie audio header has sample rate 0");
  }
}

}  // namespace
}  // namespace tarvo2::formats::movie
