#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/vlorex_encoder.hpp"

namespace tarvo2::formats::vlorex {
namespace {

using testing::bytes_of;
using testing::vlorex_encode;
using testing::VlorexStreamWriter;
using Bytes = std::vector<std::uint8_t>;

TEST(Vlorex, SignatureTest) {
  EXPECT_TRUE(has_vlorex_signature(Bytes{0x10, 0xFB}));
  EXPECT_TRUE(has_vlorex_signature(Bytes{0xD1, 0xFB}));  // bits outside 0x3E are free
  EXPECT_FALSE(has_vlorex_signature(Bytes{0x12, 0xFB}));
  EXPECT_FALSE(has_vlorex_signature(Bytes{0x10, 0xFA}));
  EXPECT_FALSE(has_vlorex_signature(Bytes{0x10}));
}

struct DecodeCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

TEST(Vlorex, DecodesHeaderFormsAndCommands) {
  const DecodeCase cases[] = {
      {"empty output", {0x10, 0xFB, 0, 0, 0, 0xFC}, {}},
      {"packed size skipped", {0x11, 0xFB, 9, 9, 9, 0, 0, 3, 0xFF, 'a', 'b', 'c'}, bytes_of("abc")},
      {"4-byte size", {0x90, 0xFB, 0, 0, 0, 2, 0xFE, 'x', 'y'}, bytes_of("xy")},
      {"4-byte sizes with packed size",
       {0x91, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0xFD, 'z'},
       bytes_of("z")},
      {"bit 6 ignored", {0x50, 0xFB, 0, 0, 1, 0xFD, 'q'}, bytes_of("q")},
      {"literal run", {0x10, 0xFB, 0, 0, 4, 0xE0, 'a', 'b', 'c', 'd', 0xFC}, bytes_of("abcd")},
      {"trailing garbage ignored", {0x10, 0xFB, 0, 0, 1, 0xFD, 'k', 0xAA, 0xBB}, bytes_of("k")},
      // 2-byte command: 1 literal, distance 1, run 3.
      {"2-byte command", {0x10, 0xFB, 0, 0, 4, 0x01, 0x00, 'r', 0xFC}, bytes_of("rrrr")},
      // 3-byte command: 2 literals, distance 2, run 4.
      {"3-byte command",
       {0x10, 0xFB, 0, 0, 6, 0x80, 0x80, 0x01, 'a', 'b', 0xFC},
       bytes_of("ababab")},
      // 4-byte command: 3 literals, distance 3, run 5.
      {"4-byte command",
       {0x10, 0xFB, 0, 0, 8, 0xC3, 0x00, 0x02, 0x00, 'a', 'b', 'c', 0xFC},
       bytes_of("abcabcab")},
  };
  for (const auto& c : cases) {
    auto out = decompress_packed_entry(c.input);
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().message();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  Bytes input;
  std::string message;
};

TEST(Vlorex, ReportsEachMalformation) {
  const ErrorCase cases[] = {
      {"one byte", {0x10}, "TruncatedHeader"},
      {"short size field", {0x10, 0xFB, 0}, "TruncatedHeader"},
      {"short packed size header", {0x91, 0xFB, 0, 0, 0, 0, 0, 0, 0}, "TruncatedHeader"},
      {"bad signature", {0x10, 0xFA, 0, 0, 0, 0xFC}, "InvalidSignature(4346)"},
      {"no stop command", {0x10, 0xFB, 0, 0, 0}, "TruncatedInput"},
      {"cut inside 4-byte command", {0x10, 0xFB, 0, 0, 9, 0xC0, 0, 0}, "TruncatedInput"},
      {"cut inside literals", {0x10, 0xFB, 0, 0, 4, 0xE0, 'a', 'b'}, "TruncatedInput"},
      {"cut inside stop literals", {0x10, 0xFB, 0, 0, 2, 0xFE, 'a'}, "TruncatedInput"},
      {"reference before start",
       {0x10, 0xFB, 0, 0, 9, 0x01, 0x01, 'a', 0xFC},
       "InvalidBackReference { distance: 2, output_len: 1 }"},
      {"literals past declared",
       {0x10, 0xFB, 0, 0, 3, 0xE0, 1, 2, 3, 4, 0xFC},
       "OutputTooLarge { declared: 3, actual: 4 }"},
      {"run past declared",
       {0x10, 0xFB, 0, 0, 3, 0x01, 0x00, 'a', 0xFC},
       "OutputTooLarge { declared: 3, actual: 4 }"},
      {"stop literals past declared",
       {0x10, 0xFB, 0, 0, 1, 0xFE, 'a', 'b'},
       "OutputTooLarge { declared: 1, actual: 2 }"},
      {"stop before declared size",
       {0x10, 0xFB, 0, 0, 5, 0xFD, 'a'},
       "SizeMismatch { declared: 5, actual: 1 }"},
      // A hostile header declaring 4 GiB ends in an error, not an allocation.
      {"huge declared size",
       {0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'},
       "SizeMismatch { declared: 4294967295, actual: 3 }"},
  };
  for (const auto& c : cases) {
    auto out = decompress_packed_entry(c.input);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().message(), c.message) << c.name;
  }
}

// The slow, obviously right meaning of a back reference.
void naive_copy(Bytes& out, std::size_t distance, std::size_t run) {
  for (std::size_t i = 0; i < run; ++i) out.push_back(out[out.size() - distance]);
}

TEST(Vlorex, BackReferencesKeepByteByByteMeaningAtEveryDistance) {
  // A 40-byte seed of distinct bytes, then one reference per distance and
  // run length; overlapping ones must repeat the pattern.
  for (std::uint32_t distance : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 40u}) {
    for (std::uint32_t run : {5u, 8u, 16u, 33u, 100u, 1028u}) {
      Bytes expected;
      for (int i = 0; i < 40; ++i) expected.push_back(static_cast<std::uint8_t>(i * 7 + 1));
      const Bytes seed = expected;
      naive_copy(expected, distance, run);
      const Bytes tail{0xA1, 0xA2};
      expected.insert(expected.end(), tail.begin(), tail.end());

      VlorexStreamWriter w(static_cast<std::uint32_t>(expected.size()));
      w.literals(std::span(seed).first(40)).match({}, distance, run, 4).stop(tail);
      auto out = decompress_packed_entry(w.bytes());
      ASSERT_TRUE(out.ok()) << distance << "/" << run << ": " << out.error().message();
      EXPECT_EQ(*out, expected) << "distance " << distance << " run " << run;
    }
  }
}

TEST(Vlorex, OutputsBeyondTheEagerAllocationGrowIntoPlace) {
  // 70 MiB from a few hundred KiB of long runs: more than the decoder
  // allocates before it sees the output arrive.
  constexpr std::uint32_t kRuns = 71400;
  const std::uint32_t size = 4 + kRuns * 1028 + 3;
  VlorexStreamWriter w(size, true);
  const Bytes seed = {1, 2, 3, 4};
  w.literals(seed);
  for (std::uint32_t i = 0; i < kRuns; ++i) w.match({}, 4, 1028, 4);
  w.stop(Bytes{7, 8, 9});
  auto out = decompress_packed_entry(w.bytes());
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), size);
  for (std::size_t i :
       {std::size_t{0}, std::size_t{5}, std::size_t{size} / 2, std::size_t{size} - 5}) {
    EXPECT_EQ((*out)[i], seed[i % 4]) << i;
  }
  EXPECT_EQ((*out)[size - 1], 9);
}

TEST(Vlorex, EncoderStreamsRoundTrip) {
  std::mt19937 rng(7);
  Bytes random(5000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  Bytes text;
  while (text.size() < 200000) {
    const std::string word = "skate" + std::to_string(rng() % 300) + " ";
    text.insert(text.end(), word.begin(), word.end());
  }
  Bytes far_repeat = random;  // a repeat 100000 bytes back needs the 4-byte command
  far_repeat.resize(100000, 0x55);
  far_repeat.insert(far_repeat.end(), random.begin(), random.end());

  for (const Bytes* data : {&random, &text, &far_repeat}) {
    const Bytes packed = vlorex_encode(*data);
    auto out = decompress_packed_entry(packed);
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(*out, *data);
  }
  // Above 16 MiB the header needs the 4-byte size.
  const Bytes big(17u << 20, 0x42);
  const Bytes packed = vlorex_encode(big);
  EXPECT_EQ(packed[0], 0x90);
  auto out = decompress_packed_entry(packed);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(*out, big);
}

}  // namespace
}  // namespace tarvo2::formats::vlorex