#include "lib/tarvo2-formats/src/skater_profile/save_blocks.hpp"

#include <cstddef>
#include <cstring>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::skater_profile {

namespace {

std::uint32_t to_u32(std::size_t n, const char* what) {
  if (n > 0xFFFFFFFFu) base::panic(what);
  return static_cast<std::uint32_t>(n);
}

std::size_t round_up_4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

}  // namespace

void append_u32_be(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

Bytes build_save_list_block(std::uint32_t a, std::uint32_t b, std::span<const Bytes> strings) {
  std::size_t terminator = 16;
  for (const Bytes& s : strings) terminator += 4 + s.size();
  const std::size_t length = terminator + 5;
  Bytes out;
  out.reserve(round_up_4(length) + 16);
  append_u32_be(out, a);
  append_u32_be(out, b);
  append_u32_be(out, to_u32(length, "save list block longer than a 32-bit length"));
  append_u32_be(out, 0);
  for (const Bytes& s : strings) {
    append_u32_be(out, to_u32(s.size(), "save tuple longer than a 32-bit length"));
    out.insert(out.end(), s.begin(), s.end());
  }
  // Terminator, then the zero fill: both zero, so one resize does it.
  out.resize(round_up_4(length) + 16, 0);
  return out;
}

Bytes build_save_data_block(std::uint32_t a, std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(16 + round_up_4(data.size()));
  append_u32_be(out, a);
  append_u32_be(out, 0);
  append_u32_be(out, to_u32(data.size(), "save data block longer than a 32-bit length"));
  out.insert(out.end(), {0x01, 0x00, 0x00, 0x00});
  out.insert(out.end(), data.begin(), data.end());
  out.resize(16 + round_up_4(data.size()), 0);
  return out;
}

std::array<Bytes, 2> split_u64_be_words(std::uint64_t value) {
  std::array<Bytes, 2> words;
  append_u32_be(words[0], static_cast<std::uint32_t>(value));
  append_u32_be(words[1], static_cast<std::uint32_t>(value >> 32));
  return words;
}

Bytes concat_chunks(std::span<const Bytes> chunks) {
  std::size_t total = 0;
  for (const Bytes& c : chunks) total += c.size();
  Bytes out;
  out.reserve(total);
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

Bytes rebuild_container_chunk(std::span<const std::uint8_t> old_chunk, std::uint32_t tag,
                              std::span<const Bytes> sections) {
  Bytes chunk = build_container_chunk(tag, concat_chunks(sections));
  if (old_chunk.size() >= 16) {
    std::memcpy(chunk.data() + 4, old_chunk.data() + 4, 4);
    std::memcpy(chunk.data() + 12, old_chunk.data() + 12, 4);
  }
  return chunk;
}

}  // namespace tarvo2::formats::skater_profile
