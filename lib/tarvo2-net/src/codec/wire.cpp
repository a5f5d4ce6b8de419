#include "lib/tarvo2-net/src/codec/wire.hpp"

#include <bit>
#include <limits>
#include <utility>

namespace tarvo2::net::codec {

using base::Err;

ByteBuffer new_byte_writer(std::size_t capacity) {
  ByteBuffer out;
  out.reserve(capacity);
  return out;
}

namespace {

void write_le(ByteBuffer& out, std::uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

void write_u8(ByteBuffer& out, std::uint8_t value) {
  out.push_back(value);
}
void write_u16(ByteBuffer& out, std::uint16_t value) {
  write_le(out, value, 2);
}
void write_u32(ByteBuffer& out, std::uint32_t value) {
  write_le(out, value, 4);
}
void write_u64(ByteBuffer& out, std::uint64_t value) {
  write_le(out, value, 8);
}
void write_f32(ByteBuffer& out, float value) {
  write_le(out, std::bit_cast<std::uint32_t>(value), 4);
}

void write_varint(ByteBuffer& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_signed_varint(ByteBuffer& out, std::int32_t value) {
  const auto wide = static_cast<std::int64_t>(value);
  const auto mapped = static_cast<std::uint64_t>(wide) * 2 ^ static_cast<std::uint64_t>(wide >> 63);
  write_varint(out, mapped & 0xFFFFFFFFu);
}

void write_length_prefixed(ByteBuffer& out, std::span<const std::uint8_t> bytes) {
  write_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_length_prefixed(ByteBuffer& out, std::string_view text) {
  write_length_prefixed(out,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

base::Result<std::uint64_t, WireError> read_varint_length(ByteReader& reader,
                                                          std::uint64_t maximum) {
  std::uint64_t value = 0;
  for (unsigned i = 0;; ++i) {
    if (i == 10) return Err(WireError("varint too long"));
    if (reader.position >= reader.bytes.size()) return Err(WireError("truncated"));
    if (reader.position == std::numeric_limits<std::size_t>::max()) {
      return Err(WireError("length overflow"));
    }
    const std::uint8_t byte = reader.bytes[reader.position++];
    // The tenth group holds only bit 63.
    const std::uint64_t group = i == 9 ? (byte & 0x01u) : (byte & 0x7Fu);
    value |= group << (7 * i);
    if ((byte & 0x80u) == 0) break;
  }
  const std::uint64_t left = reader.bytes.size() - reader.position;
  if (value > maximum || value > left) return Err(WireError("length out of range"));
  return value;
}

BitWriter new_bit_writer() {
  return BitWriter{};
}

void write_bits(BitWriter& writer, std::uint64_t value, unsigned count) {
  // Feed at most 32 bits at a time so the accumulator never holds more than
  // 39 pending bits.
  while (count > 0) {
    const unsigned take = count > 32 ? 32 : count;
    count -= take;
    const std::uint64_t chunk = (value >> count) & ((std::uint64_t{1} << take) - 1);
    writer.accumulator = (writer.accumulator << take) | chunk;
    writer.pending += take;
    while (writer.pending >= 8) {
      writer.pending -= 8;
      writer.bytes.push_back(static_cast<std::uint8_t>(writer.accumulator >> writer.pending));
    }
    writer.accumulator &= (std::uint64_t{1} << writer.pending) - 1;
  }
}

void write_gamma(BitWriter& writer, std::uint64_t value) {
  if (value == std::numeric_limits<std::uint64_t>::max()) {
    write_bits(writer, 0, 64);
    write_bits(writer, 1, 1);
    write_bits(writer, value, 64);
    return;
  }
  const std::uint64_t n = value + 1;
  const auto z = static_cast<unsigned>(63 - std::countl_zero(n));
  write_bits(writer, 0, z);
  write_bits(writer, n, z + 1);
}

void write_signed_gamma(BitWriter& writer, std::int64_t value) {
  const auto u = static_cast<std::uint64_t>(value);
  write_gamma(writer, (u << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

ByteBuffer finish_bit_writer(BitWriter& writer) {
  if (writer.pending > 0) {
    writer.bytes.push_back(static_cast<std::uint8_t>(writer.accumulator << (8 - writer.pending)));
    writer.accumulator = 0;
    writer.pending = 0;
  }
  return std::move(writer.bytes);
}

namespace {

base::Result<std::uint64_t, WireError> read_bits(BitReader& reader, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (reader.position / 8 >= reader.bytes.size()) return Err(WireError("bit stream truncated"));
    const std::uint8_t byte = reader.bytes[reader.position / 8];
    const unsigned bit = (byte >> (7 - reader.position % 8)) & 1u;
    ++reader.position;
    value = (value << 1) | bit;
  }
  return value;
}

}  // namespace

base::Result<std::uint64_t, WireError> read_gamma(BitReader& reader) {
  unsigned zeros = 0;
  for (;;) {
    const std::uint64_t bit = TARVO2_TRY(read_bits(reader, 1));
    if (bit == 1) break;
    if (++zeros == 65) return Err(WireError("gamma code too long"));
  }
  if (zeros == 64) return read_bits(reader, 64);
  const std::uint64_t rest = TARVO2_TRY(read_bits(reader, zeros));
  return ((std::uint64_t{1} << zeros) + rest) - 1;
}

base::Result<std::int64_t, WireError> read_signed_gamma(BitReader& reader) {
  const std::uint64_t u = TARVO2_TRY(read_gamma(reader));
  return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

}  // namespace tarvo2::net::codec
