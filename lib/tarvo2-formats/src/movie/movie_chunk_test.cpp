#include "lib/tarvo2-formats/src/movie/movie_chunk.hpp"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::formats::movie {
namespace {

void append_chunk(std::vector<std::uint8_t>& out, std::string_view tag, std::uint32_t size,
                  std::vector<std::uint8_t> payload = {}) {
  out.insert(out.end(), tag.begin(), tag.end());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Hands out at most one byte per read, and optionally fails after `fail_at`.
class TrickleSource final : public MovieByteSource {
 public:
  TrickleSource(std::vector<std::uint8_t> bytes, std::size_t fail_at = SIZE_MAX)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  base::Result<std::size_t, MovieSourceError> read(std::span<std::uint8_t> out) override {
    if (pos_ == fail_at_) return base::Err(MovieSourceError{"device went away"});
    if (pos_ == bytes_.size() || out.empty()) return std::size_t{0};
    out[0] = bytes_[pos_++];
    return std::size_t{1};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t fail_at_;
};

TEST(MovieChunkReader, ReadsChunksBackToBackUntilTheEnd) {
  std::vector<std::uint8_t> file;
  append_chunk(file, "MVhd", 11, {1, 2, 3});
  append_chunk(file, "SHEN", 8);
  append_chunk(file, "MV00", 9, {9});
  for (bool trickle : {false, true}) {
    MemoryMovieSource memory(file);
    TrickleSource slow(file);
    MovieByteSource& source = trickle ? static_cast<MovieByteSource&>(slow) : memory;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got;
    for (;;) {
      auto chunk = read_movie_chunk(source);
      ASSERT_TRUE(chunk) << chunk.error().message();
      if (!*chunk) break;
      got.emplace_back((*chunk)->tag, (*chunk)->payload);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, movie_tag('M', 'V', 'h', 'd'));
    EXPECT_EQ(got[0].second, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(got[1].first, movie_tag('S', 'H', 'E', 'N'));
    EXPECT_TRUE(got[1].second.empty());
    EXPECT_EQ(got[2].second, (std::vector<std::uint8_t>{9}));
    // The end stays the end.
    auto again = read_movie_chunk(source);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
}

TEST(MovieChunkReader, FailsOnTruncationSmallSizesAndStreamErrors) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string message;
  };
  std::vector<std::uint8_t> chunk;
  append_chunk(chunk, "MP00", 12, {1, 2, 3, 4});
  std::vector<std::uint8_t> huge;
  append_chunk(huge, "MP00", 0xFFFFFFFF, {1, 2});
  std::vector<Case> cases = {
      {"3 header bytes", {'M', 'V', 'h'}, "unexpected end of file"},
      {"payload cut", std::vector<std::uint8_t>(chunk.begin(), chunk.end() - 1),
       "unexpected end of file"},
      // A size far past the data fails without reserving it.
      {"size past the file", huge, "unexpected end of file"},
  };
  for (std::uint32_t size = 0; size < 8; ++size) {
    std::vector<std::uint8_t> bad;
    append_chunk(bad, "MVhd", size);
    cases.push_back({"small size", bad, "KX movie chunk size " + std::to_string(size)});
  }
  for (const auto& c : cases) {
    MemoryMovieSource source(c.file);
    auto result = read_movie_chunk(source);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }

  for (std::size_t fail_at : {0u, 5u, 10u}) {
    TrickleSource source(chunk, fail_at);
    auto result = read_movie_chunk(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, MovieChunkError::Kind::kSource);
    EXPECT_EQ(result.error().message(), "device went away");
  }
}

TEST(MovieChunkKinds, TellChunksApartByTagForOneLanguage) {
  const std::uint16_t english = static_cast<std::uint16_t>('E' | 'N' << 8);
  struct Case {
    const char* tag;
    MovieChunkKind kind;
  };
  const Case cases[] = {
      {"MVhd", MovieChunkKind::kVideoHeader}, {"MV00", MovieChunkKind::kMedia},
      {"MVhe", MovieChunkKind::kMedia},       {"MPxy", MovieChunkKind::kMedia},
      {"MvHD", MovieChunkKind::kIgnored},     {"mV00", MovieChunkKind::kIgnored},
      {"SHEN", MovieChunkKind::kAudioHeader}, {"SDEN", MovieChunkKind::kAudioData},
      {"SHFR", MovieChunkKind::kIgnored},     {"SDFR", MovieChunkKind::kIgnored},
      {"SHNE", MovieChunkKind::kIgnored},     {"sDEN", MovieChunkKind::kIgnored},
      {"XXXX", MovieChunkKind::kIgnored},
  };
  for (const auto& c : cases) {
    std::uint32_t tag = movie_tag(c.tag[0], c.tag[1], c.tag[2], c.tag[3]);
    EXPECT_EQ(classify_movie_chunk(tag, english), c.kind) << c.tag;
  }
}

TEST(MovieVideoHeader, ReadsItsFieldsAndFrameRate) {
  std::vector<std::uint8_t> payload = {
      0x01, 0x00, 0x00, 0x00,  // first word
      0x02, 0x00, 0x00, 0x00,  // second word
      0x03, 0x00, 0x00, 0x80,  // third word
      0xEE, 0xEE, 0xEE, 0xEE,  // not read
      0x30, 0x75, 0x00, 0x00,  // 30000
      0xE9, 0x03,              // 1001
      0xEE};
  EXPECT_FALSE(parse_movie_video_header(std::span(payload).first(23)));
  EXPECT_EQ(parse_movie_video_header(std::span(payload).first(23)).error().length, 23u);
  payload.push_back(0xEE);
  auto header = parse_movie_video_header(payload);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (MovieVideoHeader{1, 0x80000003, 30000, 2, 1001}));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(movie_frame_rate(*header)),
            std::bit_cast<std::uint32_t>(30000.0f / 1001.0f));

  header->rate_denominator = 0;
  EXPECT_TRUE(std::isinf(movie_frame_rate(*header)));
}

}  // namespace
}  // namespace tarvo2::formats::movie