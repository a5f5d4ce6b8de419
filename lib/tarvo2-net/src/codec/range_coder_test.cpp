#include "lib/tarvo2-net/src/codec/range_coder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace tarvo2::net::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quat = std::array<std::int32_t, 4>;
constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMinI = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxI = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// One stream's worth of models, so that encoder and decoder start alike.
struct Models {
  IntegerModel a, b;
  ComponentModels components{};
  BitContext bit{};
};

// Each case drives an encoder and the matching decoder through the same
// models; the decode side checks what it reads.
struct StreamCase {
  const char* name;
  std::function<void(RangeEncoder&, Models&)> encode;
  std::function<void(RangeDecoder&, Models&)> decode;
  Bytes bytes;
};

std::vector<StreamCase> stream_cases() {
  return {
      {"nothing", [](RangeEncoder&, Models&) {}, [](RangeDecoder&, Models&) {}, {}},
      {"adaptive bits",
       [](RangeEncoder& e, Models& m) {
         for (unsigned b : {0, 1, 1, 0, 1, 0, 0, 0}) encode_bit(e, m.bit, b);
       },
       [](RangeDecoder& d, Models& m) {
         for (unsigned b : {0, 1, 1, 0, 1, 0, 0, 0}) EXPECT_EQ(decode_bit(d, m.bit), b);
       },
       {0x73}},
      {"200 ones",
       [](RangeEncoder& e, Models& m) {
         for (int i = 0; i < 200; ++i) encode_bit(e, m.bit, 1);
       },
       [](RangeDecoder& d, Models& m) {
         for (int i = 0; i < 200; ++i) EXPECT_EQ(decode_bit(d, m.bit), 1u);
       },
       {0xF8}},
      {"200 zeros cost no bytes",
       [](RangeEncoder& e, Models& m) {
         for (int i = 0; i < 200; ++i) encode_bit(e, m.bit, 0);
       },
       [](RangeDecoder& d, Models& m) {
         for (int i = 0; i < 200; ++i) EXPECT_EQ(decode_bit(d, m.bit), 0u);
       },
       {}},
      {"direct bits",
       [](RangeEncoder& e, Models&) {
         encode_direct_bits(e, 0xA5, 8);
         encode_direct_bits(e, 0x12345, 20);
       },
       [](RangeDecoder& d, Models&) {
         EXPECT_EQ(decode_direct_bits(d, 8), 0xA5u);
         EXPECT_EQ(decode_direct_bits(d, 20), 0x12345u);
       },
       {0xA5, 0x12, 0x34, 0x50}},
      {"unsigned with both escapes",
       [](RangeEncoder& e, Models& m) {
         for (std::uint64_t u : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5},
                                 std::uint64_t{1000}, kMaxU - 1, kMaxU}) {
           encode_unsigned(e, m.a, u);
         }
       },
       [](RangeDecoder& d, Models& m) {
         for (std::uint64_t u : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5},
                                 std::uint64_t{1000}, kMaxU - 1, kMaxU}) {
           EXPECT_EQ(decode_unsigned(d, m.a), u);
         }
       },
       {0x67, 0x5F, 0x9A, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFB, 0x93, 0x90, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Long runs of held-back 0xFF bytes, some resolved by a carry into 0x00.
      {"signed extremes",
       [](RangeEncoder& e, Models& m) {
         for (std::int64_t s : {std::int64_t{-3}, std::int64_t{0}, std::int64_t{7}, kMinI, kMaxI}) {
           encode_signed(e, m.a, s);
         }
       },
       [](RangeDecoder& d, Models& m) {
         for (std::int64_t s : {std::int64_t{-3}, std::int64_t{0}, std::int64_t{7}, kMinI, kMaxI}) {
           EXPECT_EQ(*decode_signed(d, m.a), s);
         }
       },
       {0xE9, 0x39, 0xBF, 0xFF, 0xFF, 0xEE, 0x45, 0x7A, 0xE6, 0x00, 0x00, 0x00,
        0x00, 0x13, 0xF0, 0x46, 0x8E, 0x93, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"changed words",
       [](RangeEncoder& e, Models& m) {
         const std::vector<std::uint32_t> a{1, 2, 3, 4, 5}, r{1, 3, 3, 0xFFFFFFFF, 5};
         encode_changed_words(e, a, r, m.a, m.b);
       },
       [](RangeDecoder& d, Models& m) {
         const std::vector<std::uint32_t> r{1, 3, 3, 0xFFFFFFFF, 5};
         std::vector<std::uint32_t> out(5);
         ASSERT_TRUE(decode_changed_words(d, r, out, m.a, m.b).has_value());
         EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
       },
       {0xB0, 0x15, 0x3F, 0xFF, 0xFF, 0xFC}},
      {"unit quaternions",
       [](RangeEncoder& e, Models& m) {
         encode_unit_quaternion(e, {100, -200, 300, -32766}, {90, -210, 310, -32700},
                                {0, 0, 0, -32768}, m.components, m.a, 32768);
         encode_unit_quaternion(e, {1000, 2000, -3000, 16000}, {0, 0, 0, 0}, {5, -5, 0, 0},
                                m.components, m.a, 16384);
       },
       [](RangeDecoder& d, Models& m) {
         EXPECT_EQ(*decode_unit_quaternion(d, {90, -210, 310, -32700}, {0, 0, 0, -32768},
                                           m.components, m.a, 32768),
                   (Quat{100, -200, 300, -32766}));
         EXPECT_EQ(
             *decode_unit_quaternion(d, {0, 0, 0, 0}, {5, -5, 0, 0}, m.components, m.a, 16384),
             (Quat{1000, 2000, -3000, 16000}));
       },
       {0xB9, 0x55, 0xFC, 0xC6, 0xD8, 0x8A, 0x53, 0x84, 0x6B, 0x81, 0x00, 0x45, 0x80}},
  };
}

