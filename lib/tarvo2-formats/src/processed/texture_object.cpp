#include "lib/tarvo2-formats/src/processed/texture_object.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::processed {

base::Result<TextureObject, ProcessedDataError> parse_texture_object(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTextureObjectSize) {
    return arena::variant_err<ProcessedDataError>(
        ProcessedDataError::Truncated{0, kTextureObjectSize, bytes.size()});
  }
  TextureObject t;
  for (std::size_t k = 0; k < t.fetch_words.size(); ++k) {
    t.fetch_words[k] = base::load_u32_be(bytes, kTextureFetchOffset + 4 * k);
  }
  const auto [w0, w1, w2, w3, w4, w5] = t.fetch_words;
  t.base_address = w1 >> 12;
  const bool stacked = (w1 & (1u << 10)) != 0;
  switch ((w5 >> 9) & 3) {
    case 0:
      t.dimension = TextureDimension::OneD;
      t.width = (w2 & 0xFFFFFF) + 1;
      break;
    case 1:
      t.dimension = stacked ? TextureDimension::TwoDArray : TextureDimension::TwoD;
      break;
    case 2:
      t.dimension = TextureDimension::ThreeD;
      t.width = (w2 & 0x7FF) + 1;
      t.height = ((w2 >> 11) & 0x7FF) + 1;
      t.depth = (w2 >> 22) + 1;
      break;
    default:
      t.dimension = TextureDimension::Cube;
      break;
  }
  if (t.dimension == TextureDimension::TwoD || t.dimension == TextureDimension::TwoDArray ||
      t.dimension == TextureDimension::Cube) {
    // The stack depth bits of a 2D array are not part of its size here.
    t.width = (w2 & 0x1FFF) + 1;
    t.height = ((w2 >> 13) & 0x1FFF) + 1;
  }
  t.mip_count = ((w4 >> 6) & 0xF) + 1;
  t.surface_format = (w1 & 0xFF) | ((w0 >> 31) << 8) | (((w0 >> 2) & 0xFF) << 9) |
                     ((w3 & 0x1FFF) << 17);
  t.mip_address = w5 & 0xFFFFF000;
  t.endianness = static_cast<std::uint8_t>((w1 >> 6) & 3);
  t.packed_mips = (w5 & (1u << 11)) != 0;
  return t;
}

}  // namespace tarvo2::formats::processed
