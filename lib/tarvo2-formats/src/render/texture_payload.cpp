#include "lib/tarvo2-formats/src/render/texture_payload.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvo2::formats::render {

namespace {

using E = MaterialObjectError;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// A face size larger than this cannot be rounded up to 4 KiB in 32 bits.
constexpr std::uint64_t kMaxFaceSize = 0xFFFFF000;
// No 32-bit size halves more often than this; a longer chain can only come
// from a damaged header.
constexpr std::uint32_t kMaxMipLevels = 32;

base::ErrValue<E> overflow() { return base::Err(E{E::IntegerOverflow{}}); }

std::uint32_t ceil_log2(std::uint32_t v) {
  return v <= 1 ? 0 : static_cast<std::uint32_t>(32 - std::countl_zero(v - 1));
}

std::uint32_t align4096(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + 0xFFF) & ~std::uint64_t{0xFFF});
}

struct LevelSize {
  std::uint32_t width = 1, height = 1, blocks_across = 1, blocks_down = 1;
};

LevelSize level_size(const TextureHeader& header, const TextureBlock& block, std::uint32_t level) {
  LevelSize s;
  s.width = level < 32 ? std::max<std::uint32_t>(1, header.width >> level) : 1;
  s.height = level < 32 ? std::max<std::uint32_t>(1, header.height >> level) : 1;
  s.blocks_across = s.width / block.width + (s.width % block.width != 0 ? 1 : 0);
  s.blocks_down = s.height / block.height + (s.height % block.height != 0 ? 1 : 0);
  return s;
}

// align32(bx) x align32(by) x bytes per block, rounded up to 4 KiB: the
// stride between a level's faces and to the level after it.
MaterialResult<std::uint32_t> face_stride(const LevelSize& s, const TextureBlock& block) {
  const std::uint64_t across = (std::uint64_t{s.blocks_across} + 31) & ~std::uint64_t{31};
  const std::uint64_t down = (std::uint64_t{s.blocks_down} + 31) & ~std::uint64_t{31};
  if (across > kU32Max || down > kU32Max) return overflow();
  const std::uint64_t size = across * down * block.bytes;
  if (size > kMaxFaceSize) return overflow();
  return align4096(size);
}

MaterialResult<std::uint32_t> checked_add(std::uint64_t a, std::uint64_t b) {
  if (a + b > kU32Max) return overflow();
  return static_cast<std::uint32_t>(a + b);
}

template <unsigned K>
inline std::uint64_t tiled_offset(std::uint64_t x, std::uint64_t y, std::uint64_t pitch_tiles) {
  const std::uint64_t macro = ((y >> 5) * pitch_tiles + (x >> 5)) << (K + 7);
  const std::uint64_t micro = ((x & 7) | ((y & 6) << 2)) << K;
  const std::uint64_t a = macro + ((y & 8) << (K + 3)) + ((micro & ~std::uint64_t{0xF}) << 1) +
                          (micro & 0xF) + ((y & 1) << 4);
  return ((a & ~std::uint64_t{0x1FF}) << 3) + ((a & 0x1C0) << 2) + (a & 0x3F) + ((y & 16) << 7) +
         (((((y & 8) >> 2) + (x >> 3)) & 3) << 6);
}

std::uint64_t tiled_offset(unsigned k, std::uint64_t x, std::uint64_t y, std::uint64_t pitch) {
  switch (k) {
    case 1:
      return tiled_offset<1>(x, y, pitch);
    case 2:
      return tiled_offset<2>(x, y, pitch);
    case 3:
      return tiled_offset<3>(x, y, pitch);
    default:
      return tiled_offset<4>(x, y, pitch);
  }
}

// One face of one level, located in the payload and checked against it.
struct Surface {
  std::uint32_t level = 0, face = 0, offset = 0;
  std::uint32_t block_x = 0, block_y = 0;
  LevelSize size;
  std::uint32_t bytes_per_block = 0;
  unsigned log2_bytes = 0;
  std::uint32_t row_pitch = 0;
  std::uint32_t total = 0;
  std::uint64_t pitch_tiles = 0;
};

