#include "lib/tarvo2-formats/testing/texture_writer.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarvo2::formats::testing {

namespace {

std::uint32_t log2_ceil(std::uint32_t v) {
  std::uint32_t n = 0;
  while ((1ull << n) < v) ++n;
  return n;
}

std::uint32_t level_extent(std::uint32_t size, std::uint32_t level) {
  return std::max<std::uint32_t>(1, size >> level);
}

std::uint32_t round_up(std::uint64_t v, std::uint64_t to) {
  return static_cast<std::uint32_t>((v + to - 1) / to * to);
}

// Bytes of one level's face: both block counts rounded up to whole 32-block
// tiles, the whole rounded up to 4 KiB.
std::uint32_t face_bytes(std::uint32_t blocks_across, std::uint32_t blocks_down,
                         std::uint32_t block_bytes) {
  return round_up(std::uint64_t{round_up(blocks_across, 32)} * round_up(blocks_down, 32) *
                      block_bytes,
                  4096);
}

// Texel offset of a level inside the mip-tail surface of level `tail`:
// the first three levels step along the tail's short side by 16, 8 and 4
// texels, the rest along its long side by halves of the short side.
std::pair<std::uint32_t, std::uint32_t> tail_texel_offset(std::uint32_t width,
                                                          std::uint32_t height,
                                                          std::uint32_t tail,
                                                          std::uint32_t level) {
  const std::uint32_t tail_w = 1u << (log2_ceil(width) > tail ? log2_ceil(width) - tail : 0);
  const std::uint32_t tail_h = 1u << (log2_ceil(height) > tail ? log2_ceil(height) - tail : 0);
  const bool wide = tail_h < tail_w;
  const std::uint32_t n = level - tail;
  if (n < 3) {
    const std::uint32_t d = 16u >> n;
    return wide ? std::pair{0u, d} : std::pair{d, 0u};
  }
  const std::uint32_t d = std::min(tail_w, tail_h) >> (n - 2);
  return wide ? std::pair{d, 0u} : std::pair{0u, d};
}

void swap_units(std::vector<std::uint8_t>& bytes, std::uint8_t endian) {
  if (endian == render::kEndianNone) return;
  const std::size_t unit = endian == render::kEndian8In32 || endian == render::kEndian16In32 ? 4 : 2;
  for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
    std::uint8_t* p = bytes.data() + at;
    if (endian == render::kEndian8In32) {
      std::reverse(p, p + 4);
    } else if (endian == render::kEndian16In32) {
      std::swap(p[0], p[2]);
      std::swap(p[1], p[3]);
    } else {
      std::swap(p[0], p[1]);
    }
  }
}

struct Placement {
  std::uint32_t level, face, base, block_x, block_y;
};

}  // namespace

std::uint64_t reference_tiled_offset(std::uint64_t x, std::uint64_t y, std::uint64_t pitch_blocks,
                                     std::uint32_t block_bytes) {
  const unsigned k = block_bytes == 2 ? 1 : block_bytes == 4 ? 2 : block_bytes == 8 ? 3 : 4;
  const std::uint64_t tiles_across = (pitch_blocks + 31) / 32;
  // Tiles of 32 x 32 blocks, row by row.
  const std::uint64_t tile = (y / 32) * tiles_across + x / 32;
  std::uint64_t macro = tile << (k + 7);
  // Inside a tile: x bits 0-2 and y bits 1-2 form the micro offset.
  std::uint64_t micro = ((x % 8) + 8 * ((y / 2) % 4)) << k;
  std::uint64_t address = macro;
  if ((y / 8) % 2 == 1) address += std::uint64_t{1} << (k + 6);
  address += (micro / 16) * 32;  // micro's upper bits move up by one
  address += micro % 16;
  if (y % 2 == 1) address += 16;
  std::uint64_t offset = (address / 512) * 4096;
  offset += ((address / 64) % 8) * 256;
  offset += address % 64;
  if ((y / 16) % 2 == 1) offset += 2048;
  offset += (((y / 8) % 2) * 2 + x / 8) % 4 * 64;
  return offset;
}

std::uint8_t patterned_byte(std::uint32_t level, std::uint32_t face, std::uint32_t x,
                            std::uint32_t y, std::uint32_t byte) {
  return static_cast<std::uint8_t>(level * 67 + face * 29 + x * 13 + y * 101 + byte * 7 + 1);
}

