#pragma once

// Byte-level encodings shared by the online messages: LEB128 varints,
// zigzag varints, length-prefixed bytes, little-endian fixed fields, and an
// Elias-gamma code on a most-significant-bit-first bit stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// Field reads of a message. Every read checks the bytes it needs first; the
// position is unspecified after a failure and the message is abandoned.
base::Result<std::uint8_t, WireError> read_u8(ByteReader& reader);
base::Result<std::uint16_t, WireError> read_u16(ByteReader& reader);
base::Result<std::uint32_t, WireError> read_u32(ByteReader& reader);
base::Result<std::uint64_t, WireError> read_u64(ByteReader& reader);
// 0 or 1; anything else is "invalid boolean".
base::Result<bool, WireError> read_bool(ByteReader& reader);
// LEB128 of at most ten bytes (the tenth contributes only bit 63).
base::Result<std::uint64_t, WireError> read_varint(ByteReader& reader);
// A varint that must be below 2^32 ("varint exceeds 32 bits").
base::Result<std::uint32_t, WireError> read_var32(ByteReader& reader);
// A zigzag varint read as a signed 64-bit value; callers check 32-bit fields
// against their own texts.
base::Result<std::int64_t, WireError> read_zigzag(ByteReader& reader);
// The next `count` bytes, borrowed.
base::Result<std::span<const std::uint8_t>, WireError> read_bytes(ByteReader& reader,
                                                                  std::size_t count);
// Length-prefixed bytes of at most `maximum`, copied.
base::Result<ByteBuffer, WireError> read_length_prefixed_bytes(ByteReader& reader,
                                                               std::uint64_t maximum);
// Length-prefixed UTF-8 text of at most `maximum` bytes ("invalid UTF-8").
base::Result<std::string, WireError> read_string(ByteReader& reader, std::uint64_t maximum);
// Success only when every byte has been read ("trailing bytes").
base::Result<void, WireError> finish_reading(const ByteReader& reader);

// Wrapping order of 32-bit sequence numbers and ticks: a comes before b when
// a - b, read as a signed 32-bit number, is negative.
constexpr bool sequence_precedes(std::uint32_t a, std::uint32_t b) {
  return ((a - b) & 0x80000000u) != 0;
}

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
