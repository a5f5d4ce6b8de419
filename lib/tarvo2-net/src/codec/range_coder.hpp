#pragma once

// A byte-oriented binary range coder with adaptive bit probabilities, and
// the integer codes built on it: direct bits, an exponent-and-mantissa code
// for magnitudes, unsigned and signed integers, changed words of an array,
// and unit quaternions with the fourth component predicted from the norm.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::net::codec {

using RangeError = std::string_view;

// Probability that the next bit is 0, on a 15-bit scale, and how often the
// context has been used (saturating), which sets how fast it adapts.
struct BitContext {
  std::uint16_t p = 16384;
  std::uint8_t n = 0;
};

struct IntegerModel {
  std::array<BitContext, 24> exponent{};
  std::array<BitContext, 24> mantissa{};
  BitContext zero{};
  BitContext sign{};
};

void init_integer_model(IntegerModel& model);

// Models of the unit-quaternion code: one per size class of the context's
// distance from the reference, for the three sent components.
using ComponentModels = std::array<IntegerModel, 8>;

struct RangeEncoder {
  std::vector<std::uint8_t> bytes;
  std::uint64_t low = 0;
  std::uint32_t range = 0xFFFFFFFFu;
  std::uint64_t pending = 0;
  std::uint8_t cache = 0;
  bool has_cache = false;
};

class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const std::uint8_t> payload);

  std::uint8_t next_byte();

  std::span<const std::uint8_t> payload;
  std::size_t position = 0;
  std::uint32_t range = 0xFFFFFFFFu;
  std::uint32_t code = 0;
};

void encode_bit(RangeEncoder& enc, BitContext& ctx, unsigned bit);
// The `count` (at most 64) low bits of `value`, most significant first.
void encode_direct_bits(RangeEncoder& enc, std::uint64_t value, unsigned count);
// `value` must be at least 1.
void encode_magnitude(RangeEncoder& enc, IntegerModel& model, std::uint64_t value);
void encode_unsigned(RangeEncoder& enc, IntegerModel& model, std::uint64_t value);
void encode_signed(RangeEncoder& enc, IntegerModel& model, std::int64_t value);
// `words` and `reference` have the same length.
void encode_changed_words(RangeEncoder& enc, std::span<const std::uint32_t> words,
                          std::span<const std::uint32_t> reference, IntegerModel& count_model,
                          IntegerModel& gap_model);
void encode_unit_quaternion(RangeEncoder& enc, const std::array<std::int32_t, 4>& components,
                            const std::array<std::int32_t, 4>& reference,
                            const std::array<std::int32_t, 4>& context,
                            ComponentModels& component_models, IntegerModel& largest_model,
                            std::int64_t norm);
// Ends the payload and returns it; trailing zero bytes are left off since
// the decoder reads zeros past the end.
std::vector<std::uint8_t> flush_range_encoder(RangeEncoder& enc);

unsigned decode_bit(RangeDecoder& dec, BitContext& ctx);
std::uint64_t decode_direct_bits(RangeDecoder& dec, unsigned count);
std::uint64_t decode_magnitude(RangeDecoder& dec, IntegerModel& model);
std::uint64_t decode_unsigned(RangeDecoder& dec, IntegerModel& model);
base::Result<std::int64_t, RangeError> decode_signed(RangeDecoder& dec, IntegerModel& model);
// Decodes into `words`, which must have the length of `reference`; on
// failure `words` holds a partial result.
base::Result<void, RangeError> decode_changed_words(RangeDecoder& dec,
                                                    std::span<const std::uint32_t> reference,
                                                    std::span<std::uint32_t> words,
                                                    IntegerModel& count_model,
                                                    IntegerModel& gap_model);
base::Result<std::array<std::int32_t, 4>, RangeError> decode_unit_quaternion(
    RangeDecoder& dec, const std::array<std::int32_t, 4>& reference,
    const std::array<std::int32_t, 4>& context, ComponentModels& component_models,
    IntegerModel& largest_model, std::int64_t norm);

}  // namespace tarvo2::net::codec