MaterialResult<Surface> plan_surface(const TextureHeader& header, Bytes payload,
                                     const TextureBlock& block, std::uint32_t level,
                                     std::uint32_t face, std::uint32_t offset,
                                     std::uint32_t surface_size, std::uint32_t block_x,
                                     std::uint32_t block_y) {
  if (offset > payload.size()) {
    return arena::variant_err<E>(E::TexturePayloadTooSmall{offset, surface_size, payload.size()});
  }
  Surface s;
  s.level = level;
  s.face = face;
  s.offset = offset;
  s.block_x = block_x;
  s.block_y = block_y;
  s.size = level_size(header, block, level);
  s.bytes_per_block = block.bytes;
  const std::uint64_t row = std::uint64_t{s.size.blocks_across} * block.bytes;
  const std::uint64_t total = row * s.size.blocks_down;
  if (row > kU32Max || total > kU32Max) return overflow();
  s.row_pitch = static_cast<std::uint32_t>(row);
  s.total = static_cast<std::uint32_t>(total);
  if (block.bytes != 2 && block.bytes != 4 && block.bytes != 8 && block.bytes != 16) {
    return arena::variant_err<E>(E::UnsupportedTextureBlockSize{block.bytes});
  }
  s.log2_bytes = static_cast<unsigned>(std::countr_zero(block.bytes));
  if (std::uint64_t{s.size.blocks_across} + 31 > kU32Max) return overflow();
  s.pitch_tiles = (std::uint64_t{s.size.blocks_across} + 31) / 32;
  const std::uint64_t last_x = std::uint64_t{block_x} + s.size.blocks_across - 1;
  const std::uint64_t last_y = std::uint64_t{block_y} + s.size.blocks_down - 1;
  if (last_x > kU32Max || last_y > kU32Max) return overflow();

  // Offsets grow with the 32 x 32 tile index and stay below the tile after
  // next, so one bound covers the whole surface. Only when it does not fit
  // are the blocks checked one by one, in order, for the first that reaches
  // past the payload. Every block that fits has an offset of its own, so that
  // walk, and the buffer allocated afterwards, are bounded by the payload.
  const std::uint64_t available = payload.size() - offset;
  const std::uint64_t last_tile = (last_y >> 5) * s.pitch_tiles + (last_x >> 5);
  const std::uint64_t bound = (last_tile + 2) << (s.log2_bytes + 10);
  if (bound > available) {
    for (std::uint64_t y = block_y; y <= last_y; ++y) {
      for (std::uint64_t x = block_x; x <= last_x; ++x) {
        const std::uint64_t at = tiled_offset(s.log2_bytes, x, y, s.pitch_tiles);
        if (at + block.bytes > available) {
          return arena::variant_err<E>(E::TexturePayloadTooSmall{at, block.bytes, available});
        }
      }
    }
  }
  return s;
}

// The offset of a block inside its 32 x 32 tile, for each block position in
// the tile; a surface's offsets are these plus the tile's own offset.
template <unsigned K>
const std::array<std::uint32_t, 32 * 32>& offsets_in_tile() {
  static const std::array<std::uint32_t, 32 * 32> table = [] {
    std::array<std::uint32_t, 32 * 32> t{};
    for (std::uint32_t y = 0; y < 32; ++y) {
      for (std::uint32_t x = 0; x < 32; ++x) {
        t[y * 32 + x] = static_cast<std::uint32_t>(tiled_offset<K>(x, y, 0));
      }
    }
    return t;
  }();
  return table;
}

// The offset of tile `tile` (row-major over the surface's tiles): its bits
// are disjoint from those of every position inside a tile, so the two parts
// of an offset add.
template <unsigned K>
inline std::uint64_t tile_offset(std::uint64_t tile) {
  const std::uint64_t a = tile << (K + 7);
  return ((a & ~std::uint64_t{0x1FF}) << 3) + ((a & 0x1C0) << 2);
}

