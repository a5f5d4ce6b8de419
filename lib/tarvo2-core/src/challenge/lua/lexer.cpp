#include "lib/tarvo2-core/src/challenge/lua/lexer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

namespace tarvo2::core::challenge::lua {
namespace {

using base::Err;
using base::Result;

constexpr std::array<std::string_view, 32> kKindNames = {
    "And",    "Break", "Do",     "Else",   "ElseIf", "End",    "False", "For",
    "Function", "If",  "In",     "Local",  "Nil",    "Not",    "Or",    "Repeat",
    "Return", "Then",  "True",   "Until",  "While",  "Concat", "Dots",  "Eq",
    "Ge",     "Le",    "Ne",     "Number", "Name",   "String", "Eos",   "Char"};

constexpr std::array<std::string_view, 21> kReservedWords = {
    "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
    "local", "nil", "not", "or",   "repeat", "return", "then",  "true", "until",    "while"};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_newline(int c) { return c == '\n' || c == '\r'; }

constexpr int kEnd = -1;

int peek(const LuaLexer& lx, std::uint64_t ahead = 0) {
  const std::uint64_t at = lx.position + ahead;
  if (at >= lx.source.size()) return kEnd;
  return static_cast<unsigned char>(lx.source[at]);
}

std::string lex_error(const LuaLexer& lx, std::string_view message) {
  return fmt::format("[string]:{}: {}", lx.line, message);
}

// Skips a line break at the position; "\r\n" and "\n\r" are one break.
void skip_line_break(LuaLexer& lx) {
  const int first = peek(lx);
  ++lx.position;
  const int second = peek(lx);
  if (is_newline(second) && second != first) ++lx.position;
  lx.line += 1;
}

Result<void, std::string> read_numeral(LuaLexer& lx, LuaToken& out) {
  while (is_digit(peek(lx)) || peek(lx) == '.') lx.buffer.push_back(static_cast<char>(lx.source[lx.position++]));
  if (peek(lx) == 'e' || peek(lx) == 'E') {
    lx.buffer.push_back(static_cast<char>(lx.source[lx.position++]));
    if (peek(lx) == '+' || peek(lx) == '-') lx.buffer.push_back(static_cast<char>(lx.source[lx.position++]));
  }
  while (is_letter(peek(lx)) || is_digit(peek(lx)) || peek(lx) == '_')
    lx.buffer.push_back(static_cast<char>(lx.source[lx.position++]));
  const auto value = lua_str_to_number(lx.buffer);
  if (!value) return Err(lex_error(lx, "malformed number"));
  out = LuaToken::of(LuaTokenKind::Number);
  out.number = *value;
  return base::Ok{};
}

// After '[' (at the position): counts the '=' that follow and consumes them.
// Answers the level when a second '[' follows (not consumed), else -1 when
// there were no '=', else -2.
int skip_separator(LuaLexer& lx) {
  int count = 0;
  while (peek(lx) == '=') {
    ++lx.position;
    ++count;
  }
  if (peek(lx) == '[') return count;
  return count == 0 ? -1 : -2;
}

// The position is at the second '[' of an opening long bracket of `level`.
Result<void, std::string> read_long_string(LuaLexer& lx, int level, std::string* text) {
  ++lx.position;
  if (is_newline(peek(lx))) skip_line_break(lx);
  for (;;) {
    const int c = peek(lx);
    if (c == kEnd) return Err(lex_error(lx, text ? "unfinished long string" : "unfinished long comment"));
    if (c == ']') {
      ++lx.position;
      int count = 0;
      while (peek(lx) == '=') {
        ++lx.position;
        ++count;
      }
      if (count == level && peek(lx) == ']') {
        ++lx.position;
        return base::Ok{};
      }
      if (text) {
        text->push_back(']');
        text->append(static_cast<std::size_t>(count), '=');
      }
    } else if (is_newline(c)) {
      skip_line_break(lx);
      if (text) text->push_back('\n');
    } else {
      if (text) text->push_back(static_cast<char>(c));
      ++lx.position;
    }
  }
}

Result<void, std::string> read_short_string(LuaLexer& lx, LuaToken& out) {
  const int quote = peek(lx);
  ++lx.position;
  std::string text;
  for (;;) {
    const int c = peek(lx);
    if (c == quote) break;
    if (c == kEnd || is_newline(c)) return Err(lex_error(lx, "unfinished string"));
    if (c != '\\') {
      text.push_back(static_cast<char>(c));
      ++lx.position;
      continue;
    }
    ++lx.position;
    const int e = peek(lx);
    switch (e) {
      case 'a': text.push_back('\a'); ++lx.position; break;
      case 'b': text.push_back('\b'); ++lx.position; break;
      case 'f': text.push_back('\f'); ++lx.position; break;
      case 'n': text.push_back('\n'); ++lx.position; break;
      case 'r': text.push_back('\r'); ++lx.position; break;
      case 't': text.push_back('\t'); ++lx.position; break;
      case 'v': text.push_back('\v'); ++lx.position; break;
      case '\n':
      case '\r':
        text.push_back('\n');
        skip_line_break(lx);
        break;
      case kEnd:
        return Err(lex_error(lx, "unfinished string"));
      default:
        if (!is_digit(e)) {
          text.push_back(static_cast<char>(e));
          ++lx.position;
        } else {
          int value = 0;
          for (int n = 0; n < 3 && is_digit(peek(lx)); ++n) {
            value = value * 10 + (peek(lx) - '0');
            ++lx.position;
          }
          if (value > 255) return Err(lex_error(lx, "escape sequence too large"));
          text.push_back(static_cast<char>(value));
        }
    }
  }
  ++lx.position;
  out = LuaToken::of(LuaTokenKind::String);
  out.bytes = std::move(text);
  return base::Ok{};
}

std::string token_text(const LuaToken& token, bool lower_case_kinds) {
  const auto k = static_cast<std::uint8_t>(token.kind);
  if (k <= static_cast<std::uint8_t>(LuaTokenKind::Ne)) {
    std::string name(kKindNames[k]);
    if (lower_case_kinds) name = base::ascii_lower(name);
    return name;
  }
  switch (token.kind) {
    case LuaTokenKind::Number:
      return lua_shortest_float_text(token.number);
    case LuaTokenKind::Name:
    case LuaTokenKind::String:
      return base::decode_utf8_lossy(token.bytes);
    case LuaTokenKind::Eos:
      return "<eof>";
    case LuaTokenKind::Char: {
      std::string out;
      base::append_utf8(out, token.ch);
      return out;
    }
    default:
      return "<none>";
  }
}

}  // namespace

bool LuaToken::operator==(const LuaToken& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case LuaTokenKind::Number:
      return number == other.number;
    case LuaTokenKind::Name:
    case LuaTokenKind::String:
      return bytes == other.bytes;
    case LuaTokenKind::Char:
      return ch == other.ch;
    default:
      return true;
  }
}

