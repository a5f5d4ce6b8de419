#include "lib/tarvo2-core/src/challenge/lua/lexer.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::core::challenge::lua {
namespace {

using K = LuaTokenKind;

struct Lexed {
  std::vector<LuaToken> tokens;  // up to and including Eos
  std::vector<std::uint32_t> lines;
  std::string error;
};

Lexed lex_all(std::string_view text) {
  LuaLexer lx(text);
  Lexed out;
  for (int guard = 0; guard < 1000; ++guard) {
    auto r = lua_lex_next(lx);
    if (!r.ok()) {
      out.error = r.error();
      return out;
    }
    out.tokens.push_back(lx.current);
    out.lines.push_back(lx.line);
    if (lx.current.is(K::Eos)) break;
  }
  return out;
}

LuaToken name(std::string s) {
  LuaToken t = LuaToken::of(K::Name);
  t.bytes = std::move(s);
  return t;
}
LuaToken str(std::string s) {
  LuaToken t = LuaToken::of(K::String);
  t.bytes = std::move(s);
  return t;
}
LuaToken num(float v) {
  LuaToken t = LuaToken::of(K::Number);
  t.number = v;
  return t;
}
LuaToken ch(char c) { return LuaToken::character(static_cast<std::uint8_t>(c)); }
LuaToken eos() { return LuaToken::of(K::Eos); }

TEST(LuaLexer, ReadsTokensOfEveryKind) {
  struct Case {
    std::string_view text;
    std::vector<LuaToken> tokens;
  };
  const std::vector<Case> cases = {
      {"and while x_1 _", {LuaToken::of(K::And), LuaToken::of(K::While), name("x_1"), name("_"), eos()}},
      {"End nil0 functions", {name("End"), name("nil0"), name("functions"), eos()}},
      {".. ... == >= <= ~= = < > ~ .", {LuaToken::of(K::Concat), LuaToken::of(K::Dots), LuaToken::of(K::Eq),
                                       LuaToken::of(K::Ge), LuaToken::of(K::Le), LuaToken::of(K::Ne), ch('='),
                                       ch('<'), ch('>'), ch('~'), ch('.'), eos()}},
      {"a.b", {name("a"), ch('.'), name("b"), eos()}},
      {".5 3 1e3 2.5E-1 0x1F 0XfF 5.", {num(0.5f), num(3), num(1000), num(0.25f), num(31), num(255), num(5), eos()}},
      {"0x123456789", {num(4294967296.0f), eos()}},
      {"16777217", {num(16777216.0f), eos()}},  // rounded to single precision
      {"1e39", {num(std::numeric_limits<float>::infinity()), eos()}},
      {"1e-400", {num(0.0f), eos()}},
      {"'\\65\\066' \"\\25\" '\\q' 'a\\\\\\\"\\''", {str("AB"), str("\x19"), str("q"), str("a\\\"'"), eos()}},
      {"'\\a\\b\\f\\n\\r\\t\\v' '\\0'", {str("\a\b\f\n\r\t\v"), str(std::string(1, '\0')), eos()}},
      {"[[\nx]] [==[a]]b]==] [[]] [=[]]=]", {str("x"), str("a]]b"), str(""), str("]"), eos()}},
      {"[x", {ch('['), name("x"), eos()}},
      {"-- line\nx --[ not long\ny --[==[ long\ncomment ]==] z", {name("x"), name("y"), name("z"), eos()}},
      {"a - -1", {name("a"), ch('-'), ch('-'), num(1), eos()}},
      {"\xC3\xA9", {ch('\xC3'), ch('\xA9'), eos()}},
      {"", {eos()}},
  };
  for (const auto& c : cases) {
    const Lexed got = lex_all(c.text);
    EXPECT_EQ(got.error, "") << c.text;
    EXPECT_EQ(got.tokens, c.tokens) << c.text;
  }
}

TEST(LuaLexer, CountsLineBreaksAsPairsOnce) {
  struct Case {
    std::string_view text;
    std::vector<std::uint32_t> lines;  // line of each token, Eos included
  };
  const std::vector<Case> cases = {
      {"a\r\nb", {1, 2, 2}},
      {"a\n\r\nb", {1, 3, 3}},
      {"a\r\rb", {1, 3, 3}},
      {"a [[\r\nx\n\ry]] b", {1, 3, 3, 3}},
      {"'a\\\r\nb' c", {2, 2, 2}},
  };
  for (const auto& c : cases) {
    const Lexed got = lex_all(c.text);
    EXPECT_EQ(got.error, "") << c.text;
    EXPECT_EQ(got.lines, c.lines) << c.text;
  }
  // The long string turned each break into one '\n', and the break right
  // after the opening bracket is dropped.
  EXPECT_EQ(lex_all("[[\r\nx\n\ry\r]]").tokens.front().bytes, "x\ny\n");
  EXPECT_EQ(lex_all("'a\\\r\nb'").tokens.front().bytes, "a\nb");
}

TEST(LuaLexer, ReportsLexicalErrorsWithTheLine) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"x = 'abc", "[string]:1: unfinished string"},
      {"\n\nx = 'abc\ny'", "[string]:3: unfinished string"},
      {"'abc\\", "[string]:1: unfinished string"},
      {"[=[x", "[string]:1: unfinished long string"},
      {"[[a\nb\n", "[string]:3: unfinished long string"},
      {"--[[ x", "[string]:1: unfinished long comment"},
      {"[=x", "[string]:1: invalid long string delimiter"},
      {"'\\256'", "[string]:1: escape sequence too large"},
      {"3..2", "[string]:1: malformed number"},
      {"1e", "[string]:1: malformed number"},
      {"0x", "[string]:1: malformed number"},
      {"0xg", "[string]:1: malformed number"},
      {"1.5.5", "[string]:1: malformed number"},
      {"12abc", "[string]:1: malformed number"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(lex_all(text).error, error) << text;
}

