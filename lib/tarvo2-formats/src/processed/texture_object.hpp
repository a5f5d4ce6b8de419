#pragma once

// Processed texture objects: an arena object whose bytes 28 to 51 hold the
// console GPU's texture fetch constant (six big-endian words). The decoded
// fields describe dimensions, format, tiling and the mip chain; the pixel
// payload is found through the texture's data link by the callers.

#include <array>
#include <cstdint>
#include <span>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::processed {

enum class TextureDimension : std::uint8_t { OneD, TwoD, TwoDArray, ThreeD, Cube };

struct TextureObject {
  std::array<std::uint32_t, 6> fetch_words{};
  std::uint32_t base_address = 0;  // w1 >> 12, in 4 KiB units
  TextureDimension dimension = TextureDimension::OneD;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth = 1;
  std::uint32_t mip_count = 1;
  // Format and endian (bits 0-7), tiled (bit 8), sign fields (9-16), number
  // format and swizzle (17-29).
  std::uint32_t surface_format = 0;
  std::uint32_t mip_address = 0;  // byte address of mip level 1
  std::uint8_t endianness = 0;
  bool packed_mips = false;
  bool operator==(const TextureObject&) const = default;
};

inline constexpr std::size_t kTextureObjectSize = 52;
inline constexpr std::size_t kTextureFetchOffset = 28;

base::Result<TextureObject, ProcessedDataError> parse_texture_object(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::processed
