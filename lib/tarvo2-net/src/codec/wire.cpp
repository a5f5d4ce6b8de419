#include "lib/tarvo2-net/src/codec/wire.hpp"

#include <bit>
#include <limits>
#include <utility>

#include "lib/tarvo2-base/src/utf8.hpp"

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

base::Result<std::span<const std::uint8_t>, WireError> read_bytes(ByteReader& reader,
                                                                  std::size_t count) {
  if (reader.position > std::numeric_limits<std::size_t>::max() - count) {
    return Err(WireError("length overflow"));
  }
  if (reader.position + count > reader.bytes.size()) return Err(WireError("truncated"));
  const auto bytes = reader.bytes.subspan(reader.position, count);
  reader.position += count;
  return bytes;
}

namespace {

template <typename T>
base::Result<T, WireError> read_le(ByteReader& reader) {
  const auto bytes = TARVO2_TRY(read_bytes(reader, sizeof(T)));
  std::uint64_t value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = value << 8 | bytes[i];
  return static_cast<T>(value);
}

}  // namespace

base::Result<std::uint8_t, WireError> read_u8(ByteReader& reader) {
  return read_le<std::uint8_t>(reader);
}
base::Result<std::uint16_t, WireError> read_u16(ByteReader& reader) {
  return read_le<std::uint16_t>(reader);
}
base::Result<std::uint32_t, WireError> read_u32(ByteReader& reader) {
  return read_le<std::uint32_t>(reader);
}
base::Result<std::uint64_t, WireError> read_u64(ByteReader& reader) {
  return read_le<std::uint64_t>(reader);
}

base::Result<bool, WireError> read_bool(ByteReader& reader) {
  const std::uint8_t byte = TARVO2_TRY(read_u8(reader));
  if (byte > 1) return Err(WireError("invalid boolean"));
  return byte == 1;
}

base::Result<std::uint64_t, WireError> read_varint(ByteReader& reader) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    const std::uint8_t byte = TARVO2_TRY(read_u8(reader));
    const std::uint64_t group = i == 9 ? (byte & 0x01u) : (byte & 0x7Fu);
    value |= group << (7 * i);
    if ((byte & 0x80u) == 0) return value;
  }
  return Err(WireError("varint too long"));
}

base::Result<std::uint32_t, WireError> read_var32(ByteReader& reader) {
  const std::uint64_t value = TARVO2_TRY(read_varint(reader));
  if (value > 0xFFFFFFFFu) return Err(WireError("varint exceeds 32 bits"));
  return static_cast<std::uint32_t>(value);
}

base::Result<std::int64_t, WireError> read_zigzag(ByteReader& reader) {
  const std::uint64_t u = TARVO2_TRY(read_varint(reader));
  return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

base::Result<ByteBuffer, WireError> read_length_prefixed_bytes(ByteReader& reader,
                                                               std::uint64_t maximum) {
  const std::uint64_t length = TARVO2_TRY(read_varint_length(reader, maximum));
  const auto bytes = TARVO2_TRY(read_bytes(reader, static_cast<std::size_t>(length)));
  return ByteBuffer(bytes.begin(), bytes.end());
}

base::Result<std::string, WireError> read_string(ByteReader& reader, std::uint64_t maximum) {
  const std::uint64_t length = TARVO2_TRY(read_varint_length(reader, maximum));
  const auto bytes = TARVO2_TRY(read_bytes(reader, static_cast<std::size_t>(length)));
  std::string text(bytes.begin(), bytes.end());
  if (!base::is_valid_utf8(text)) return Err(WireError("invalid UTF-8"));
  return text;
}

base::Result<void, WireError> finish_reading(const ByteReader& reader) {
  if (reader.position != reader.bytes.size()) return Err(WireError("trailing bytes"));
  return base::Ok();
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