TEST(LuaLexer, NextTakesTheLookaheadAndKeepsTheCurrentTokenOnError) {
  LuaLexer lx("a = 'oops");
  ASSERT_TRUE(lua_lex_next(lx).ok());
  auto peeked = lua_lex_token(lx);
  ASSERT_TRUE(peeked.ok());
  lx.lookahead = *peeked;
  ASSERT_TRUE(lua_lex_next(lx).ok());
  EXPECT_EQ(lx.current, ch('='));
  EXPECT_TRUE(lx.lookahead.is(K::None));
  auto r = lua_lex_next(lx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(lx.current, ch('='));
}

TEST(LuaReservedWords, ExactCaseSensitiveMatch) {
  EXPECT_EQ(lookup_reserved_word("function"), K::Function);
  EXPECT_EQ(lookup_reserved_word("and"), K::And);
  EXPECT_EQ(lookup_reserved_word("while"), K::While);
  EXPECT_EQ(lookup_reserved_word("While"), std::nullopt);
  EXPECT_EQ(lookup_reserved_word("whil"), std::nullopt);
  EXPECT_EQ(lookup_reserved_word(std::string_view("end\0", 4)), std::nullopt);
}

TEST(LuaTokenText, NamesTokensForMessages) {
  const std::vector<std::pair<LuaToken, std::string>> cases = {
      {LuaToken::of(K::Concat), "concat"},
      {LuaToken::of(K::Ne), "ne"},
      {LuaToken::of(K::ElseIf), "elseif"},
      {LuaToken::of(K::Function), "function"},
      {num(0.1f), "0.1"},
      {num(2.0f), "2"},
      {num(1e20f), "100000000000000000000"},
      {num(123.25f), "123.25"},
      {num(1.5e-7f), "0.00000015"},
      {num(0.0f), "0"},
      {num(std::numeric_limits<float>::infinity()), "inf"},
      {num(std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {name("\xFF"), "\xEF\xBF\xBD"},
      {str("ok \xC3\xA9"), "ok \xC3\xA9"},
      {LuaToken::character(0xE9), "\xC3\xA9"},
      {ch('('), "("},
      {eos(), "<eof>"},
  };
  for (const auto& [token, text] : cases) EXPECT_EQ(lua_token_text(token), text);
  EXPECT_EQ(lua_token_message_text(LuaToken::of(K::ElseIf)), "ElseIf");
  EXPECT_EQ(lua_token_message_text(LuaToken::of(K::Eq)), "Eq");
  EXPECT_EQ(lua_token_message_text(num(3.0f)), "3");
}

}  // namespace
}  // namespace tarvo2::core::challenge::lua
