#pragma once

// The tokenizer of Lua 5.1 source text used by the source compiler. Numbers
// are 32-bit floats; letters are ASCII only; lexical errors are texts of the
// form "[string]:{line}: {message}" with no "near" part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::challenge::lua {

// Token tags. 0-20 are the reserved words in alphabetical order; the numbers
// are part of the interface (the compiler's messages and tables use them).
enum class LuaTokenKind : std::uint8_t {
  And = 0,
  Break,
  Do,
  Else,
  ElseIf,
  End,
  False,
  For,
  Function,
  If,
  In,
  Local,
  Nil,
  Not,
  Or,
  Repeat,
  Return,
  Then,
  True,
  Until,
  While,
  Concat,  // ..
  Dots,    // ...
  Eq,      // ==
  Ge,      // >=
  Le,      // <=
  Ne,      // ~=
  Number,
  Name,
  String,
  Eos,
  Char,
  None = 255,  // an empty lookahead slot
};

struct LuaToken {
  LuaTokenKind kind = LuaTokenKind::None;
  float number = 0.0f;  // Number
  std::string bytes;    // Name, String (escapes resolved)
  std::uint8_t ch = 0;  // Char

  static LuaToken of(LuaTokenKind k) { return LuaToken{k, 0.0f, {}, 0}; }
  static LuaToken character(std::uint8_t c) { return LuaToken{LuaTokenKind::Char, 0.0f, {}, c}; }
  bool is(LuaTokenKind k) const { return kind == k; }
  bool is_char(char c) const { return kind == LuaTokenKind::Char && ch == static_cast<std::uint8_t>(c); }
  // Kinds equal and, for the four kinds with a payload, payloads equal.
  bool operator==(const LuaToken& other) const;
};

struct LuaLexer {
  std::string buffer;  // text of the token being read
  LuaToken current;
  LuaToken lookahead;  // kind None when empty
  std::string_view source;
  std::uint64_t position = 0;
  std::uint32_t line = 1;
  std::uint32_t last_line = 1;  // line on which the previous token ended

  explicit LuaLexer(std::string_view text) : source(text) {}
};

// Reads one token at the position. Fails with the lexical error text.
base::Result<LuaToken, std::string> lua_lex_token(LuaLexer& lexer);

// Advances: the lookahead token (when held) or a freshly read one becomes the
// current token. On failure the current token is left as it was.
base::Result<void, std::string> lua_lex_next(LuaLexer& lexer);

// The reserved word's kind (tags 0-20) for exactly these bytes, or none.
std::optional<LuaTokenKind> lookup_reserved_word(std::string_view name);
inline std::optional<LuaTokenKind> lua_reserved_word(std::string_view name) {
  return lookup_reserved_word(name);
}

// "And" ... "Ne" for tags 0-26, "Number", "Name", "String", "Eos", "Char".
std::string_view lua_token_kind_name(LuaTokenKind kind);

// Text of a token for messages: reserved words and multi-character operators
// as their lower-cased kind names ("end", "concat"), numbers in their
// shortest single-precision decimal form without exponent, names and strings
// as UTF-8 (invalid sequences replaced), "<eof>", a single character as
// itself (bytes of 128 and above as that code point).
std::string lua_token_text(const LuaToken& token);

// The compiler's form, which names reserved words and multi-character
// operators by their kind names as they are written ("End", "Concat").
std::string lua_token_message_text(const LuaToken& token);

// Shortest decimal text that reads back as the same float, never in exponent
// form; "inf", "-inf" and "NaN" for the special values.
std::string lua_shortest_float_text(float value);

}  // namespace tarvo2::core::challenge::lua
