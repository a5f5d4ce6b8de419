#pragma once

// Byte-level encodings shared by the online messages: LEB128 varints,
// zigzag varints, length-prefixed bytes, little-endian fixed fields, and an
// Elias-gamma code on a most-significant-bit-first bit stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::net::codec {

using ByteBuffer = std::vector<std::uint8_t>;

// Reader failures are fixed texts, handed to the caller unchanged.
using WireError = std::string_view;

struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

ByteBuffer new_byte_writer(std::size_t capacity);
void write_u8(ByteBuffer& out, std::uint8_t value);
void write_u16(ByteBuffer& out, std::uint16_t value);
void write_u32(ByteBuffer& out, std::uint32_t value);
void write_u64(ByteBuffer& out, std::uint64_t value);
void write_f32(ByteBuffer& out, float value);

// Shortest LEB128 form.
void write_varint(ByteBuffer& out, std::uint64_t value);
// Zigzag mapping (0, -1, 1, -2 ... -> 0, 1, 2, 3 ...), then a varint.
void write_signed_varint(ByteBuffer& out, std::int32_t value);
void write_length_prefixed(ByteBuffer& out, std::span<const std::uint8_t> bytes);
void write_length_prefixed(ByteBuffer& out, std::string_view text);

// Reads a varint and checks it as the length of bytes that follow: it must
// not exceed `maximum` nor the bytes left after the varint. Only the varint
// is consumed.
base::Result<std::uint64_t, WireError> read_varint_length(ByteReader& reader,
                                                          std::uint64_t maximum);

struct BitWriter {
  ByteBuffer bytes;
  std::uint64_t accumulator = 0;
  // Bits waiting in the low end of the accumulator: 0 to 7 between calls.
  unsigned pending = 0;
};

struct BitReader {
  std::span<const std::uint8_t> bytes;
  // Bits consumed so far.
  std::uint64_t position = 0;
};

BitWriter new_bit_writer();
// Appends the `count` (at most 64) low bits of `value`, most significant first.
void write_bits(BitWriter& writer, std::uint64_t value, unsigned count);
void write_gamma(BitWriter& writer, std::uint64_t value);
void write_signed_gamma(BitWriter& writer, std::int64_t value);
// The bytes, the last partial byte padded with zero bits at its low end.
ByteBuffer finish_bit_writer(BitWriter& writer);

// The position stays where reading stopped, also after a failure.
base::Result<std::uint64_t, WireError> read_gamma(BitReader& reader);
base::Result<std::int64_t, WireError> read_signed_gamma(BitReader& reader);

}  // namespace tarvo2::net::codec
