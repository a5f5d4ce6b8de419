#include "lib/tarvo2-formats/src/clip/frame_cosine_table.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/named_thread.hpp"

namespace tarvo2::formats::clip {
namespace {

std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}

TEST(SeriesCosine, TracksTheCosineAndIsEven) {
  EXPECT_EQ(bits(series_cosine(0.0f)), bits(1.0f));
  // Whole turns are taken off with a single-precision 2 pi, so the error
  // grows with the number of turns removed; the decoder stays below 21.
  for (int i = -2100; i <= 2100; ++i) {
    const float x = static_cast<float>(i) * 0.01f;
    const double tolerance = std::fabs(x) <= 3.0f ? 3e-7 : 1e-6;
    EXPECT_NEAR(series_cosine(x), std::cos(static_cast<double>(x)), tolerance) << x;
    EXPECT_EQ(bits(series_cosine(-x)), bits(series_cosine(x))) << x;
  }
}

TEST(FrameCosineTable, RowsFollowTheHalfSampleCosines) {
  const FrameCosineTable& table = frame_cosine_table();
  const float row0[] = {0.125f,     0.2451963f, 0.2309699f, 0.2078674f,
                        0.1767767f, 0.1388926f, 0.0956709f, 0.0487726f};
  for (std::size_t u = 0; u < 8; ++u) EXPECT_NEAR(table[0][u], row0[u], 1e-7) << u;
  for (std::size_t r = 0; r < 8; ++r) {
    EXPECT_EQ(bits(table[r][0]), bits(0.125f)) << r;
    for (std::size_t u = 1; u < 8; ++u) {
      const double expected = 0.25 * std::cos((static_cast<double>(r) + 0.5) *
                                              static_cast<double>(u) * std::numbers::pi / 8.0);
      EXPECT_NEAR(table[r][u], expected, 3e-7) << r << "," << u;
    }
  }
  for (std::size_t u = 0; u < 8; ++u) {
    const float sign = u % 2 == 1 ? -1.0f : 1.0f;
    EXPECT_NEAR(table[7][u], sign * table[0][u], 3e-7) << u;
  }
}

TEST(FrameCosineTable, EveryThreadSeesTheSameFinishedTable) {
  CosineRow8 angles{};
  for (std::size_t u = 0; u < 8; ++u) {
    angles[u] = static_cast<float>(u) * std::numbers::pi_v<float> / 8.0f;
  }
  const FrameCosineTable direct =
      build_frame_cosine_table(angles, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f});

  std::vector<const FrameCosineTable*> seen(4, nullptr);
  std::vector<base::JoinHandle> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.push_back(
        base::spawn_named_thread("cosine reader", [&seen, t] { seen[t] = &frame_cosine_table(); }));
  }
  for (auto& thread : threads) ASSERT_TRUE(thread.join());
  for (const FrameCosineTable* table : seen) {
    ASSERT_EQ(table, &frame_cosine_table());
    for (std::size_t r = 0; r < 8; ++r) {
      for (std::size_t u = 0; u < 8; ++u) EXPECT_EQ(bits((*table)[r][u]), bits(direct[r][u]));
    }
  }
}

}  // namespace
}  // namespace tarvo2::formats::clip