#include "lib/tarvo2-net/src/codec/range_coder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::net::codec {

using base::Err;

namespace {

constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

void adapt(BitContext& ctx, unsigned bit) {
  const unsigned f = ctx.n < 30 ? ctx.n + 2u : 32u;
  if (ctx.n < 255) ++ctx.n;
  if (bit == 0) {
    ctx.p = static_cast<std::uint16_t>(ctx.p + (32768u - ctx.p) / f);
  } else {
    ctx.p = static_cast<std::uint16_t>(ctx.p - ctx.p / f);
  }
}

void shift_low(RangeEncoder& enc) {
  if ((enc.low & 0x1FF000000ull) == 0xFF000000ull) {
    // The top byte may still change by a carry: hold it back.
    ++enc.pending;
  } else {
    const unsigned carry = static_cast<unsigned>(enc.low >> 32) & 1u;
    if (enc.has_cache) enc.bytes.push_back(static_cast<std::uint8_t>(enc.cache + carry));
    enc.has_cache = true;
    for (; enc.pending > 0; --enc.pending) enc.bytes.push_back(carry ? 0x00 : 0xFF);
    enc.cache = static_cast<std::uint8_t>(enc.low >> 24);
  }
  enc.low = (enc.low & 0xFFFFFFull) << 8;
}

void normalize(RangeEncoder& enc) {
  while (enc.range < kTop) {
    enc.range <<= 8;
    shift_low(enc);
  }
}

void normalize(RangeDecoder& dec) {
  while (dec.range < kTop) {
    dec.code = (dec.code << 8) | dec.next_byte();
    dec.range <<= 8;
  }
}

unsigned bit_length(std::uint64_t v) {
  return static_cast<unsigned>(64 - std::countl_zero(v));
}

std::uint64_t isqrt(std::uint64_t v) {
  auto g = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
  // The float root can be off by one either way.
  while (g > 0 && (g > 0xFFFFFFFFull || g * g > v)) --g;
  while (g + 1 <= 0xFFFFFFFFull && (g + 1) * (g + 1) <= v) ++g;
  return g;
}

std::size_t largest_index(const std::array<std::int32_t, 4>& q) {
  std::size_t k = 0;
  std::uint32_t best = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint32_t m =
        q[i] < 0 ? 0u - static_cast<std::uint32_t>(q[i]) : static_cast<std::uint32_t>(q[i]);
    if (m >= best) {
      best = m;
      k = i;
    }
  }
  return k;
}

// The fourth component of a unit quaternion from the other three: the
// rounded root of what the norm leaves, with the reference's sign.
std::int64_t predict_largest(const std::array<std::int32_t, 4>& c, std::size_t k,
                             std::int32_t reference_k, std::int64_t norm) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == k) continue;
    const auto v = static_cast<std::int64_t>(c[i]);
    sum += static_cast<std::uint64_t>(v * v);  // at most 3 * 2^62: no wrap
  }
  const auto n2 = static_cast<std::uint64_t>(norm * norm);
  const std::uint64_t rem = sum > n2 ? 0 : n2 - sum;
  const std::uint64_t g = isqrt(rem);
  std::uint64_t m = rem - g * g > g ? g + 1 : g;
  m = std::min<std::uint64_t>(m, 0x7FFFFFFF);
  const auto sm = static_cast<std::int64_t>(m);
  return reference_k < 0 ? -sm : sm;
}

unsigned component_model_index(std::int32_t context, std::int32_t reference) {
  const std::int64_t d = static_cast<std::int64_t>(context) - reference;
  return std::min(bit_length(static_cast<std::uint64_t>(d < 0 ? -d : d)), 7u);
}

