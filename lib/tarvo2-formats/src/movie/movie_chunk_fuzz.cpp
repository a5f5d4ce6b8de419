// Reads every chunk of arbitrary bytes, classifies it and reads video
// headers, as movie playback does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/tarvo2-formats/src/movie/movie_chunk.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::movie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryMovieSource source(std::span<const std::uint8_t>(data, size));
  std::size_t consumed = 0;
  for (;;) {
    auto chunk = read_movie_chunk(source);
    if (!chunk || !*chunk) break;
    consumed += 8 + (*chunk)->payload.size();
    if (consumed != source.position()) std::abort();
    if (classify_movie_chunk((*chunk)->tag, 0x4E45) == MovieChunkKind::kVideoHeader) {
      if (auto header = parse_movie_video_header((*chunk)->payload)) (void)movie_frame_rate(*header);
    }
  }
  return 0;
}
