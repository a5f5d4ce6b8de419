#include "lib/tarvo2-formats/testing/byte_writer.hpp"

#include <algorithm>
#include <bit>
#include <fstream>

namespace tarvo2::formats::testing {

void write_seed_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> be16(std::uint16_t value) {
  std::vector<std::uint8_t> out;
  append_be(out, value, 2);
  return out;
}

std::vector<std::uint8_t> be32(std::uint32_t value) {
  std::vector<std::uint8_t> out;
  append_be(out, value, 4);
  return out;
}

std::vector<std::uint8_t> be64(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  append_be(out, value, 8);
  return out;
}

std::vector<std::uint8_t> be_f32(float value) { return be32(std::bit_cast<std::uint32_t>(value)); }

void BeBuffer::reserve_to(std::size_t end) {
  if (bytes_.size() < end) bytes_.resize(end);
}

void BeBuffer::put_u8(std::size_t at, std::uint8_t value) {
  reserve_to(at + 1);
  bytes_[at] = value;
}

void BeBuffer::put_u16(std::size_t at, std::uint16_t value) {
  reserve_to(at + 2);
  store_be(bytes_, at, value, 2);
}

void BeBuffer::put_u32(std::size_t at, std::uint32_t value) {
  reserve_to(at + 4);
  store_be(bytes_, at, value, 4);
}

void BeBuffer::put_u64(std::size_t at, std::uint64_t value) {
  reserve_to(at + 8);
  store_be(bytes_, at, value, 8);
}

void BeBuffer::put_f32(std::size_t at, float value) {
  put_u32(at, std::bit_cast<std::uint32_t>(value));
}

void BeBuffer::put_bytes(std::size_t at, std::span<const std::uint8_t> bytes) {
  reserve_to(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void BeBuffer::put_text(std::size_t at, std::string_view text) {
  reserve_to(at + text.size() + 1);
  std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  bytes_[at + text.size()] = 0;
}

std::size_t BeBuffer::append_u32(std::uint32_t value) {
  const std::size_t at = bytes_.size();
  put_u32(at, value);
  return at;
}

std::size_t BeBuffer::append_bytes(std::span<const std::uint8_t> bytes) {
  const std::size_t at = bytes_.size();
  put_bytes(at, bytes);
  return at;
}

std::size_t BeBuffer::append_text(std::string_view text) {
  const std::size_t at = bytes_.size();
  put_text(at, text);
  return at;
}

}  // namespace tarvo2::formats::testing