base::Result<std::int32_t, RangeError> add_component(std::int64_t base_value, std::int64_t delta) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(base_value, delta, &sum) ||
      sum < std::numeric_limits<std::int32_t>::min() ||
      sum > std::numeric_limits<std::int32_t>::max()) {
    return Err(RangeError("value out of range"));
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace

void init_integer_model(IntegerModel& model) {
  model = IntegerModel{};
}

RangeDecoder::RangeDecoder(std::span<const std::uint8_t> bytes) : payload(bytes) {
  for (int i = 0; i < 4; ++i) code = (code << 8) | next_byte();
}

std::uint8_t RangeDecoder::next_byte() {
  if (position >= payload.size()) return 0;
  return payload[position++];
}

void encode_bit(RangeEncoder& enc, BitContext& ctx, unsigned bit) {
  const std::uint32_t bound = (enc.range >> 15) * ctx.p;
  if (bit == 0) {
    enc.range = bound;
  } else {
    enc.low += bound;
    enc.range -= bound;
  }
  adapt(ctx, bit);
  normalize(enc);
}

unsigned decode_bit(RangeDecoder& dec, BitContext& ctx) {
  const std::uint32_t bound = (dec.range >> 15) * ctx.p;
  unsigned bit = 0;
  if (dec.code < bound) {
    dec.range = bound;
  } else {
    bit = 1;
    dec.code -= bound;
    dec.range -= bound;
  }
  adapt(ctx, bit);
  normalize(dec);
  return bit;
}

void encode_direct_bits(RangeEncoder& enc, std::uint64_t value, unsigned count) {
  if (count > 64) base::panic("direct bit count above 64");
  for (unsigned i = count; i-- > 0;) {
    enc.range >>= 1;
    if ((value >> i) & 1u) enc.low += enc.range;
    normalize(enc);
  }
}

std::uint64_t decode_direct_bits(RangeDecoder& dec, unsigned count) {
  if (count > 64) base::panic("direct bit count above 64");
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    dec.range >>= 1;
    unsigned bit = 0;
    if (dec.code >= dec.range) {
      dec.code -= dec.range;
      bit = 1;
    }
    value = (value << 1) | bit;
    normalize(dec);
  }
  return value;
}

void encode_magnitude(RangeEncoder& enc, IntegerModel& model, std::uint64_t value) {
  if (value == 0) base::panic("magnitude of zero");
  const unsigned e = bit_length(value) - 1;
  for (unsigned i = 0; i < e; ++i) encode_bit(enc, model.exponent[std::min(i, 23u)], 1);
  if (e < 63) encode_bit(enc, model.exponent[std::min(e, 23u)], 0);
  if (e >= 1) {
    encode_bit(enc, model.mantissa[std::min(e, 23u)], static_cast<unsigned>(value >> (e - 1)) & 1u);
    encode_direct_bits(enc, value, e - 1);
  }
}

std::uint64_t decode_magnitude(RangeDecoder& dec, IntegerModel& model) {
  unsigned e = 0;
  while (e < 63 && decode_bit(dec, model.exponent[std::min(e, 23u)]) == 1) ++e;
  std::uint64_t value = std::uint64_t{1} << e;
  if (e >= 1) {
    value |= std::uint64_t{decode_bit(dec, model.mantissa[std::min(e, 23u)])} << (e - 1);
    value |= decode_direct_bits(dec, e - 1);
  }
  return value;
}

void encode_unsigned(RangeEncoder& enc, IntegerModel& model, std::uint64_t value) {
  if (value >= kMax64 - 1) {
    // The two largest values share the largest magnitude and an escape bit.
    encode_magnitude(enc, model, kMax64);
    encode_direct_bits(enc, value - (kMax64 - 1), 1);
    return;
  }
  encode_magnitude(enc, model, value + 1);
}

std::uint64_t decode_unsigned(RangeDecoder& dec, IntegerModel& model) {
  const std::uint64_t m = decode_magnitude(dec, model);
  if (m == kMax64) return kMax64 - 1 + decode_direct_bits(dec, 1);
  return m - 1;
}

void encode_signed(RangeEncoder& enc, IntegerModel& model, std::int64_t value) {
  encode_bit(enc, model.zero, value != 0 ? 1 : 0);
  if (value == 0) return;
  encode_bit(enc, model.sign, value < 0 ? 1 : 0);
  const auto u = static_cast<std::uint64_t>(value);
  encode_magnitude(enc, model, value < 0 ? 0 - u : u);
}

base::Result<std::int64_t, RangeError> decode_signed(RangeDecoder& dec, IntegerModel& model) {
  if (decode_bit(dec, model.zero) == 0) return std::int64_t{0};
  const unsigned negative = decode_bit(dec, model.sign);
  const std::uint64_t m = decode_magnitude(dec, model);
  if (negative) return static_cast<std::int64_t>(0 - m);
  if (m > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Err(RangeError("integer out of range"));
  }
  return static_cast<std::int64_t>(m);
}

