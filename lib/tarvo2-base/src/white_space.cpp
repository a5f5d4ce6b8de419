#include "lib/tarvo2-base/src/white_space.hpp"

#include <cstdint>
#include <span>

#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::base {

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: walk forwards over white-space code points.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    const Utf8Sequence seq = read_utf8_sequence(bytes, begin);
    if (!seq.valid || !is_unicode_white_space(seq.code_point)) break;
    begin += seq.length;
  }
  // Trailing: step back to each code point's lead byte.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Sequence seq = read_utf8_sequence(bytes, start);
    if (!seq.valid || seq.length != end - start || !is_unicode_white_space(seq.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarvo2::base
