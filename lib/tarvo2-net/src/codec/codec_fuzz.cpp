// Drives every decoder over hostile bytes: each must return a value or an
// error text, never read outside its input nor allocate by what it reads.
// The first byte picks the decoder sizes; decoded values that succeed must
// encode and decode back to themselves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/codec/range_coder.hpp"
#include "lib/tarvo2-net/src/codec/wire.hpp"

namespace {

using namespace tarvo2::net::codec;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

void fuzz_wire(std::span<const std::uint8_t> bytes) {
  ByteReader reader{bytes, 0};
  while (reader.position < bytes.size()) {
    const auto length = read_varint_length(reader, 1u << 20);
    if (!length) break;
    check(reader.position + *length <= bytes.size(), "length past the end");
    reader.position += static_cast<std::size_t>(*length);
  }
  BitReader bits{bytes, 0};
  std::vector<std::int64_t> values;
  for (;;) {
    const auto v = read_signed_gamma(bits);
    if (!v) break;
    values.push_back(*v);
  }
  BitWriter writer = new_bit_writer();
  for (const auto v : values) write_signed_gamma(writer, v);
  const ByteBuffer again = finish_bit_writer(writer);
  BitReader back{again, 0};
  for (const auto v : values) check(*read_signed_gamma(back) == v, "gamma round trip");
}

void fuzz_range(std::uint8_t selector, std::span<const std::uint8_t> bytes) {
  const std::size_t n = selector % 64;
  std::vector<std::uint32_t> reference(n);
  for (std::size_t i = 0; i < n; ++i) reference[i] = static_cast<std::uint32_t>(i * 0x9E3779B9u);
  std::vector<std::uint32_t> words(n);
  IntegerModel count_model, gap_model, integers, largest;
  ComponentModels components{};
  const std::array<std::int32_t, 4> q{selector, -7, 1 << 20, -(1 << 30)};
  const std::array<std::int32_t, 4> o{0, 0, 0, 0};
  RangeDecoder dec(bytes);
  for (int round = 0; round < 8; ++round) {
    if (decode_changed_words(dec, reference, words, count_model, gap_model).has_value()) {
      IntegerModel c2, g2;
      IntegerModel c3, g3;
      RangeEncoder enc;
      encode_changed_words(enc, words, reference, c2, g2);
      const auto payload = flush_range_encoder(enc);
      RangeDecoder back(payload);
      std::vector<std::uint32_t> again(n);
      check(decode_changed_words(back, reference, again, c3, g3).has_value() && again == words,
            "changed words round trip");
    }
    (void)decode_signed(dec, integers);
    (void)decode_unsigned(dec, integers);
    (void)decode_unit_quaternion(dec, q, o, components, largest, 32768);
  }
  check(dec.position <= bytes.size(), "decoder read past its payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  fuzz_wire(bytes);
  fuzz_range(data[0], bytes);
  return 0;
}