// Byte swaps over whole 16-, 32- or 64-bit words, for the swap fused into
// the copy.
enum class Swap { None, Bytes16, Bytes32, Halves32 };

template <Swap S>
inline std::uint64_t swap_word(std::uint64_t v) {
  if constexpr (S == Swap::Bytes16) {
    return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  } else if constexpr (S == Swap::Bytes32) {
    return std::rotl(__builtin_bswap64(v), 32);
  } else if constexpr (S == Swap::Halves32) {
    return ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  } else {
    return v;
  }
}

// Copies N bytes (2, 4, 8 or 16) and swaps them; N is at least the swap's
// unit and every copy starts on a unit boundary of the output, so swapping
// each copy is swapping the finished buffer.
template <std::size_t N, Swap S>
inline void copy_swapped(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__SSE2__)
  if constexpr (N == 16 && S != Swap::None) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if constexpr (S == Swap::Bytes16 || S == Swap::Bytes32) {
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    if constexpr (S == Swap::Halves32 || S == Swap::Bytes32) {
      v = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    return;
  }
#endif
  if constexpr (S == Swap::None || N < 8) {
    if constexpr (S == Swap::None || N == 2) {
      std::memcpy(to, from, N);
      if constexpr (S == Swap::Bytes16 && N == 2) std::swap(to[0], to[1]);
    } else {
      std::uint32_t v;
      std::memcpy(&v, from, 4);
      const auto w = static_cast<std::uint32_t>(swap_word<S>(v));
      std::memcpy(to, &w, 4);
    }
  } else {
    for (std::size_t k = 0; k < N; k += 8) {
      std::uint64_t v;
      std::memcpy(&v, from + k, 8);
      v = swap_word<S>(v);
      std::memcpy(to + k, &v, 8);
    }
  }
}

// Copies the blocks of a checked surface. The low four bytes of an offset
// come from the low bits of x alone, so the 16 / B blocks of an aligned
// group sit together in the payload and move as one 16-byte copy.
template <unsigned K, Swap S>
void untile_blocks(const Surface& s, const std::uint8_t* source, std::uint8_t* out) {
  constexpr std::uint32_t kBytes = 1u << K;
  constexpr std::uint32_t kGroup = 16 / kBytes;
  const std::array<std::uint32_t, 32 * 32>& in_tile = offsets_in_tile<K>();
  const std::uint32_t across = s.size.blocks_across;
  for (std::uint32_t i = 0; i < s.size.blocks_down; ++i) {
    const std::uint64_t y = std::uint64_t{s.block_y} + i;
    const std::uint32_t* row_in_tile = in_tile.data() + (y & 31) * 32;
    const std::uint64_t row_tiles = (y >> 5) * s.pitch_tiles;
    std::uint8_t* row = out + std::size_t{i} * s.row_pitch;
    std::uint32_t j = 0;
    while (j < across) {
      const std::uint64_t x = std::uint64_t{s.block_x} + j;
      const std::uint8_t* tile = source + tile_offset<K>(row_tiles + (x >> 5));
      if ((x & 31) == 0 && across - j >= 32) {
        // A whole row of one tile: sixteen-byte groups only.
        std::uint8_t* to = row + std::size_t{j} * kBytes;
        for (std::uint32_t g = 0; g < 32; g += kGroup) {
          copy_swapped<16, S>(to + std::size_t{g} * kBytes, tile + row_in_tile[g]);
        }
        j += 32;
      } else if ((x & (kGroup - 1)) == 0 && across - j >= kGroup) {
        copy_swapped<16, S>(row + std::size_t{j} * kBytes, tile + row_in_tile[x & 31]);
        j += kGroup;
      } else {
        copy_swapped<kBytes, S>(row + std::size_t{j} * kBytes, tile + row_in_tile[x & 31]);
        ++j;
      }
    }
  }
}

