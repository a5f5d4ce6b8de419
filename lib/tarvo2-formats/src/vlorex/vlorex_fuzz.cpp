// Unpacks arbitrary bytes and compares the result with a slow byte-by-byte
// decoder written straight from the command table, so that the block copies
// of the real decoder can never change what a stream means.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace {

// The reference: the same rules, no shortcuts. Returns nothing on any
// malformation (the error kinds are compared separately below).
std::optional<std::vector<std::uint8_t>> reference_decode(std::span<const std::uint8_t> in,
                                                          int& error_kind) {
  error_kind = -1;
  if (in.size() < 2) return error_kind = 0, std::nullopt;
  if ((in[0] & 0x3E) != 0x10 || in[1] != 0xFB) return error_kind = 1, std::nullopt;
  const std::size_t w = (in[0] & 0x80) ? 4 : 3;
  const std::size_t at = (in[0] & 0x01) ? 2 + w : 2;
  if (in.size() < at + w) return error_kind = 0, std::nullopt;
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < w; ++i) declared = declared << 8 | in[at + i];
  std::vector<std::uint8_t> out;
  std::size_t ip = at + w;
  for (;;) {
    if (ip >= in.size()) return error_kind = 2, std::nullopt;
    const unsigned c = in[ip];
    std::size_t len = 0;
    std::size_t lit = 0;
    std::size_t dist = 0;
    std::size_t run = 0;
    auto b = [&](std::size_t k) -> unsigned { return in[ip + k]; };
    if (c < 0x80)
      len = 2;
    else if (c < 0xC0)
      len = 3;
    else if (c < 0xE0)
      len = 4;
    else
      len = 1;
    if (in.size() - ip < len) return error_kind = 2, std::nullopt;
    if (c < 0x80) {
      lit = c & 3, dist = ((c & 0x60) << 3) + b(1) + 1, run = ((c >> 2) & 7) + 3;
    } else if (c < 0xC0) {
      lit = b(1) >> 6, dist = ((b(1) & 0x3F) << 8) + b(2) + 1, run = (c & 0x3F) + 4;
    } else if (c < 0xE0) {
      lit = c & 3, dist = ((c & 0x10) << 12) + (b(1) << 8) + b(2) + 1,
      run = ((c & 0x0C) << 6) + b(3) + 5;
    } else if (c < 0xFC) {
      lit = ((c & 0x1F) << 2) + 4;
    } else {
      lit = c & 3;
    }
    ip += len;
    if (in.size() - ip < lit) return error_kind = 2, std::nullopt;
    if (out.size() + lit > declared) return error_kind = 4, std::nullopt;
    for (std::size_t i = 0; i < lit; ++i) out.push_back(in[ip + i]);
    ip += lit;
    if (c >= 0xFC) {
      if (out.size() != declared) return error_kind = 5, std::nullopt;
      return out;
    }
    if (c >= 0xE0) continue;
    if (dist > out.size()) return error_kind = 3, std::nullopt;
    if (out.size() + run > declared) return error_kind = 4, std::nullopt;
    for (std::size_t i = 0; i < run; ++i) out.push_back(out[out.size() - dist]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto fast = tarvo2::formats::vlorex::decompress_packed_entry(input);
  int kind = -1;
  auto slow = reference_decode(input, kind);
  if (fast.ok() != slow.has_value()) std::abort();
  if (fast.ok()) {
    if (*fast != *slow) std::abort();
  } else {
    if (static_cast<int>(fast.error().value.index()) != kind) std::abort();
    (void)fast.error().message();
  }
  return 0;
}
