#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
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

std::optional<Utf8Failure> check_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Sequence seq = read_utf8_sequence(bytes, i);
    if (!seq.valid) {
      if (seq.cut_short) return Utf8Failure{i, std::nullopt};
      return Utf8Failure{i, static_cast<std::uint8_t>(seq.length)};
    }
    i += seq.length;
  }
  return std::nullopt;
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

std::string decode_utf8_lossy(std::string_view bytes) {
  return decode_utf8_lossy(bytes_of(bytes));
}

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

}  // namespace tarvo2::base
