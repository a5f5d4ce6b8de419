#include "lib/tarvo2-net/src/server/text_rules.hpp"

#include <cstdint>
#include <optional>

namespace tarvo2::net::server {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The white space a text may not begin or end with. Both rules only let
// ASCII through, so only ASCII white space can reach the ends of an accepted
// text; anything else fails the character test anyway.
bool is_edge_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool has_space_at_an_end(std::string_view text) {
  return is_edge_space(text.front()) || is_edge_space(text.back());
}

// The letter a character screens as, or nothing when it is dropped.
std::optional<char> screening_letter(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case '!':
    case '1':
    case 'l':
    case '|':
      return 'i';
    case '$':
    case '5':
      return 's';
    case '0':
      return 'o';
    case '3':
      return 'e';
    case '4':
    case '@':
      return 'a';
    case '6':
    case '9':
      return 'g';
    case '7':
      return 't';
    case '8':
      return 'b';
    default:
      break;
  }
  if (c >= 'a' && c <= 'z') return c;
  return std::nullopt;
}

// One UTF-8 sequence at `pos`: its code point and length, or nothing for a
// malformed, overlong or surrogate sequence.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

std::optional<Decoded> decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

}  // namespace

bool is_nickname_char(char32_t c) {
  if (c > 0x7F) return false;
  const char a = static_cast<char>(c);
  return is_ascii_letter(a) || is_ascii_digit(a) || a == ' ' || a == '\'' || a == '-' || a == '_';
}

bool nickname_is_makeable(std::string_view text) {
  if (text.empty() || text.size() > kMaxNicknameBytes || has_space_at_an_end(text)) return false;
  bool has_letter_or_digit = false;
  for (char c : text) {
    // A non-ASCII byte is >= 0x80 as unsigned and fails here.
    if (!is_nickname_char(static_cast<std::uint8_t>(c))) return false;
    has_letter_or_digit = has_letter_or_digit || is_ascii_letter(c) || is_ascii_digit(c);
  }
  return has_letter_or_digit;
}

bool chat_line_is_makeable(std::string_view text) {
  if (text.empty() || text.size() > kMaxChatLineBytes || has_space_at_an_end(text)) return false;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

std::string screening_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Non-ASCII bytes map to nothing byte by byte, which drops whole
  // characters without decoding them.
  for (char c : text) {
    const std::optional<char> letter = screening_letter(c);
    if (!letter) continue;
    if (!out.empty() && out.back() == *letter) continue;
    out.push_back(*letter);
  }
  return out;
}

std::string clean_display_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size() && kept < limit) {
    const std::optional<Decoded> d = decode_utf8(text, pos);
    if (!d) {
      ++pos;
      continue;
    }
    const char32_t cp = d->code_point;
    const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
    if (!control) {
      out.append(text.substr(pos, d->length));
      ++kept;
    }
    pos += d->length;
  }
  return out;
}

}  // namespace tarvo2::net::server
