#pragma once

// The audio header chunk of a movie: after the 8-byte chunk header, a list of
// tagged values giving the audio voice's channel count and sample rate.

#include <cstdint>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::movie {

struct MovieAudioHeader {
  std::uint32_t channel_count = 1;  // tag 0x82
  std::uint32_t sample_rate = 48000;  // tag 0x84
  std::uint32_t tag_85_value = 0;
  std::uint32_t tag_a0_value = 10;
  bool operator==(const MovieAudioHeader&) const = default;
};

// Playback divides by the sample rate, so a header that sets it to 0 is
// refused here instead.
struct MovieAudioHeaderError {
  // "movie audio header has sample rate 0"
  std::string message() const;
  bool operator==(const MovieAudioHeaderError&) const = default;
};

// `chunk`: the whole chunk, header included. Tags other than the four above
// are skipped; a tag given twice keeps its last value; a list cut short ends
// without error.
base::Result<MovieAudioHeader, MovieAudioHeaderError> parse_movie_audio_header(
    std::span<const std::uint8_t> chunk);

}  // namespace tarvo2::formats::movie