TEST(RangeCoder, StreamsHaveKnownBytesAndDecodeBack) {
  for (const auto& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    Models enc_models;
    RangeEncoder enc;
    c.encode(enc, enc_models);
    const Bytes bytes = flush_range_encoder(enc);
    EXPECT_EQ(bytes, c.bytes);
    Models dec_models;
    RangeDecoder dec(c.bytes);
    c.decode(dec, dec_models);
    // Explicit zero padding decodes exactly like the shortened payload.
    Bytes padded = c.bytes;
    padded.resize(padded.size() + 9, 0);
    Models padded_models;
    RangeDecoder padded_dec(padded);
    c.decode(padded_dec, padded_models);
  }
}

TEST(RangeCoder, ContextAdaptsByShrinkingSteps) {
  BitContext ctx;
  RangeEncoder enc;
  encode_bit(enc, ctx, 0);
  EXPECT_EQ(ctx.p, 24576);  // halfway to certainty
  encode_bit(enc, ctx, 0);
  EXPECT_EQ(ctx.p, 24576 + (32768 - 24576) / 3);
  encode_bit(enc, ctx, 1);
  EXPECT_EQ(ctx.p, 27306 - 27306 / 4);
  for (int i = 0; i < 400; ++i) encode_bit(enc, ctx, 1);
  EXPECT_EQ(ctx.n, 255);
  EXPECT_GE(ctx.p, 1);
  for (int i = 0; i < 400; ++i) encode_bit(enc, ctx, 0);
  EXPECT_LE(ctx.p, 32767);
}

// Which contexts a magnitude touches shows its binarisation.
TEST(RangeCoder, MagnitudeUsesExpectedContexts) {
  const struct {
    std::uint64_t value;
    std::vector<unsigned> exponent_uses;  // per context 0..23
    int mantissa_context;                 // -1: none
  } cases[] = {
      {1, {1}, -1},
      {2, {1, 1}, 1},
      {3, {1, 1}, 1},
      {std::uint64_t{1} << 63,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 40},
       23},  // no closing zero
  };
  for (const auto& c : cases) {
    IntegerModel model;
    RangeEncoder enc;
    encode_magnitude(enc, model, c.value);
    for (unsigned i = 0; i < 24; ++i) {
      const unsigned expected = i < c.exponent_uses.size() ? c.exponent_uses[i] : 0;
      EXPECT_EQ(unsigned{model.exponent[i].n}, expected) << c.value << " context " << i;
    }
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(model.mantissa[static_cast<std::size_t>(i)].n, i == c.mantissa_context ? 1 : 0);
    }
  }
  IntegerModel a, b;
  RangeEncoder e1, e2;
  encode_magnitude(e1, a, 2);
  encode_magnitude(e2, b, 3);
  EXPECT_EQ(a.mantissa[1].p, 24576);  // mantissa bit 0
  EXPECT_EQ(b.mantissa[1].p, 8192);   // mantissa bit 1
  // Zero is a single zero-context bit.
  IntegerModel s;
  RangeEncoder e3;
  encode_signed(e3, s, 0);
  EXPECT_EQ(s.zero.n, 1);
  EXPECT_EQ(s.sign.n, 0);
  EXPECT_EQ(s.exponent[0].n, 0);
}