template <Swap S>
void untile_blocks(const Surface& s, const std::uint8_t* source, std::uint8_t* out) {
  switch (s.log2_bytes) {
    case 1:
      return untile_blocks<1, S>(s, source, out);
    case 2:
      return untile_blocks<2, S>(s, source, out);
    case 3:
      return untile_blocks<3, S>(s, source, out);
    default:
      return untile_blocks<4, S>(s, source, out);
  }
}

TextureSubresource untile(const TextureHeader& header, Bytes payload, const Surface& s) {
  TextureSubresource out;
  out.data.resize(s.total);
  const std::uint8_t* source = payload.data() + s.offset;
  std::uint8_t* to = out.data.data();
  // The swap rides along with the copy unless a block is smaller than the
  // swap's unit (16-bit blocks under a 32-bit swap); then it runs over the
  // finished buffer.
  const bool wide_swap = header.endian == kEndian8In32 || header.endian == kEndian16In32;
  if (header.endian == kEndianNone) {
    untile_blocks<Swap::None>(s, source, to);
  } else if (wide_swap && s.bytes_per_block < 4) {
    untile_blocks<Swap::None>(s, source, to);
    swap_texture_endian(out.data, header.endian);
  } else if (header.endian == kEndian8In32) {
    untile_blocks<Swap::Bytes32>(s, source, to);
  } else if (header.endian == kEndian16In32) {
    untile_blocks<Swap::Halves32>(s, source, to);
  } else {
    untile_blocks<Swap::Bytes16>(s, source, to);
  }
  out.level = s.level;
  out.face = s.face;
  out.width = s.size.width;
  out.height = s.size.height;
  out.blocks_across = s.size.blocks_across;
  out.blocks_down = s.size.blocks_down;
  out.bytes_per_block = s.bytes_per_block;
  out.row_pitch = s.row_pitch;
  return out;
}

// Plans every face of a level outside the tail; gives the offset after it.
MaterialResult<std::uint32_t> plan_level(const TextureHeader& header, Bytes payload,
                                         const TextureBlock& block, std::uint32_t level,
                                         std::uint32_t offset, std::uint32_t face_count,
                                         std::vector<Surface>& plans) {
  const std::uint32_t stride = TARVO2_TRY(face_stride(level_size(header, block, level), block));
  for (std::uint32_t f = 0; f < face_count; ++f) {
    const std::uint32_t at = TARVO2_TRY(checked_add(offset, std::uint64_t{f} * stride));
    plans.push_back(
        TARVO2_TRY(plan_surface(header, payload, block, level, f, at, stride, 0, 0)));
  }
  return checked_add(offset, std::uint64_t{face_count} * stride);
}

MaterialResult<std::vector<TextureSubresource>> decode_linear(const TextureHeader& header,
                                                              Bytes payload) {
  const std::uint32_t pitch = (header.fetch_words[0] >> 17) & 0x3FE0;
  if (header.texture_type != TextureType::TwoDimensional || header.mip_count != 1 ||
      header.packed_mips || header.mip_offset != 0 || (header.fetch_words[1] & (1u << 10)) != 0 ||
      (header.fetch_words[3] & (1u << 31)) != 0 || pitch < header.width) {
    return arena::variant_err<E>(E::UnsupportedLinearTextureLayout{});
  }
  const std::uint32_t across = header.width / 4 + (header.width % 4 != 0 ? 1 : 0);
  const std::uint32_t down = header.height / 4 + (header.height % 4 != 0 ? 1 : 0);
  if (across >= (1u << 28)) return overflow();
  const std::uint64_t row = 16ull * across;
  if (row * down > kU32Max) return overflow();
  // Every row is checked before the buffer exists.
  const std::uint64_t source_pitch = std::uint64_t{pitch} * 4;
  for (std::uint64_t r = 0; r < down; ++r) {
    const std::uint64_t at = r * source_pitch;
    if (at > kU32Max) return overflow();
    if (at + row > payload.size()) {
      return arena::variant_err<E>(E::TexturePayloadTooSmall{at, row, payload.size()});
    }
  }
  TextureSubresource out;
  out.data.resize(row * down);
  for (std::uint64_t r = 0; r < down; ++r) {
    std::memcpy(out.data.data() + r * row, payload.data() + r * source_pitch, row);
  }
  swap_texture_endian(out.data, header.endian);
  out.width = header.width;
  out.height = header.height;
  out.blocks_across = across;
  out.blocks_down = down;
  out.bytes_per_block = 16;
  out.row_pitch = static_cast<std::uint32_t>(row);
  std::vector<TextureSubresource> result;
  result.push_back(std::move(out));
  return result;
}

}  // namespace

