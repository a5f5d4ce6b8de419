#pragma once

// What the game's own text entry can produce, so the server can treat any
// other nickname or chat line as coming from something that is not the game;
// the folded form in which texts are screened for listed words; and the
// clean-up of player texts before they are shown to a moderator.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo2::net::server {

inline constexpr std::size_t kMaxNicknameBytes = 16;
inline constexpr std::size_t kMaxChatLineBytes = 200;
// How many characters of a player's name the moderation panel shows.
inline constexpr std::size_t kDisplayNameLimit = 16;

// ASCII letters and digits, space, apostrophe, hyphen-minus and underscore.
// Takes a code point, so no non-ASCII character can pass by accident.
bool is_nickname_char(char32_t c);

// 1 to 16 bytes, no white space at either end, only nickname characters and
// at least one letter or digit.
bool nickname_is_makeable(std::string_view text);

// 1 to 200 bytes of printable ASCII, no white space at either end.
bool chat_line_is_makeable(std::string_view text);

// Lower-case letters only: look-alike digits and signs become the letters
// they imitate, everything else is dropped, and runs of one letter collapse,
// so "H3LL0" and "he|||o" screen as "heio" just like "Hello".
std::string screening_form(std::string_view text);

// The text without C0 controls, DEL and C1 controls, cut after `limit` kept
// characters. Invalid UTF-8 bytes are dropped as well, so the result is
// always valid UTF-8.
std::string clean_display_text(std::string_view text, std::size_t limit);

}  // namespace tarvo2::net::server
