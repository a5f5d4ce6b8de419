#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

#include <algorithm>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

std::size_t round4(std::size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

SaveBytes save_section_bytes(const SaveSection& section) {
  SaveBytes body;
  for (const SaveBytes& tuple : section.tuples) {
    append_be(body, tuple.size(), 4);
    body.insert(body.end(), tuple.begin(), tuple.end());
  }
  const std::size_t length = 16 + body.size() + 5;
  SaveBytes out;
  append_be(out, section.tag, 4);
  append_be(out, section.version, 4);
  append_be(out, length, 4);
  append_be(out, 0, 4);
  out.insert(out.end(), body.begin(), body.end());
  out.resize(16 + round4(length), 0);
  return out;
}

SaveBytes save_container_bytes(std::uint32_t tag, std::span<const std::uint8_t> content) {
  SaveBytes out;
  append_be(out, tag, 4);
  append_be(out, 0, 4);
  append_be(out, content.size(), 4);
  append_be(out, 0x01000000, 4);
  out.insert(out.end(), content.begin(), content.end());
  out.resize(16 + round4(content.size()), 0);
  return out;
}

SaveBytes save_chunk(std::uint32_t tag, std::span<const SaveSection> sections) {
  SaveBytes content;
  for (const SaveSection& s : sections) {
    const SaveBytes bytes = save_section_bytes(s);
    content.insert(content.end(), bytes.begin(), bytes.end());
  }
  return save_container_bytes(tag, content);
}

SaveBytes save_version_chunk() {
  const SaveSection version{0x2F201190, 1, {{0x00, 0x00, 0x04, 0x01}}};
  return save_chunk(0x00009946, std::span<const SaveSection>(&version, 1));
}

std::vector<SaveBytes> every_section_chunks() {
  const std::vector<SaveSection> profile = {
      {0xB769659D, 3, {be_f32(0.5f), be32(1), {1}, {}}},  // ProfileBackEnd::Settings
      {0x900625F7, 3, {SaveBytes(32, 'a'), SaveBytes(32, 'b'), be32(1), be64(7)}},  // ProfileData
      {0x942814DA, 2, {be32(5), be32(0), be32(0), be32(1), {0}, SaveBytes(32, 'p')}},  // MusicPlayer
      {0x51515151, 1, {{}, {1, 2, 3}}}};
  const std::vector<SaveSection> pc = {
      {0x8FD3C1C9, 1, {be32(1), be32(2)}},                // style
      {0x9689F3D0, 1, {be_f32(0.5f), be_f32(0.25f)}},     // equipment
      {0xCBC7E64B, 1, {{1}, SaveBytes(16, 2)}},           // gesture sets
      {0x03059B14, 9, {{1}, {0}, {2}, {0}, {1}, {120}, {1}, {110}, {100}}},  // display
      {0x0FCF1555, 1, {{1}, {2}, {3}, {4}, {1}, {0}}}};  // gameplay modes
  const std::vector<SaveSection> unlock = {{0xA1A1A1A1, 4, {be32(9), bytes_of("text")}}};
  return {save_version_chunk(),
          save_chunk(0xA87DCAF2, unlock),  // UNLOCKABLES
          save_chunk(0x00009946, {}),      // CAC
          save_chunk(0xE9F3BBB9, profile),  // SKATER_PROFILE
          save_chunk(0xBBE52AB9, pc)};      // TRV2_PC
}

SaveBytes save_image(std::span<const SaveBytes> chunks, std::span<const std::uint8_t> header16) {
  SaveBytes payload;
  for (const SaveBytes& c : chunks) payload.insert(payload.end(), c.begin(), c.end());
  SaveBytes image(kSaveImageSize, 0);
  std::copy(header16.begin(), header16.begin() + std::min<std::size_t>(header16.size(), 16),
            image.begin() + 4);
  store_be(image, 0x14, 0x59F2D89B, 4);
  store_be(image, 0x1C, payload.size(), 4);
  store_be(image, 0x20, 0x01000000, 4);
  std::copy(payload.begin(), payload.end(), image.begin() + 0x24);
  refresh_save_checksum(image);
  return image;
}

void refresh_save_checksum(SaveBytes& image) {
  store_be(image, 0, reference_save_checksum(std::span<const std::uint8_t>(image).subspan(4)), 4);
}

std::uint32_t bitwise_crc32_bzip2(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : data) {
    crc ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

std::uint32_t reference_save_checksum(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return 0;
  const auto tail = data.subspan(data.size() - 4);
  const std::uint32_t last = (std::uint32_t{tail[0]} << 24) | (std::uint32_t{tail[1]} << 16) |
                             (std::uint32_t{tail[2]} << 8) | std::uint32_t{tail[3]};
  const std::uint32_t sum = bitwise_crc32_bzip2(data.first(data.size() - 4)) ^ last;
  return sum == 0 ? 0xFFFFFFFFu : sum;
}

}  // namespace tarvo2::formats::testing
