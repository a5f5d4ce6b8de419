#pragma once

// Byte-level helpers shared by the fixture writers: fixed-width integers in
// either byte order, appended or stored over existing bytes, and a
// big-endian buffer that grows as fields are put into it. Tests patch single
// fields of what the writers built to produce the faults they check.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::formats::testing {

// Appends the low `width` bytes of `value`, most significant first.
inline void append_be(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends the low `width` bytes of `value`, least significant first.
inline void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites `width` bytes at `at`, most significant first; the bytes must
// already exist (a fixture that writes past its own end is a test bug).
inline void store_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

// Overwrites `width` bytes at `at`, least significant first.
inline void store_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes a whole file, for fuzz seeds built by the fixture writers.
void write_seed_file(const std::string& path, std::span<const std::uint8_t> bytes);

// The bytes of a text, without a terminating zero.
std::vector<std::uint8_t> bytes_of(std::string_view text);

// Whole values as fresh byte vectors, for fields spliced into fixtures.
std::vector<std::uint8_t> be16(std::uint16_t value);
std::vector<std::uint8_t> be32(std::uint32_t value);
std::vector<std::uint8_t> be64(std::uint64_t value);
std::vector<std::uint8_t> be_f32(float value);

class BeBuffer {
 public:
  BeBuffer() = default;
  explicit BeBuffer(std::size_t size) : bytes_(size) {}

  // Each put writes at an absolute offset, growing the buffer with zeros.
  void put_u8(std::size_t at, std::uint8_t value);
  void put_u16(std::size_t at, std::uint16_t value);
  void put_u32(std::size_t at, std::uint32_t value);
  void put_u64(std::size_t at, std::uint64_t value);
  void put_f32(std::size_t at, float value);
  void put_bytes(std::size_t at, std::span<const std::uint8_t> bytes);
  // The text and its terminating zero byte.
  void put_text(std::size_t at, std::string_view text);

  // Appends at the end and returns where the value went.
  std::size_t append_u32(std::uint32_t value);
  std::size_t append_bytes(std::span<const std::uint8_t> bytes);
  std::size_t append_text(std::string_view text);

  void resize(std::size_t size) { bytes_.resize(size); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }

 private:
  void reserve_to(std::size_t end);
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvo2::formats::testing