TextureHeader texture_header(const processed::TextureObject& object) {
  TextureHeader h;
  h.width = object.width;
  h.height = object.height;
  h.mip_count = object.mip_count;
  h.format = object.surface_format;
  h.mip_offset = object.mip_address - (object.base_address << 12);
  switch (object.dimension) {
    case processed::TextureDimension::OneD:
      h.texture_type = TextureType::OneDimensional;
      break;
    case processed::TextureDimension::TwoD:
      h.texture_type = TextureType::TwoDimensional;
      break;
    case processed::TextureDimension::TwoDArray:
      h.texture_type = TextureType::TwoDimensionalArray;
      break;
    case processed::TextureDimension::Cube:
      h.texture_type = TextureType::Cube;
      break;
    case processed::TextureDimension::ThreeD:
      h.texture_type = TextureType::ThreeDimensional;
      break;
  }
  h.endian = object.endianness;
  h.packed_mips = object.packed_mips;
  std::copy_n(object.fetch_words.begin(), 4, h.fetch_words.begin());
  return h;
}

std::optional<TextureBlock> texture_block(std::uint32_t format) {
  switch (format) {
    case kFormat8888:
      return TextureBlock{1, 1, 4, false};
    case kFormat565:
      return TextureBlock{1, 1, 2, false};
    case kFormatDxt1:
      return TextureBlock{4, 4, 8, false};
    case kFormatDxt5:
      return TextureBlock{4, 4, 16, false};
    case kFormatDxt5Linear:
      return TextureBlock{4, 4, 16, true};
    default:
      return std::nullopt;
  }
}

MaterialResult<std::pair<std::uint32_t, std::uint32_t>> packed_mip_offset(
    std::uint32_t width, std::uint32_t height, std::uint32_t block_width,
    std::uint32_t block_height, std::uint32_t tail, std::uint32_t level) {
  if (level < tail) return overflow();
  const std::int64_t lw = std::max<std::int64_t>(0, std::int64_t{ceil_log2(width)} - tail);
  const std::int64_t lh = std::max<std::int64_t>(0, std::int64_t{ceil_log2(height)} - tail);
  if (lw >= 32 || lh >= 32) return overflow();
  const std::uint32_t tw = 1u << lw;
  const std::uint32_t th = 1u << lh;
  const bool wide = th < tw;
  const std::uint32_t n = level - tail;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  if (n < 3) {
    const std::uint32_t d = 16u >> n;
    (wide ? y : x) = d;
  } else {
    const std::uint32_t shift = n - 2;
    const std::uint32_t d = shift >= 32 ? 0 : std::min(tw, th) >> shift;
    (wide ? x : y) = d;
  }
  if (block_width == 0 || block_height == 0) return overflow();
  return std::pair{x / block_width, y / block_height};
}

