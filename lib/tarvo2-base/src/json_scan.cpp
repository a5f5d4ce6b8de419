#include "lib/tarvo2-base/src/json_scan.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::base {

namespace {

constexpr int kMaxDepth = 128;

bool is_json_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<std::uint32_t> read_hex4(JsonCursor& cursor) {
  if (cursor.text.size() - cursor.pos < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = cursor.text[cursor.pos++];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

bool is_bare_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool skip_value_at_depth(JsonCursor& cursor, int depth) {
  if (depth > kMaxDepth) return false;
  cursor.skip_white_space();
  if (cursor.at('"')) return read_json_string(cursor).has_value();
  if (cursor.consume('{')) {
    cursor.skip_white_space();
    if (cursor.consume('}')) return true;
    while (true) {
      if (!read_json_string(cursor)) return false;
      cursor.skip_white_space();
      if (!cursor.consume(':')) return false;
      if (!skip_value_at_depth(cursor, depth + 1)) return false;
      cursor.skip_white_space();
      if (cursor.consume(',')) continue;
      return cursor.consume('}');
    }
  }
  if (cursor.consume('[')) {
    cursor.skip_white_space();
    if (cursor.consume(']')) return true;
    while (true) {
      if (!skip_value_at_depth(cursor, depth + 1)) return false;
      cursor.skip_white_space();
      if (cursor.consume(',')) continue;
      return cursor.consume(']');
    }
  }
  const std::size_t start = cursor.pos;
  while (cursor.pos < cursor.text.size() && is_bare_char(cursor.text[cursor.pos])) ++cursor.pos;
  return cursor.pos > start;
}

}  // namespace

void JsonCursor::skip_white_space() {
  while (pos < text.size() && is_json_white_space(text[pos])) ++pos;
}

bool JsonCursor::consume(char c) {
  if (!at(c)) return false;
  ++pos;
  return true;
}

std::optional<std::string> read_json_string(JsonCursor& cursor) {
  cursor.skip_white_space();
  if (!cursor.consume('"')) return std::nullopt;
  std::string out;
  while (cursor.pos < cursor.text.size()) {
    const char c = cursor.text[cursor.pos++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (cursor.pos >= cursor.text.size()) return std::nullopt;
    const char escape = cursor.text[cursor.pos++];
    switch (escape) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto unit = read_hex4(cursor);
        if (!unit) return std::nullopt;
        std::uint32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (!cursor.consume('\\') || !cursor.consume('u')) return std::nullopt;
          auto low = read_hex4(cursor);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool skip_json_value(JsonCursor& cursor) {
  return skip_value_at_depth(cursor, 0);
}

std::string quote_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tarvo2::base
