#include "lib/tarvo2-formats/testing/vlorex_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarvo2::formats::testing {

namespace {

constexpr std::size_t kMaxLiteralRun = 112;  // 0xFB: 27 * 4 + 4
constexpr std::uint32_t kMaxDistance = 131072;
constexpr std::uint32_t kMaxRun = 1028;
constexpr std::size_t kHashBits = 15;
constexpr int kChainDepth = 32;

std::uint8_t u8(unsigned v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

int smallest_command(std::uint32_t distance, std::uint32_t length) {
  if (length >= 3 && length <= 10 && distance <= 1024) return 2;
  if (length >= 4 && length <= 67 && distance <= 16384) return 3;
  return 4;
}

std::uint32_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) |
                          (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

VlorexStreamWriter::VlorexStreamWriter(std::uint32_t declared, bool wide, bool packed_size) {
  std::uint8_t b0 = wide ? 0x90 : 0x10;
  if (packed_size) b0 |= 0x01;
  bytes_ = {b0, 0xFB};
  const int width = wide ? 4 : 3;
  auto put_size = [&](std::uint32_t v) {
    for (int i = width - 1; i >= 0; --i) bytes_.push_back(u8(v >> (8 * i)));
  };
  if (packed_size) put_size(0);
  put_size(declared);
}

VlorexStreamWriter& VlorexStreamWriter::literals(std::span<const std::uint8_t> bytes) {
  const auto count = static_cast<unsigned>(bytes.size());
  bytes_.push_back(u8(0xE0 | (((count - 4) >> 2) & 0x1F)));
  raw(bytes);
  return *this;
}

VlorexStreamWriter& VlorexStreamWriter::match(std::span<const std::uint8_t> leading,
                                              std::uint32_t distance, std::uint32_t length,
                                              int command_len) {
  const auto lit = static_cast<unsigned>(leading.size());
  const std::uint32_t d = distance - 1;
  switch (command_len != 0 ? command_len : smallest_command(distance, length)) {
    case 2:
      bytes_.push_back(u8(((d >> 8) & 0x3) << 5 | ((length - 3) & 0x7) << 2 | lit));
      bytes_.push_back(u8(d));
      break;
    case 3:
      bytes_.push_back(u8(0x80 | ((length - 4) & 0x3F)));
      bytes_.push_back(u8(lit << 6 | ((d >> 8) & 0x3F)));
      bytes_.push_back(u8(d));
      break;
    default: {
      const std::uint32_t l = length - 5;
      bytes_.push_back(u8(0xC0 | ((d >> 16) & 1) << 4 | ((l >> 8) & 3) << 2 | lit));
      bytes_.push_back(u8(d >> 8));
      bytes_.push_back(u8(d));
      bytes_.push_back(u8(l));
      break;
    }
  }
  raw(leading);
  return *this;
}

VlorexStreamWriter& VlorexStreamWriter::stop(std::span<const std::uint8_t> trailing) {
  bytes_.push_back(u8(0xFCu | static_cast<unsigned>(trailing.size())));
  raw(trailing);
  return *this;
}

VlorexStreamWriter& VlorexStreamWriter::raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> vlorex_encode(std::span<const std::uint8_t> data) {
  if (data.size() > 0xFFFFFFFFu) throw std::length_error("vlorex_encode: input over 4 GiB");
  const auto size = static_cast<std::uint32_t>(data.size());
  VlorexStreamWriter out(size, size > 0xFFFFFF);

  std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
  std::vector<std::int64_t> prev(data.size(), -1);
  auto insert = [&](std::size_t pos) {
    if (pos + 3 > data.size()) return;
    const std::uint32_t h = hash3(data.data() + pos);
    prev[pos] = head[h];
    head[h] = static_cast<std::int64_t>(pos);
  };

  std::size_t pending = 0;  // start of literals not yet written
  std::size_t pos = 0;
  // Writes literals up to `end` in whole runs of four, leaving 0 to 3 for the
  // next command to carry.
  auto flush_literals = [&](std::size_t end) {
    while (end - pending >= 4) {
      const std::size_t take = std::min(kMaxLiteralRun, (end - pending) & ~std::size_t{3});
      out.literals(data.subspan(pending, take));
      pending += take;
    }
  };

  while (pos + 3 <= data.size()) {
    std::uint32_t best_len = 0;
    std::uint32_t best_dist = 0;
    int depth = kChainDepth;
    for (std::int64_t cand = head[hash3(data.data() + pos)]; cand >= 0 && depth-- > 0;
         cand = prev[static_cast<std::size_t>(cand)]) {
      const auto c = static_cast<std::size_t>(cand);
      const auto dist = static_cast<std::uint32_t>(pos - c);
      if (dist > kMaxDistance) break;
      const std::size_t limit = std::min<std::size_t>(kMaxRun, data.size() - pos);
      std::uint32_t len = 0;
      while (len < limit && data[c + len] == data[pos + len]) ++len;
      // A 3-byte match only fits the 2-byte command; 4 needs distance <= 16384.
      const bool usable = (len >= 5) || (len == 4 && dist <= 16384) || (len == 3 && dist <= 1024);
      if (usable && len > best_len) {
        best_len = len;
        best_dist = dist;
      }
    }
    if (best_len == 0) {
      insert(pos);
      ++pos;
      continue;
    }
    flush_literals(pos);
    out.match(data.subspan(pending, pos - pending), best_dist, best_len);
    for (std::size_t i = 0; i < best_len; ++i) insert(pos + i);
    pos += best_len;
    pending = pos;
  }
  flush_literals(data.size());
  out.stop(data.subspan(pending));
  return out.bytes();
}

}  // namespace tarvo2::formats::testing
