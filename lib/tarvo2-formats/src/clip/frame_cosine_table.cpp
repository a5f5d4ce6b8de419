#include "lib/tarvo2-formats/src/clip/frame_cosine_table.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::formats {

namespace {

// (-1)^k / (2k)! in single precision, for k = 2 to 11.
constexpr float kSeries[] = {0.041666668f,   -0.0013888889f,  2.4801588e-5f,  -2.755732e-7f,
                             2.0876758e-9f,  -1.1470745e-11f, 4.7794773e-14f, -1.5619207e-16f,
                             4.1103176e-19f, -8.896791e-22f};

// u * pi/8 for u = 0 to 7, as the decoder stores them.
constexpr std::uint32_t kAngleBits[8] = {0x00000000, 0x3EC90FDB, 0x3F490FDB, 0x3F96CBE4,
                                         0x3FC90FDB, 0x3FFB53D2, 0x4016CBE4, 0x402FEDE0};

}  // namespace

float series_cosine(float x) {
  const float turns = x * 0.15915494f;
  const float n = std::nearbyint(turns);  // ties to even in the default rounding mode
  const float r = std::fma(n, 6.2831855f, -x);
  const float s = r * r;
  const float s2 = s * s;
  const float s3 = s * s2;
  const float s4 = s2 * s2;
  const float s5 = s2 * s3;
  const float s6 = s3 * s3;
  const float s7 = s4 * s3;
  const float s8 = s4 * s4;
  const float s9 = s4 * s5;
  const float s10 = s5 * s5;
  const float s11 = s6 * s5;
  const float powers[] = {s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};
  float result = std::fma(-0.5f, s, 1.0f);
  for (int k = 0; k < 10; ++k) result = std::fma(kSeries[k], powers[k], result);
  return result;
}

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

}  // namespace tarvo2::formats