std::uint64_t random_of_width(std::mt19937_64& rng, unsigned width) {
  if (width == 0) return 0;
  return (rng() >> (64 - width)) | (std::uint64_t{1} << (width - 1));
}

TEST(RangeCoder, RandomRoundTripAtEveryBitWidth) {
  std::mt19937_64 rng(21);
  std::vector<std::uint64_t> values;
  for (unsigned width = 0; width <= 64; ++width) {
    for (int i = 0; i < 6; ++i) values.push_back(random_of_width(rng, width));
  }
  IntegerModel mag, uns, sig;
  BitContext bit;
  RangeEncoder enc;
  for (const std::uint64_t v : values) {
    if (v != 0) encode_magnitude(enc, mag, v);
    encode_unsigned(enc, uns, v);
    encode_signed(enc, sig, static_cast<std::int64_t>(v));
    encode_signed(enc, sig, -static_cast<std::int64_t>(v >> 1));
    const unsigned width = v == 0 ? 0 : static_cast<unsigned>(64 - __builtin_clzll(v));
    encode_direct_bits(enc, v, width);
    encode_bit(enc, bit, static_cast<unsigned>(v & 1));
  }
  const Bytes bytes = flush_range_encoder(enc);
  IntegerModel dmag, duns, dsig;
  BitContext dbit;
  RangeDecoder dec(bytes);
  for (const std::uint64_t v : values) {
    if (v != 0) {
      ASSERT_EQ(decode_magnitude(dec, dmag), v);
    }
    ASSERT_EQ(decode_unsigned(dec, duns), v);
    ASSERT_EQ(*decode_signed(dec, dsig), static_cast<std::int64_t>(v));
    ASSERT_EQ(*decode_signed(dec, dsig), -static_cast<std::int64_t>(v >> 1));
    const unsigned width = v == 0 ? 0 : static_cast<unsigned>(64 - __builtin_clzll(v));
    ASSERT_EQ(decode_direct_bits(dec, width), v);
    ASSERT_EQ(decode_bit(dec, dbit), v & 1);
  }
}

TEST(RangeCoder, RandomChangedWordsAndQuaternionsRoundTrip) {
  std::mt19937_64 rng(84);
  std::vector<std::vector<std::uint32_t>> words, refs;
  std::vector<Quat> quats, qrefs, qctx;
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = rng() % 40;
    std::vector<std::uint32_t> r(n), a(n);
    for (std::size_t j = 0; j < n; ++j) {
      r[j] = static_cast<std::uint32_t>(rng());
      const unsigned width = static_cast<unsigned>(rng() % 33);
      a[j] = rng() % 3 == 0 ? r[j] : r[j] ^ static_cast<std::uint32_t>(random_of_width(rng, width));
    }
    words.push_back(a);
    refs.push_back(r);
    Quat c, q, o;
    for (std::size_t i = 0; i < 4; ++i) {
      c[i] = static_cast<std::int32_t>(rng());
      q[i] = static_cast<std::int32_t>(rng()) >> (rng() % 32);
      o[i] = static_cast<std::int32_t>(rng()) >> (rng() % 32);
    }
    if (round % 4 == 0) q[round % 3] = std::numeric_limits<std::int32_t>::min();
    quats.push_back(c);
    qrefs.push_back(q);
    qctx.push_back(o);
  }
  const std::int64_t norms[] = {32768, 16384, 1024};
  Models m;
  RangeEncoder enc;
  for (std::size_t i = 0; i < words.size(); ++i) {
    encode_changed_words(enc, words[i], refs[i], m.a, m.b);
    encode_unit_quaternion(enc, quats[i], qrefs[i], qctx[i], m.components, m.a, norms[i % 3]);
  }
  const Bytes bytes = flush_range_encoder(enc);
  Models d;
  RangeDecoder dec(bytes);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::vector<std::uint32_t> out(refs[i].size());
    ASSERT_TRUE(decode_changed_words(dec, refs[i], out, d.a, d.b).has_value());
    ASSERT_EQ(out, words[i]);
    ASSERT_EQ(*decode_unit_quaternion(dec, qrefs[i], qctx[i], d.components, d.a, norms[i % 3]),
              quats[i]);
  }
}