void encode_changed_words(RangeEncoder& enc, std::span<const std::uint32_t> words,
                          std::span<const std::uint32_t> reference, IntegerModel& count_model,
                          IntegerModel& gap_model) {
  if (words.size() != reference.size()) {
    base::panic("changed words and reference differ in length");
  }
  std::uint64_t changed = 0;
  for (std::size_t j = 0; j < words.size(); ++j) changed += words[j] != reference[j] ? 1 : 0;
  encode_unsigned(enc, count_model, changed);
  std::size_t next = 0;
  for (std::size_t j = 0; j < words.size(); ++j) {
    const std::uint32_t x = words[j] ^ reference[j];
    if (x == 0) continue;
    encode_unsigned(enc, gap_model, j - next);
    const unsigned e = bit_length(x) - 1;
    encode_direct_bits(enc, e, 5);
    encode_direct_bits(enc, x, e);
    next = j + 1;
  }
}

base::Result<void, RangeError> decode_changed_words(RangeDecoder& dec,
                                                    std::span<const std::uint32_t> reference,
                                                    std::span<std::uint32_t> words,
                                                    IntegerModel& count_model,
                                                    IntegerModel& gap_model) {
  if (words.size() != reference.size()) {
    base::panic("changed words and reference differ in length");
  }
  std::copy(reference.begin(), reference.end(), words.begin());
  const std::uint64_t n = words.size();
  // The escaped values exceed any array length, so the range checks also
  // reject them.
  const std::uint64_t changed = decode_unsigned(dec, count_model);
  if (changed > n) return Err(RangeError("count out of range"));
  std::uint64_t next = 0;
  for (std::uint64_t i = 0; i < changed; ++i) {
    const std::uint64_t gap = decode_unsigned(dec, gap_model);
    if (gap > n) return Err(RangeError("count out of range"));
    const std::uint64_t j = next + gap;
    if (j >= n) return Err(RangeError("changed word out of range"));
    const auto e = static_cast<unsigned>(decode_direct_bits(dec, 5));
    const auto y = static_cast<std::uint32_t>(decode_direct_bits(dec, e));
    words[j] = reference[j] ^ (std::uint32_t{1} << e) ^ y;
    next = j + 1;
  }
  return base::Ok{};
}

void encode_unit_quaternion(RangeEncoder& enc, const std::array<std::int32_t, 4>& components,
                            const std::array<std::int32_t, 4>& reference,
                            const std::array<std::int32_t, 4>& context,
                            ComponentModels& component_models, IntegerModel& largest_model,
                            std::int64_t norm) {
  const std::size_t k = largest_index(reference);
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == k) continue;
    encode_signed(enc, component_models[component_model_index(context[i], reference[i])],
                  static_cast<std::int64_t>(components[i]) - reference[i]);
  }
  const std::int64_t prediction = predict_largest(components, k, reference[k], norm);
  encode_signed(enc, largest_model, components[k] - prediction);
}

base::Result<std::array<std::int32_t, 4>, RangeError> decode_unit_quaternion(
    RangeDecoder& dec, const std::array<std::int32_t, 4>& reference,
    const std::array<std::int32_t, 4>& context, ComponentModels& component_models,
    IntegerModel& largest_model, std::int64_t norm) {
  const std::size_t k = largest_index(reference);
  std::array<std::int32_t, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == k) continue;
    const std::int64_t delta = TARVO2_TRY(
        decode_signed(dec, component_models[component_model_index(context[i], reference[i])]));
    c[i] = TARVO2_TRY(add_component(reference[i], delta));
  }
  const std::int64_t prediction = predict_largest(c, k, reference[k], norm);
  const std::int64_t delta = TARVO2_TRY(decode_signed(dec, largest_model));
  c[k] = TARVO2_TRY(add_component(prediction, delta));
  return c;
}

std::vector<std::uint8_t> flush_range_encoder(RangeEncoder& enc) {
  const std::uint64_t end = enc.low + enc.range;
  for (unsigned t = 40;; --t) {
    const std::uint64_t mask = (std::uint64_t{1} << t) - 1;
    const std::uint64_t rounded = (enc.low + mask) & ~mask;
    if (rounded < end) {
      enc.low = rounded;
      break;
    }
  }
  for (int i = 0; i < 5; ++i) shift_low(enc);
  while (!enc.bytes.empty() && enc.bytes.back() == 0) enc.bytes.pop_back();
  return std::move(enc.bytes);
}

}  // namespace tarvo2::net::codec