void swap_texture_endian(std::span<std::uint8_t> bytes, std::uint8_t endian) {
  if (endian == kEndianNone) return;
  std::uint8_t* p = bytes.data();
  if (endian == kEndian8In32 || endian == kEndian16In32) {
    const std::size_t units = bytes.size() / 4;
    for (std::size_t i = 0; i < units; ++i) {
      std::uint32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      v = endian == kEndian8In32 ? __builtin_bswap32(v) : std::rotl(v, 16);
      std::memcpy(p + 4 * i, &v, 4);
    }
    return;
  }
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

MaterialResult<TextureSubresource> untile_surface(const TextureHeader& header, Bytes payload,
                                                  const TextureBlock& block, std::uint32_t level,
                                                  std::uint32_t face, std::uint32_t offset,
                                                  std::uint32_t surface_size, std::uint32_t block_x,
                                                  std::uint32_t block_y) {
  const Surface s = TARVO2_TRY(
      plan_surface(header, payload, block, level, face, offset, surface_size, block_x, block_y));
  return untile(header, payload, s);
}

MaterialResult<void> decode_texture_level(const TextureHeader& header, Bytes payload,
                                          const TextureBlock& block, std::uint32_t level,
                                          std::uint32_t offset, std::uint32_t face_count,
                                          std::vector<TextureSubresource>& out) {
  std::vector<Surface> plans;
  plans.reserve(std::min<std::uint32_t>(face_count, 6));
  TARVO2_TRY(plan_level(header, payload, block, level, offset, face_count, plans));
  for (const Surface& s : plans) out.push_back(untile(header, payload, s));
  return base::Ok{};
}

MaterialResult<std::vector<TextureSubresource>> decode_texture_payload(const TextureHeader& header,
                                                                       Bytes payload) {
  const std::optional<TextureBlock> found = texture_block(header.format);
  if (!found) return arena::variant_err<E>(E::UnsupportedTextureFormat{header.format});
  const TextureBlock block = *found;
  if (block.linear) return decode_linear(header, payload);

  std::uint32_t faces = 0;
  if (header.texture_type == TextureType::TwoDimensional) {
    faces = 1;
  } else if (header.texture_type == TextureType::Cube) {
    faces = 6;
  } else {
    return arena::variant_err<E>(
        E::UnsupportedTextureType{static_cast<std::uint8_t>(header.texture_type)});
  }
  if (header.mip_count > kMaxMipLevels) return overflow();
  if (header.mip_count == 0) return std::vector<TextureSubresource>{};

  // Every surface is located and checked before any is decoded, so a damaged
  // header fails before it allocates.
  std::vector<Surface> plans;
  plans.reserve(std::size_t{header.mip_count} * faces);
  const std::optional<std::uint32_t> tail =
      header.packed_mips
          ? std::optional<std::uint32_t>(std::min<std::uint32_t>(
                header.mip_count - 1,
                std::max<std::uint32_t>(
                    4, std::min(ceil_log2(header.width), ceil_log2(header.height))) -
                    4))
          : std::nullopt;
  if (tail != 0u) TARVO2_TRY(plan_level(header, payload, block, 0, 0, faces, plans));
  const std::uint32_t end = tail.value_or(header.mip_count);
  std::uint32_t running = tail == 0u ? 0 : header.mip_offset;
  for (std::uint32_t level = 1; level < end; ++level) {
    running = TARVO2_TRY(plan_level(header, payload, block, level, running, faces, plans));
  }
  if (tail) {
    const std::uint32_t stride = TARVO2_TRY(face_stride(level_size(header, block, *tail), block));
    for (std::uint32_t level = *tail; level < header.mip_count; ++level) {
      const auto [x, y] = TARVO2_TRY(
          packed_mip_offset(header.width, header.height, block.width, block.width, *tail, level));
      for (std::uint32_t f = 0; f < faces; ++f) {
        const std::uint32_t at = TARVO2_TRY(checked_add(running, std::uint64_t{f} * stride));
        plans.push_back(
            TARVO2_TRY(plan_surface(header, payload, block, level, f, at, stride, x, y)));
      }
    }
  }
  std::stable_sort(plans.begin(), plans.end(), [](const Surface& a, const Surface& b) {
    return a.level != b.level ? a.level < b.level : a.face < b.face;
  });
  std::vector<TextureSubresource> result;
  result.reserve(plans.size());
  for (const Surface& s : plans) result.push_back(untile(header, payload, s));
  return result;
}

}  // namespace tarvo2::formats::render
