#pragma once

// A forgiving JSON scanner for the program's small settings files: read a
// string, pass over any value, quote a string for writing. Readers built on it
// decide for themselves which members they keep, so a damaged or foreign
// member costs only that member. It is deliberately not a general JSON
// reader (those go through nlohmann, in the engine's JSON documents): it
// passes over bare words, and its readers need not look past the closing
// brace, where a strict reader would refuse the whole file. Base also stays
// free of that library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo2::base {

struct JsonCursor {
  std::string_view text;
  std::size_t pos = 0;

  void skip_white_space();  // space, tab, line feed, carriage return
  bool at(char c) const { return pos < text.size() && text[pos] == c; }
  bool consume(char c);  // true (and advances) when the next byte is c
};

// Skips white space, expects a double quote and reads up to the closing quote,
// decoding escapes (\uXXXX units joined as UTF-16; an unpaired surrogate fails
// the read). Leaves the cursor after the closing quote; on failure the
// position is unspecified.
std::optional<std::string> read_json_string(JsonCursor& cursor);

// Skips white space and one value: a string, an object or array with all of
// its members, or a bare run of ASCII letters, digits, "+", "-" and ".".
// Nesting deeper than 128 levels fails rather than exhausting the stack.
bool skip_json_value(JsonCursor& cursor);

// `text` in double quotes: \" \\ \t \n \r, other characters below U+0020 as
// \u00xx (lower-case hexadecimal), everything else as is.
std::string quote_json_string(std::string_view text);

}  // namespace tarvo2::base
