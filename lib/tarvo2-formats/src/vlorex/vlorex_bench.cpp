// Unpacking speed of packed entries on three kinds of stream, beside memcpy
// of the same output size and zlib inflate of the same output bytes (both in
// this run, so the figures compare on one machine).
//   literal-heavy: long literal runs with occasional short references
//   short-distance: 2-byte commands, distances up to 64, runs of 3 to 10
//   long-match: 4-byte commands with runs near 1028 bytes

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kTarget = 4 << 20;  // about 4 MiB of output per stream

enum class Kind { kLiteralHeavy, kShortDistance, kLongMatch };

// Builds a stream of the wanted command mix; the decoder's own output is the
// data that zlib and memcpy get.
Bytes make_stream(Kind kind) {
  std::mt19937 engine(42);
  auto rng = [&] { return static_cast<unsigned>(engine()); };
  Bytes body;
  std::size_t produced = 0;
  auto literal_bytes = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) body.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
    produced += n;
  };
  for (int i = 0; i < 10; ++i) {  // 1120 literals to refer back to
    body.push_back(0xE0 | 27);
    literal_bytes(112);
  }
  while (produced < kTarget) {
    switch (kind) {
      case Kind::kLiteralHeavy: {
        const unsigned code = rng() % 28;
        body.push_back(static_cast<std::uint8_t>(0xE0 | code));
        literal_bytes(code * 4 + 4);
        const unsigned d = rng() % 1024, len = rng() % 8;  // a short reference now and then
        body.push_back(static_cast<std::uint8_t>(((d >> 8) << 5) | (len << 2)));
        body.push_back(static_cast<std::uint8_t>(d));
        produced += len + 3;
        break;
      }
      case Kind::kShortDistance: {
        const unsigned lit = rng() % 4, d = rng() % 64, len = rng() % 8;
        body.push_back(static_cast<std::uint8_t>((len << 2) | lit));
        body.push_back(static_cast<std::uint8_t>(d));
        literal_bytes(lit);
        produced += len + 3;
        break;
      }
      case Kind::kLongMatch: {
        const unsigned lit = rng() % 4;
        const auto d =
            static_cast<unsigned>(99 + rng() % std::min<std::size_t>(100000, produced - 99));
        const unsigned l = 1000 + rng() % 24;  // run of l + 5 bytes
        body.push_back(
            static_cast<std::uint8_t>(0xC0 | (((d >> 16) & 1) << 4) | ((l >> 8) << 2) | lit));
        body.push_back(static_cast<std::uint8_t>(d >> 8));
        body.push_back(static_cast<std::uint8_t>(d));
        body.push_back(static_cast<std::uint8_t>(l));
        literal_bytes(lit);
        produced += l + 5;
        break;
      }
    }
  }
  body.push_back(0xFC);
  Bytes stream = {0x90, 0xFB};
  for (int i = 3; i >= 0; --i) stream.push_back(static_cast<std::uint8_t>(produced >> (8 * i)));
  stream.insert(stream.end(), body.begin(), body.end());
  return stream;
}

struct Fixture {
  Bytes stream;
  Bytes output;
  Bytes deflated;
};

const Fixture& fixture(Kind kind) {
  static Fixture fixtures[3];
  Fixture& f = fixtures[static_cast<int>(kind)];
  if (f.stream.empty()) {
    f.stream = make_stream(kind);
    auto out = tarvo2::formats::vlorex::decompress_packed_entry(f.stream);
    if (!out) throw std::runtime_error(out.error().message());
    f.output = std::move(*out);
    uLongf len = compressBound(static_cast<uLong>(f.output.size()));
    f.deflated.resize(len);
    if (compress2(f.deflated.data(), &len, f.output.data(), static_cast<uLong>(f.output.size()),
                  6) != Z_OK) {
      throw std::runtime_error("compress2 failed");
    }
    f.deflated.resize(len);
  }
  return f;
}

void BM_Vlorex(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    auto out = tarvo2::formats::vlorex::decompress_packed_entry(f.stream);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.output.size()));
  state.counters["ratio"] =
      static_cast<double>(f.output.size()) / static_cast<double>(f.stream.size());
}

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    Bytes out(f.output.size());
    std::memcpy(out.data(), f.output.data(), out.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.output.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    Bytes out(f.output.size());
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, f.deflated.data(), static_cast<uLong>(f.deflated.size())) !=
        Z_OK) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.output.size()));
  state.counters["ratio"] =
      static_cast<double>(f.output.size()) / static_cast<double>(f.deflated.size());
}

void kinds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind"})->Arg(0)->Arg(1)->Arg(2);  // literal-heavy, short-distance, long-match
}

}  // namespace

BENCHMARK(BM_Vlorex)->Apply(kinds);
BENCHMARK(BM_Memcpy)->Apply(kinds);
BENCHMARK(BM_ZlibInflate)->Apply(kinds);
