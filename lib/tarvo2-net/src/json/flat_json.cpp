#include "lib/tarvo2-net/src/json/flat_json.hpp"

#include <utility>

#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::net::json {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_number_char(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

void skip_space(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Optional sign, digits with an optional point (at least one digit), then
// an optional exponent with optional sign and at least one digit.
bool is_decimal_number(std::string_view run) {
  std::size_t i = 0;
  if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < run.size() && is_digit(run[i])) ++i, ++digits;
  if (i < run.size() && run[i] == '.') {
    ++i;
    while (i < run.size() && is_digit(run[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < run.size() && is_digit(run[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == run.size();
}

bool skip_container(std::string_view text, std::size_t& pos, unsigned depth, char close) {
  // `pos` is just past the opening bracket.
  skip_space(text, pos);
  if (expect(text, pos, close)) return true;
  for (;;) {
    if (close == '}') {
      if (!read_json_string(text, pos)) return false;
      skip_space(text, pos);
      if (!expect(text, pos, ':')) return false;
    }
    if (!skip_json_value(text, pos, depth)) return false;
    skip_space(text, pos);
    if (expect(text, pos, close)) return true;
    if (!expect(text, pos, ',')) return false;
  }
}

}  // namespace

std::optional<std::uint16_t> read_json_hex4(std::string_view text, std::size_t& pos) {
  if (text.size() - pos < 4) return std::nullopt;
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text[pos++];
    unsigned digit = 0;
    if (is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> read_json_string(std::string_view text, std::size_t& pos) {
  skip_space(text, pos);
  if (!expect(text, pos, '"')) return std::nullopt;
  std::string out;
  for (;;) {
    const std::size_t run_start = pos;
    while (pos < text.size()) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos;
    }
    const std::string_view run = text.substr(run_start, pos - run_start);
    if (!base::is_valid_utf8(run)) return std::nullopt;
    out.append(run);
    if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x20) return std::nullopt;
    if (text[pos++] == '"') return out;
    // A backslash escape.
    if (pos >= text.size()) return std::nullopt;
    const char e = text[pos++];
    switch (e) {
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
        const auto unit = read_json_hex4(text, pos);
        if (!unit) return std::nullopt;
        char32_t code_point = *unit;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          if (!expect(text, pos, '\\') || !expect(text, pos, 'u')) return std::nullopt;
          const auto low = read_json_hex4(text, pos);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          code_point = 0x10000 + ((char32_t{*unit} - 0xD800) << 10) + (char32_t{*low} - 0xDC00);
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
          return std::nullopt;
        }
        base::append_utf8(out, code_point);
        break;
      }
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::string_view> scan_json_number(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && is_number_char(text[pos])) ++pos;
  const std::string_view run = text.substr(start, pos - start);
  if (!is_decimal_number(run)) return std::nullopt;
  return run;
}

bool skip_json_value(std::string_view text, std::size_t& pos, unsigned depth) {
  skip_space(text, pos);
  if (pos >= text.size()) return false;
  const char c = text[pos];
  if (c == '"') return read_json_string(text, pos).has_value();
  if (c == '-' || is_digit(c)) return scan_json_number(text, pos).has_value();
  for (const std::string_view word : {"true", "false", "null"}) {
    if (text.substr(pos).starts_with(word)) {
      pos += word.size();
      return true;
    }
  }
  if (c == '{' || c == '[') {
    if (depth >= kMaxNetJsonDepth) return false;
    ++pos;
    return skip_container(text, pos, depth + 1, c == '{' ? '}' : ']');
  }
  return false;
}

std::optional<std::vector<FlatJsonEntry>> parse_net_json(std::string_view text) {
  if (text.size() > kMaxNetJsonBytes) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  skip_space(text, pos);
  if (!expect(text, pos, '{')) return std::nullopt;
  std::vector<FlatJsonEntry> entries;
  skip_space(text, pos);
  if (!expect(text, pos, '}')) {
    for (;;) {
      FlatJsonEntry entry;
      auto key = read_json_string(text, pos);
      if (!key) return std::nullopt;
      entry.key = std::move(*key);
      skip_space(text, pos);
      if (!expect(text, pos, ':')) return std::nullopt;
      skip_space(text, pos);
      if (pos >= text.size()) return std::nullopt;
      const char c = text[pos];
      if (c == '"') {
        auto value = read_json_string(text, pos);
        if (!value) return std::nullopt;
        entry.kind = FlatJsonKind::kString;
        entry.value = std::move(*value);
      } else if (c == '-' || is_digit(c)) {
        const auto number = scan_json_number(text, pos);
        if (!number) return std::nullopt;
        entry.kind = FlatJsonKind::kNumber;
        entry.value = std::string(*number);
      } else if (c > '-') {
        if (!skip_json_value(text, pos, 1)) return std::nullopt;
        entry.kind = FlatJsonKind::kOther;
      } else {
        return std::nullopt;
      }
      entries.push_back(std::move(entry));
      skip_space(text, pos);
      if (expect(text, pos, '}')) break;
      if (!expect(text, pos, ',')) return std::nullopt;
    }
  }
  skip_space(text, pos);
  if (pos != text.size()) return std::nullopt;
  return entries;
}

}  // namespace tarvo2::net::json
