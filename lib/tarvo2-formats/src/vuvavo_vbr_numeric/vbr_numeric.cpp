#include "lib/tarvo2-formats/src/vuvavo_vbr_numeric/vbr_numeric.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-formats/src/clip/frame_cosine_table.hpp"

namespace tarvo2::formats::vuvavo_vbr_numeric {

namespace {
float bits(std::uint32_t b) { return std::bit_cast<float>(b); }
}  // namespace

float vbr_ln(float x) {
  const std::uint32_t raw = std::bit_cast<std::uint32_t>(x);
  const int exponent = static_cast<int>((raw >> 23) & 0xFF) - 128;
  if (exponent < 0 || exponent > 2) {
    base::panic("internal error: entered unreachable code: codec quantization frequency is in 2..=9");
  }
  const float a = std::bit_cast<float>((raw & 0x807FFFFFu) | (127u << 23)) - 1.0f;
  const float b = a * a;
  const float c = a * b;
  float p = std::fma(a, bits(0xBF389E52), bits(0x3FB8AA0E));
  float r = std::fma(a, bits(0xBE0CD4FB), bits(0x3E77ADBD));
  p = std::fma(b, bits(0x3EF5162D), p);
  r = std::fma(b, bits(0x3D5541C6), r);
  p = std::fma(c, bits(0xBEB1D204), p);
  const float d = b * b;
  r = std::fma(c, bits(0xBC188B0B), r);
  r = std::fma(r, d, p);
  r = std::fma(r, a, static_cast<float>(exponent + 1));
  return r * bits(0x3F317218);
}

// The clip decoders share one series cosine and one basis table.
float vbr_cos(float x) { return clip::series_cosine(x); }

const VbrWeightTable& vbr_weight_table() {
  static base::OnceCell<VbrWeightTable> cell;
  return cell.get_or_init([] {
    VbrWeightTable table{};
    std::array<float, 8> logs{};
    for (std::size_t k = 0; k < 8; ++k) {
      logs[k] = vbr_ln(static_cast<float>(k + 2)) * bits(0x38000000);  // 2^-15
    }
    float w = 1.0f;
    for (auto& row : table) {
      for (std::size_t k = 0; k < 8; ++k) row[k] = logs[k] * w;
      w = w + bits(0x3E4CCCCD);
    }
    return table;
  });
}

const VbrBasisTable& vbr_basis_table() { return clip::frame_cosine_table(); }

}  // namespace tarvo2::formats::vuvavo_vbr_numeric
