#include "lib/tarvo2-formats/src/skater_profile/memcard_crc.hpp"

#include <array>
#include <cstddef>

namespace tarvo2::formats::skater_profile {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

// Eight most-significant-bit-first tables, so the loop folds eight bytes per
// step: every save is 4 MiB and is checked on each load and each write.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    t[0][i] = r;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
  return t;
}

constexpr Tables kTables = make_tables();
static_assert(kTables[0][1] == 0x04C11DB7u && kTables[0][2] == 0x09823B6Eu);

std::uint32_t load_be(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The fuzz build instruments every branch for coverage; this loop has no
// branch worth a fuzzer's attention and would otherwise take most of its
// time, since every input is a 4 MiB image.
#if defined(__clang__)
#define TARVO2_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TARVO2_NO_COVERAGE
#endif

}  // namespace

TARVO2_NO_COVERAGE std::uint32_t memcard_crc32(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return 0;
  const std::size_t body = data.size() - 4;
  const std::uint8_t* p = data.data();
  std::size_t n = body;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    crc ^= load_be(p);
    crc = kTables[7][crc >> 24] ^ kTables[6][(crc >> 16) & 0xFF] ^ kTables[5][(crc >> 8) & 0xFF] ^
          kTables[4][crc & 0xFF] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
          kTables[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *p];
  const std::uint32_t sum = ~crc ^ load_be(data.data() + body);
  return sum == 0 ? 0xFFFFFFFFu : sum;
}

}  // namespace tarvo2::formats::skater_profile
