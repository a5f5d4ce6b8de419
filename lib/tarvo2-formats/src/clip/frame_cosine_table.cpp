#include "lib/tarvo2-formats/src/clip/frame_cosine_table.hpp"

#include <bit>
#include <cstdint>

#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-formats/src/clip/series_cosine.hpp"

namespace tarvo2::formats::clip {

namespace {

// u * pi/8 for u = 0 to 7, as the decoder stores them.
constexpr std::uint32_t kAngleBits[8] = {0x00000000, 0x3EC90FDB, 0x3F490FDB, 0x3F96CBE4,
                                         0x3FC90FDB, 0x3FFB53D2, 0x4016CBE4, 0x402FEDE0};

}  // namespace

CosineRow8 scaled_cosine_row8(const CosineRow8& a, float h) {
  CosineRow8 out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    const float p = h * a[k];
    out[k] = series_cosine(p) * 0.25f;
  }
  return out;
}

FrameCosineTable build_frame_cosine_table(const CosineRow8& angles, const CosineRow8& positions) {
  FrameCosineTable table{};
  for (std::size_t r = 0; r < table.size(); ++r) {
    table[r] = scaled_cosine_row8(angles, positions[r]);
    table[r][0] *= 0.5f;
  }
  return table;
}

const FrameCosineTable& frame_cosine_table() {
  static base::OnceCell<FrameCosineTable> cell;
  return cell.get_or_init([] {
    CosineRow8 angles{};
    for (std::size_t u = 0; u < angles.size(); ++u) angles[u] = std::bit_cast<float>(kAngleBits[u]);
    const CosineRow8 positions = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
    return build_frame_cosine_table(angles, positions);
  });
}

}  // namespace tarvo2::formats::clip