TEST(RangeCoder, QuaternionPredictsTheFourthComponent) {
  // A unit quaternion costs almost nothing beyond its three sent deltas
  // when the fourth matches the prediction; an overfull one predicts 0.
  const struct {
    Quat c;
    Quat q;
    std::int64_t norm;
  } cases[] = {
      {{0, 0, 0, 1024}, {0, 0, 0, 1000}, 1024},
      {{0, 0, 0, -1024}, {0, 0, 0, -1000}, 1024},
      {{600, 600, 600, 0}, {600, 600, 0, 600}, 1024},  // sum of squares above N^2
  };
  for (const auto& c : cases) {
    Models m;
    RangeEncoder enc;
    encode_unit_quaternion(enc, c.c, c.q, c.q, m.components, m.a, c.norm);
    EXPECT_EQ(m.a.zero.n, 1);
    EXPECT_EQ(m.a.sign.n, 0) << "the largest component was not predicted exactly";
  }
}

Bytes encode_with(const std::function<void(RangeEncoder&, Models&)>& f) {
  Models m;
  RangeEncoder enc;
  f(enc, m);
  return flush_range_encoder(enc);
}

TEST(RangeCoder, DecodersRejectOutOfRangeValues) {
  const std::vector<std::uint32_t> ref(5, 7);
  const auto changed_error = [&](const Bytes& bytes) {
    Models m;
    RangeDecoder dec(bytes);
    std::vector<std::uint32_t> out(ref.size());
    const auto r = decode_changed_words(dec, ref, out, m.a, m.b);
    return r.has_value() ? std::string_view("ok") : r.error();
  };
  const auto count_and_gap = [](std::uint64_t count, std::uint64_t gap) {
    return encode_with([=](RangeEncoder& e, Models& m) {
      encode_unsigned(e, m.a, count);
      encode_unsigned(e, m.b, gap);
      encode_direct_bits(e, 0, 5);
    });
  };
  EXPECT_EQ(changed_error(count_and_gap(6, 0)), "count out of range");
  EXPECT_EQ(changed_error(count_and_gap(kMaxU, 0)), "count out of range");
  EXPECT_EQ(changed_error(count_and_gap(1, 6)), "count out of range");
  EXPECT_EQ(changed_error(count_and_gap(1, kMaxU - 1)), "count out of range");
  EXPECT_EQ(changed_error(count_and_gap(1, 5)), "changed word out of range");
  EXPECT_EQ(changed_error(count_and_gap(1, 4)), "ok");

  const Bytes too_big = encode_with([](RangeEncoder& e, Models& m) {
    encode_bit(e, m.a.zero, 1);
    encode_bit(e, m.a.sign, 0);
    encode_magnitude(e, m.a, std::uint64_t{1} << 63);
  });
  Models m;
  RangeDecoder dec(too_big);
  const auto s = decode_signed(dec, m.a);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), "integer out of range");

  // A reference at the top of the range plus a positive delta leaves i32.
  const Quat q{kMax32, 0, 0, kMax32};
  for (std::size_t target : {0u, 3u}) {
    const Bytes bytes = encode_with([&](RangeEncoder& e, Models& mm) {
      if (target == 0) {
        encode_signed(e, mm.components[0], 1);
      } else {
        encode_signed(e, mm.components[0], 0);
        encode_signed(e, mm.components[0], 0);
        encode_signed(e, mm.components[0], 0);
        encode_signed(e, mm.a, kMaxI);
      }
    });
    Models qm;
    RangeDecoder qd(bytes);
    const auto r = decode_unit_quaternion(qd, q, q, qm.components, qm.a, 32768);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "value out of range");
  }
}

}  // namespace
}  // namespace tarvo2::net::codec