TextureFixture tiled_texture(const TextureFixtureSpec& spec, const BlockByte& content) {
  const auto block = render::texture_block(spec.format);
  if (!block || block->linear) throw std::invalid_argument("tiled_texture needs a tiled format");
  const std::uint32_t bw = block->width;
  const std::uint32_t bb = block->bytes;
  const std::uint32_t faces = spec.cube ? 6 : 1;
  const auto blocks = [&](std::uint32_t texels) { return (texels + bw - 1) / bw; };
  const auto level_face_bytes = [&](std::uint32_t level) {
    return face_bytes(blocks(level_extent(spec.width, level)),
                      blocks(level_extent(spec.height, level)), bb);
  };

  TextureFixture fixture;
  render::TextureHeader& h = fixture.header;
  h.width = spec.width;
  h.height = spec.height;
  h.mip_count = spec.mip_count;
  h.format = spec.format;
  h.texture_type = spec.cube ? render::TextureType::Cube : render::TextureType::TwoDimensional;
  h.endian = spec.endian;
  h.packed_mips = spec.packed_mips;

  // Where every level and face starts.
  std::uint32_t tail = spec.mip_count;
  if (spec.packed_mips) {
    const std::uint32_t small = std::min(log2_ceil(spec.width), log2_ceil(spec.height));
    tail = std::min(spec.mip_count - 1, small > 4 ? small - 4 : 0);
  }
  std::vector<Placement> placements;
  std::uint32_t running = 0;
  if (tail > 0) {
    for (std::uint32_t f = 0; f < faces; ++f) placements.push_back({0, f, f * level_face_bytes(0), 0, 0});
    running = faces * level_face_bytes(0) + spec.mip_gap;
    h.mip_offset = running;
  }
  for (std::uint32_t level = 1; level < std::min(tail, spec.mip_count); ++level) {
    for (std::uint32_t f = 0; f < faces; ++f) {
      placements.push_back({level, f, running + f * level_face_bytes(level), 0, 0});
    }
    running += faces * level_face_bytes(level);
  }
  for (std::uint32_t level = tail; level < spec.mip_count; ++level) {
    const auto [u, v] = tail_texel_offset(spec.width, spec.height, tail, level);
    for (std::uint32_t f = 0; f < faces; ++f) {
      placements.push_back({level, f, running + f * level_face_bytes(tail), u / bw, v / bw});
    }
  }
  std::sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
    return a.level != b.level ? a.level < b.level : a.face < b.face;
  });

  for (const Placement& p : placements) {
    ExpectedSurface s;
    s.level = p.level;
    s.face = p.face;
    s.width = level_extent(spec.width, p.level);
    s.height = level_extent(spec.height, p.level);
    s.blocks_across = blocks(s.width);
    s.blocks_down = blocks(s.height);
    s.data.resize(std::size_t{s.blocks_across} * s.blocks_down * bb);
    for (std::uint32_t y = 0; y < s.blocks_down; ++y) {
      for (std::uint32_t x = 0; x < s.blocks_across; ++x) {
        for (std::uint32_t b = 0; b < bb; ++b) {
          s.data[(std::size_t{y} * s.blocks_across + x) * bb + b] = content(p.level, p.face, x, y, b);
        }
      }
    }
    // The payload holds the bytes before their swap; swaps are their own
    // inverse.
    std::vector<std::uint8_t> stored = s.data;
    swap_units(stored, spec.endian);
    // Texel by texel: each texel's block goes to its tiled place.
    for (std::uint32_t v = 0; v < s.height; ++v) {
      for (std::uint32_t u = 0; u < s.width; ++u) {
        const std::uint32_t x = u / bw;
        const std::uint32_t y = v / bw;
        const std::uint64_t at =
            p.base + reference_tiled_offset(p.block_x + x, p.block_y + y, s.blocks_across, bb);
        if (fixture.payload.size() < at + bb) fixture.payload.resize(round_up(at + bb, 4096));
        std::copy_n(stored.begin() + (std::size_t{y} * s.blocks_across + x) * bb, bb,
                    fixture.payload.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    fixture.surfaces.push_back(std::move(s));
  }
  // The small levels of a long, narrow tail overlap, so what a level reads is
  // what was written last at its places: read every texel back.
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    ExpectedSurface& s = fixture.surfaces[i];
    std::vector<std::uint8_t> read(s.data.size());
    for (std::uint32_t v = 0; v < s.height; ++v) {
      for (std::uint32_t u = 0; u < s.width; ++u) {
        const std::uint32_t x = u / bw;
        const std::uint32_t y = v / bw;
        const std::uint64_t at =
            p.base + reference_tiled_offset(p.block_x + x, p.block_y + y, s.blocks_across, bb);
        std::copy_n(fixture.payload.begin() + static_cast<std::ptrdiff_t>(at), bb,
                    read.begin() + (std::size_t{y} * s.blocks_across + x) * bb);
      }
    }
    swap_units(read, spec.endian);
    s.data = std::move(read);
  }
  return fixture;
}

}  // namespace tarvo2::formats::testing
