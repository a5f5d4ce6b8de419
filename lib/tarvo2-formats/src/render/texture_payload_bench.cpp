// Untiling a 2048 x 2048 RGBA texture with its eleven further levels, beside
// a plain copy of the same number of bytes: untiling should stay within four
// times the copy's time.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/tarvo2-formats/src/render/texture_payload.hpp"
#include "lib/tarvo2-formats/testing/texture_writer.hpp"

namespace {

using namespace tarvo2::formats;

testing::TextureFixture make(std::uint32_t format, std::uint8_t endian) {
  testing::TextureFixtureSpec spec;
  spec.width = 2048;
  spec.height = 2048;
  spec.mip_count = 12;
  spec.packed_mips = true;
  spec.format = format;
  spec.endian = endian;
  return testing::tiled_texture(spec, [](auto, auto, auto, auto, auto) { return std::uint8_t{7}; });
}

const testing::TextureFixture& fixture(std::int64_t format, std::int64_t endian) {
  static const testing::TextureFixture fixtures[2][2] = {
      {make(render::kFormat8888, render::kEndianNone), make(render::kFormat8888, render::kEndian8In32)},
      {make(render::kFormatDxt1, render::kEndianNone), make(render::kFormatDxt1, render::kEndian8In16)}};
  return fixtures[format == render::kFormat8888 ? 0 : 1][endian == 0 ? 0 : 1];
}

std::size_t decoded_bytes(const testing::TextureFixture& f) {
  std::size_t total = 0;
  for (const auto& s : f.surfaces) total += s.data.size();
  return total;
}

void BM_UntileTexture(benchmark::State& state) {
  const auto& f = fixture(state.range(0), state.range(1));
  for (auto _ : state) {
    auto decoded = render::decode_texture_payload(f.header, f.payload);
    if (!decoded) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_bytes(f)));
}

void BM_MemcpySameSize(benchmark::State& state) {
  const auto& f = fixture(state.range(0), state.range(1));
  const std::size_t size = decoded_bytes(f);
  for (auto _ : state) {
    // Allocated per run like the decoder's buffers.
    std::vector<std::uint8_t> out(size);
    std::memcpy(out.data(), f.payload.data(), size);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Arguments: format, endian mode (0 or the format's usual swap).
BENCHMARK(BM_UntileTexture)
    ->ArgsProduct({{render::kFormat8888, render::kFormatDxt1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameSize)
    ->ArgsProduct({{render::kFormat8888, render::kFormatDxt1}, {0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