std::optional<LuaTokenKind> lookup_reserved_word(std::string_view name) {
  if (name.size() < 2 || name.size() > 8) return std::nullopt;
  for (std::size_t i = 0; i < kReservedWords.size(); ++i)
    if (kReservedWords[i] == name) return static_cast<LuaTokenKind>(i);
  return std::nullopt;
}

Result<LuaToken, std::string> lua_lex_token(LuaLexer& lx) {
  lx.buffer.clear();
  for (;;) {
    const int c = peek(lx);
    switch (c) {
      case kEnd:
        return LuaToken::of(LuaTokenKind::Eos);
      case ' ':
      case '\t':
      case '\v':
      case '\f':
        ++lx.position;
        continue;
      case '\n':
      case '\r':
        skip_line_break(lx);
        continue;
      case '-': {
        ++lx.position;
        if (peek(lx) != '-') return LuaToken::character('-');
        ++lx.position;
        if (peek(lx) == '[') {
          ++lx.position;
          const int level = skip_separator(lx);
          if (level >= 0) {
            TARVO2_TRY(read_long_string(lx, level, nullptr));
            continue;
          }
        }
        while (peek(lx) != kEnd && !is_newline(peek(lx))) ++lx.position;
        continue;
      }
      case '[': {
        ++lx.position;
        const int level = skip_separator(lx);
        if (level >= 0) {
          LuaToken token = LuaToken::of(LuaTokenKind::String);
          TARVO2_TRY(read_long_string(lx, level, &token.bytes));
          return token;
        }
        if (level == -1) return LuaToken::character('[');
        return Err(lex_error(lx, "invalid long string delimiter"));
      }
      case '=':
      case '<':
      case '>':
      case '~': {
        ++lx.position;
        if (peek(lx) != '=') return LuaToken::character(static_cast<std::uint8_t>(c));
        ++lx.position;
        return LuaToken::of(c == '=' ? LuaTokenKind::Eq
                            : c == '<' ? LuaTokenKind::Le
                            : c == '>' ? LuaTokenKind::Ge
                                       : LuaTokenKind::Ne);
      }
      case '"':
      case '\'': {
        LuaToken token;
        TARVO2_TRY(read_short_string(lx, token));
        return token;
      }
      case '.': {
        if (peek(lx, 1) == '.') {
          if (peek(lx, 2) == '.') {
            lx.position += 3;
            return LuaToken::of(LuaTokenKind::Dots);
          }
          lx.position += 2;
          return LuaToken::of(LuaTokenKind::Concat);
        }
        if (!is_digit(peek(lx, 1))) {
          ++lx.position;
          return LuaToken::character('.');
        }
        LuaToken token;
        TARVO2_TRY(read_numeral(lx, token));
        return token;
      }
      default:
        break;
    }
    if (is_digit(c)) {
      LuaToken token;
      TARVO2_TRY(read_numeral(lx, token));
      return token;
    }
    if (is_letter(c) || c == '_') {
      const std::uint64_t start = lx.position;
      while (is_letter(peek(lx)) || is_digit(peek(lx)) || peek(lx) == '_') ++lx.position;
      const std::string_view name = lx.source.substr(start, lx.position - start);
      if (auto word = lookup_reserved_word(name)) return LuaToken::of(*word);
      LuaToken token = LuaToken::of(LuaTokenKind::Name);
      token.bytes.assign(name);
      return token;
    }
    ++lx.position;
    return LuaToken::character(static_cast<std::uint8_t>(c));
  }
}

Result<void, std::string> lua_lex_next(LuaLexer& lx) {
  lx.last_line = lx.line;
  if (lx.lookahead.kind != LuaTokenKind::None) {
    lx.current = std::move(lx.lookahead);
    lx.lookahead = LuaToken{};
    return base::Ok{};
  }
  lx.current = TARVO2_TRY(lua_lex_token(lx));
  return base::Ok{};
}

std::string_view lua_token_kind_name(LuaTokenKind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  return k < kKindNames.size() ? kKindNames[k] : std::string_view("None");
}

std::string lua_token_text(const LuaToken& token) { return token_text(token, true); }

std::string lua_token_message_text(const LuaToken& token) { return token_text(token, false); }

std::string lua_shortest_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest round-trip digits, then written out positionally: large
  // values get zeros after those digits, not the float's exact expansion.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t e_at = sci.find('e');
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  std::string digits;
  for (; i < e_at; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exponent = 0;
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const int count = static_cast<int>(digits.size());
  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  } else if (exponent + 1 >= count) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
  }
  return out;
}

}  // namespace tarvo2::core::challenge::lua
