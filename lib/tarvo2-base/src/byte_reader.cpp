#include "lib/tarvo2-base/src/byte_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace tarvo2::base {

namespace {

template <typename U>
U load_be(const std::uint8_t* p) {
  U value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>((value << 8) | p[i]);
  return value;
}

template <typename U>
U load_le(const std::uint8_t* p) {
  U value = 0;
  for (std::size_t i = sizeof(U); i-- > 0;) value = static_cast<U>((value << 8) | p[i]);
  return value;
}

void check_span(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width) {
  if (offset > data.size() || data.size() - offset < width) {
    panic(fmt::format("fixed-offset load of {} bytes at {} past a buffer of {}", width, offset,
                      data.size()));
  }
}

}  // namespace

std::string ReadError::message() const {
  return fmt::format("unexpected end of data at offset {}: wanted {} bytes, {} available", offset,
                     wanted, available);
}

bool ReadError::overflows() const { return wanted > SIZE_MAX - offset; }

Result<std::span<const std::uint8_t>, ReadError> ByteReader::take(std::size_t count) {
  if (count > remaining()) return Err(ReadError{pos_, count, remaining()});
  auto out = data_.subspan(pos_, count);
  pos_ += count;
  return out;
}

Result<void, ReadError> ByteReader::seek(std::size_t offset) {
  if (offset > data_.size()) return Err(ReadError{offset, 0, 0});
  pos_ = offset;
  return Ok{};
}

Result<void, ReadError> ByteReader::skip(std::size_t count) {
  if (count > remaining()) return Err(ReadError{pos_, count, remaining()});
  pos_ += count;
  return Ok{};
}

namespace {

template <typename T, typename U>
Result<T, ReadError> decode(Result<std::span<const std::uint8_t>, ReadError> bytes,
                            U (*loader)(const std::uint8_t*)) {
  if (!bytes) return Err(bytes.error());
  return std::bit_cast<T>(loader(bytes->data()));
}

}  // namespace

// Each fixed-width read twice: forward from the position, and at an offset.
#define TARVO2_READ(name, type, loader)                                             \
  Result<type, ReadError> ByteReader::name() {                                      \
    return decode<type>(take(sizeof(type)), loader);                                \
  }                                                                                 \
  Result<type, ReadError> ByteReader::name##_at(std::uint64_t offset) const {      \
    return decode<type>(read_bytes_at(offset, sizeof(type)), loader);               \
  }

TARVO2_READ(read_u8, std::uint8_t, load_be<std::uint8_t>)
TARVO2_READ(read_i8, std::int8_t, load_be<std::uint8_t>)
TARVO2_READ(read_u16_be, std::uint16_t, load_be<std::uint16_t>)
TARVO2_READ(read_u16_le, std::uint16_t, load_le<std::uint16_t>)
TARVO2_READ(read_u32_be, std::uint32_t, load_be<std::uint32_t>)
TARVO2_READ(read_u32_le, std::uint32_t, load_le<std::uint32_t>)
TARVO2_READ(read_u64_be, std::uint64_t, load_be<std::uint64_t>)
TARVO2_READ(read_u64_le, std::uint64_t, load_le<std::uint64_t>)
TARVO2_READ(read_i16_be, std::int16_t, load_be<std::uint16_t>)
TARVO2_READ(read_i16_le, std::int16_t, load_le<std::uint16_t>)
TARVO2_READ(read_i32_be, std::int32_t, load_be<std::uint32_t>)
TARVO2_READ(read_i32_le, std::int32_t, load_le<std::uint32_t>)
TARVO2_READ(read_i64_be, std::int64_t, load_be<std::uint64_t>)
TARVO2_READ(read_i64_le, std::int64_t, load_le<std::uint64_t>)
TARVO2_READ(read_f32_be, float, load_be<std::uint32_t>)
TARVO2_READ(read_f32_le, float, load_le<std::uint32_t>)
TARVO2_READ(read_f64_be, double, load_be<std::uint64_t>)
TARVO2_READ(read_f64_le, double, load_le<std::uint64_t>)

#undef TARVO2_READ

Result<std::span<const std::uint8_t>, ReadError> ByteReader::read_bytes(std::size_t count) {
  return take(count);
}

Result<std::string_view, ReadError> ByteReader::read_c_string() {
  const auto rest = data_.subspan(pos_);
  // An empty view may have no storage at all, which memchr must not see.
  const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
  if (nul == nullptr) return Err(ReadError{pos_, rest.size() + 1, rest.size()});
  const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest.data());
  std::string_view text(reinterpret_cast<const char*>(rest.data()), length);
  pos_ += length + 1;
  return text;
}

Result<ByteReader, ReadError> ByteReader::sub_reader(std::size_t count) {
  auto bytes = take(count);
  if (!bytes) return Err(bytes.error());
  return ByteReader(*bytes);
}

Result<std::span<const std::uint8_t>, ReadError> ByteReader::read_bytes_at(
    std::uint64_t offset, std::uint64_t count) const {
  const std::size_t size = data_.size();
  if (offset > size || count > size - offset) {
    const std::size_t at = static_cast<std::size_t>(offset);
    return Err(ReadError{at, static_cast<std::size_t>(count), offset > size ? 0 : size - at});
  }
  return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}


std::uint16_t load_u16_be(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 2);
  return load_be<std::uint16_t>(d.data() + o);
}
std::uint32_t load_u32_be(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 4);
  return load_be<std::uint32_t>(d.data() + o);
}
std::uint64_t load_u64_be(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 8);
  return load_be<std::uint64_t>(d.data() + o);
}
std::uint16_t load_u16_le(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 2);
  return load_le<std::uint16_t>(d.data() + o);
}
std::uint32_t load_u32_le(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 4);
  return load_le<std::uint32_t>(d.data() + o);
}
std::uint64_t load_u64_le(std::span<const std::uint8_t> d, std::size_t o) {
  check_span(d, o, 8);
  return load_le<std::uint64_t>(d.data() + o);
}

}  // namespace tarvo2::base
