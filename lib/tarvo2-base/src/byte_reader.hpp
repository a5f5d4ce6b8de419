#pragma once

// ByteReader: bounds-checked reads of binary data in either byte order, either
// forward from a position that advances or at an absolute offset. Every read
// that would pass the end returns a ReadError and leaves the position where it
// was, so parsers of outside data never read out of bounds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::base {

struct ReadError {
  std::size_t offset = 0;     // where the read began
  std::size_t wanted = 0;     // bytes the read needed
  std::size_t available = 0;  // bytes that were left

  // "unexpected end of data at offset 16: wanted 4 bytes, 2 available"
  std::string message() const;
  // True when the read's end lies beyond any addressable offset (a read at an
  // absolute offset whose offset plus size wraps).
  bool overflows() const;
  bool operator==(const ReadError&) const = default;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::span<const std::uint8_t> data() const { return data_; }

  // Moves to an absolute offset (at most size()).
  Result<void, ReadError> seek(std::size_t offset);
  Result<void, ReadError> skip(std::size_t count);

  Result<std::uint8_t, ReadError> read_u8();
  Result<std::uint16_t, ReadError> read_u16_be();
  Result<std::uint16_t, ReadError> read_u16_le();
  Result<std::uint32_t, ReadError> read_u32_be();
  Result<std::uint32_t, ReadError> read_u32_le();
  Result<std::uint64_t, ReadError> read_u64_be();
  Result<std::uint64_t, ReadError> read_u64_le();
  Result<std::int8_t, ReadError> read_i8();
  Result<std::int16_t, ReadError> read_i16_be();
  Result<std::int16_t, ReadError> read_i16_le();
  Result<std::int32_t, ReadError> read_i32_be();
  Result<std::int32_t, ReadError> read_i32_le();
  Result<std::int64_t, ReadError> read_i64_be();
  Result<std::int64_t, ReadError> read_i64_le();
  Result<float, ReadError> read_f32_be();
  Result<float, ReadError> read_f32_le();
  Result<double, ReadError> read_f64_be();
  Result<double, ReadError> read_f64_le();

  // The next `count` bytes as a view into the source.
  Result<std::span<const std::uint8_t>, ReadError> read_bytes(std::size_t count);
  // Bytes up to (not including) the next zero byte, which is consumed; an
  // error when no zero byte follows.
  Result<std::string_view, ReadError> read_c_string();

  // A reader over `count` bytes from the current position (which it skips).
  Result<ByteReader, ReadError> sub_reader(std::size_t count);

  // Random access: reads at an absolute offset from the start of the data,
  // leaving the position alone. Offset and count come from outside data, so
  // a sum that wraps is an error too (see ReadError::overflows).
  Result<std::span<const std::uint8_t>, ReadError> read_bytes_at(std::uint64_t offset,
                                                                 std::uint64_t count) const;
  Result<std::uint8_t, ReadError> read_u8_at(std::uint64_t offset) const;
  Result<std::uint16_t, ReadError> read_u16_be_at(std::uint64_t offset) const;
  Result<std::uint16_t, ReadError> read_u16_le_at(std::uint64_t offset) const;
  Result<std::uint32_t, ReadError> read_u32_be_at(std::uint64_t offset) const;
  Result<std::uint32_t, ReadError> read_u32_le_at(std::uint64_t offset) const;
  Result<std::uint64_t, ReadError> read_u64_be_at(std::uint64_t offset) const;
  Result<std::uint64_t, ReadError> read_u64_le_at(std::uint64_t offset) const;
  Result<std::int8_t, ReadError> read_i8_at(std::uint64_t offset) const;
  Result<std::int16_t, ReadError> read_i16_be_at(std::uint64_t offset) const;
  Result<std::int16_t, ReadError> read_i16_le_at(std::uint64_t offset) const;
  Result<std::int32_t, ReadError> read_i32_be_at(std::uint64_t offset) const;
  Result<std::int32_t, ReadError> read_i32_le_at(std::uint64_t offset) const;
  Result<std::int64_t, ReadError> read_i64_be_at(std::uint64_t offset) const;
  Result<std::int64_t, ReadError> read_i64_le_at(std::uint64_t offset) const;
  Result<float, ReadError> read_f32_be_at(std::uint64_t offset) const;
  Result<float, ReadError> read_f32_le_at(std::uint64_t offset) const;
  Result<double, ReadError> read_f64_be_at(std::uint64_t offset) const;
  Result<double, ReadError> read_f64_le_at(std::uint64_t offset) const;

 private:
  Result<std::span<const std::uint8_t>, ReadError> take(std::size_t count);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Free functions for a fixed offset in a buffer whose length the caller has
// already checked (they panic on a short buffer: that is a caller's bug).
std::uint16_t load_u16_be(std::span<const std::uint8_t> data, std::size_t offset);
std::uint32_t load_u32_be(std::span<const std::uint8_t> data, std::size_t offset);
std::uint64_t load_u64_be(std::span<const std::uint8_t> data, std::size_t offset);
std::uint16_t load_u16_le(std::span<const std::uint8_t> data, std::size_t offset);
std::uint32_t load_u32_le(std::span<const std::uint8_t> data, std::size_t offset);
std::uint64_t load_u64_le(std::span<const std::uint8_t> data, std::size_t offset);

}  // namespace tarvo2::base
