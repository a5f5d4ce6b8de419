#include "lib/tarvo2-base/src/text.hpp"

#include <limits>

namespace tarvo2::base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

char lower_ascii_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<T>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

}  // namespace

Utf8Sequence read_utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t pos) {
  const std::uint8_t lead = bytes[pos];
  if (lead < 0x80) return {lead, 1, true, false};
  // Continuation count, the lead's payload bits and the allowed range of the
  // first continuation byte, which rules out overlong forms, surrogates and
  // values past U+10FFFF.
  std::size_t extra = 0;
  char32_t cp = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false, false};
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (pos + k >= bytes.size()) return {0, k, false, true};
    const std::uint8_t next = bytes[pos + k];
    if (next < low || next > high) return {0, k, false, false};
    cp = (cp << 6) | (next & 0x3Fu);
    low = 0x80, high = 0xBF;
  }
  return {cp, extra + 1, true, false};
}

bool is_valid_utf8(std::string_view text) {
  const auto bytes = bytes_of(text);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Sequence seq = read_utf8_sequence(bytes, pos);
    if (!seq.valid) return false;
    pos += seq.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Sequence seq = read_utf8_sequence(bytes, pos);
    if (seq.valid) {
      out.append(reinterpret_cast<const char*>(bytes.data() + pos), seq.length);
    } else {
      out += kReplacement;
    }
    pos += seq.length;
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) { return decode_utf8_lossy(bytes_of(bytes)); }

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii_char(c);
  return out;
}

bool ascii_equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: walk forwards over white-space code points.
  const auto bytes = bytes_of(text);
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

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  return parse_decimal<std::uint64_t>(text);
}
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  return parse_decimal<std::uint32_t>(text);
}
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text) {
  return parse_decimal<std::uint16_t>(text);
}

}  // namespace tarvo2::base
