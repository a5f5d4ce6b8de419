#pragma once

// Console texture payloads: the console GPU's memory layout of a texture
// turned into plain, linear subresources (one per mip level and face) that
// the renderer can upload. Surfaces are tiled in 32 by 32 block tiles, mip
// levels sit at 4 KiB-aligned offsets, the smallest levels of a packed chain
// share one mip-tail surface, cube maps store six faces per level, and the
// bytes are swapped per the texture's endian mode.
//
// Every size derived from the header is checked for 32-bit overflow, and
// every surface is checked against the payload before its buffer is
// allocated, so a header that claims more than the payload holds costs no
// memory.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lib/tarvo2-formats/src/processed/texture_object.hpp"
#include "lib/tarvo2-formats/src/render/material_object.hpp"

namespace tarvo2::formats::render {

enum class TextureType : std::uint8_t {
  OneDimensional = 0,
  TwoDimensional = 1,
  TwoDimensionalArray = 2,
  Cube = 3,
  ThreeDimensional = 4,
};

// Endian modes: 0 none, 2 reverse each 32-bit unit, 3 exchange the 16-bit
// halves of each 32-bit unit, anything else exchange the bytes of each
// 16-bit unit.
inline constexpr std::uint8_t kEndianNone = 0;
inline constexpr std::uint8_t kEndian8In16 = 1;
inline constexpr std::uint8_t kEndian8In32 = 2;
inline constexpr std::uint8_t kEndian16In32 = 3;

struct TextureHeader {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t mip_count = 1;
  std::uint32_t format = 0;
  std::uint32_t mip_offset = 0;  // payload offset of mip level 1
  TextureType texture_type = TextureType::TwoDimensional;
  std::uint8_t endian = kEndianNone;
  bool packed_mips = false;
  // The first four fetch-constant words, host order. Word 0 bits 22-30 are
  // the row pitch in 32-texel units.
  std::array<std::uint32_t, 4> fetch_words{};
};

// The payload header of a decoded texture object. Its addresses are
// relative to the payload, whose base is the object's base address.
TextureHeader texture_header(const processed::TextureObject& object);

inline constexpr std::uint32_t kFormat8888 = 0x18280186;
inline constexpr std::uint32_t kFormat565 = 0x28280144;
inline constexpr std::uint32_t kFormatDxt1 = 0x1A200152;
inline constexpr std::uint32_t kFormatDxt5 = 0x1A200154;
inline constexpr std::uint32_t kFormatDxt5Linear = 0x1A200054;

struct TextureBlock {
  std::uint32_t width = 1;  // texels; blocks are square
  std::uint32_t height = 1;
  std::uint32_t bytes = 4;
  bool linear = false;
};

std::optional<TextureBlock> texture_block(std::uint32_t format);

struct TextureSubresource {
  std::vector<std::uint8_t> data;  // blocks_down rows of row_pitch bytes
  std::uint32_t level = 0;
  std::uint32_t face = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t blocks_across = 0;
  std::uint32_t blocks_down = 0;
  std::uint32_t bytes_per_block = 0;
  std::uint32_t row_pitch = 0;
  bool operator==(const TextureSubresource&) const = default;
};

// Every level and face, sorted by level, then face.
MaterialResult<std::vector<TextureSubresource>> decode_texture_payload(
    const TextureHeader& header, std::span<const std::uint8_t> payload);

// Every face of one level outside the mip tail; face f starts at `offset` +
// f x the level's face size rounded up to 4 KiB.
MaterialResult<void> decode_texture_level(const TextureHeader& header,
                                          std::span<const std::uint8_t> payload,
                                          const TextureBlock& block, std::uint32_t level,
                                          std::uint32_t offset, std::uint32_t face_count,
                                          std::vector<TextureSubresource>& out);

// One level's face from the surface at `offset`, its blocks starting at
// block (block_x, block_y) of that surface. `surface_size` is only reported.
MaterialResult<TextureSubresource> untile_surface(const TextureHeader& header,
                                                  std::span<const std::uint8_t> payload,
                                                  const TextureBlock& block, std::uint32_t level,
                                                  std::uint32_t face, std::uint32_t offset,
                                                  std::uint32_t surface_size, std::uint32_t block_x,
                                                  std::uint32_t block_y);

// The block offset of `level` inside the mip-tail surface of level `tail`.
MaterialResult<std::pair<std::uint32_t, std::uint32_t>> packed_mip_offset(
    std::uint32_t width, std::uint32_t height, std::uint32_t block_width,
    std::uint32_t block_height, std::uint32_t tail, std::uint32_t level);

// In place; trailing bytes that do not fill a whole unit stay as they are.
void swap_texture_endian(std::span<std::uint8_t> bytes, std::uint8_t endian);

}  // namespace tarvo2::formats::render
