#include "lib/tarvo2-formats/src/qar/utf8_lossy.hpp"

namespace tarvo2::formats {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t trail = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      trail = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      trail = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      trail = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the longest valid prefix; a broken sequence is replaced once.
    std::size_t k = i + 1;
    bool valid = true;
    for (std::size_t t = 0; t < trail; ++t, ++k) {
      const unsigned char low = t == 0 ? lo : 0x80;
      const unsigned char high = t == 0 ? hi : 0xBF;
      if (k >= n || at(k) < low || at(k) > high) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, trail + 1));
    } else {
      out += kReplacement;
    }
    i = k;
  }
  return out;
}

}  // namespace tarvo2::formats
