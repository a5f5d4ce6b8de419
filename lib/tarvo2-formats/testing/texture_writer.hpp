#pragma once

// Writer of small console texture payloads for tests: the levels and faces
// of a texture given by size, format and mip layout, their blocks filled by
// a readable rule, tiled into the console layout (4 KiB-aligned levels and
// faces, an optional mip tail) and byte-swapped per the endian mode. The
// tiling is worked out texel by texel, as plainly as possible, so that it
// serves as the reference the decoder is compared with.

#include <cstdint>
#include <functional>
#include <vector>

#include "lib/tarvo2-formats/src/render/texture_payload.hpp"

namespace tarvo2::formats::testing {

struct TextureFixtureSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t mip_count = 1;
  std::uint32_t format = render::kFormat8888;
  bool cube = false;
  bool packed_mips = false;
  std::uint8_t endian = render::kEndianNone;
  // Bytes left free between level 0 and level 1.
  std::uint32_t mip_gap = 0;
};

// One decoded level and face as the decoder must give it.
struct ExpectedSurface {
  std::uint32_t level = 0;
  std::uint32_t face = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t blocks_across = 0;
  std::uint32_t blocks_down = 0;
  std::vector<std::uint8_t> data;  // linear, after the endian swap
};

struct TextureFixture {
  render::TextureHeader header;
  std::vector<std::uint8_t> payload;
  std::vector<ExpectedSurface> surfaces;  // by level, then face
};

// The byte of block (x, y) of a level and face.
using BlockByte = std::function<std::uint8_t(std::uint32_t level, std::uint32_t face,
                                             std::uint32_t x, std::uint32_t y, std::uint32_t byte)>;

// Distinct-looking bytes for every block and byte position.
std::uint8_t patterned_byte(std::uint32_t level, std::uint32_t face, std::uint32_t x,
                            std::uint32_t y, std::uint32_t byte);

TextureFixture tiled_texture(const TextureFixtureSpec& spec,
                             const BlockByte& content = patterned_byte);

// The payload offset of texel (u, v)'s block in a tiled surface whose rows
// are `pitch_blocks` blocks apart (rounded up to 32), for blocks of
// `block_bytes` bytes, worked out bit by bit.
std::uint64_t reference_tiled_offset(std::uint64_t x, std::uint64_t y, std::uint64_t pitch_blocks,
                                     std::uint32_t block_bytes);

}  // namespace tarvo2::formats::testing
