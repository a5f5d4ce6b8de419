#pragma once

// Constants fixed when the program is built. The updater and the online
// protocol both rely on them, so every caller takes them from here.

#include <string_view>

namespace tarvo2::app {

inline constexpr std::string_view kVersion = "0.3.3";
inline constexpr std::string_view kProductName = "tarvo2-pc";
// The program's file name inside its folder and inside a release package.
#ifdef _WIN32
inline constexpr std::string_view kExecutableFileName = "tarvo2-pc.exe";
#else
inline constexpr std::string_view kExecutableFileName = "tarvo2-pc";
#endif

// owner/name of the repository whose release page serves updates; may be
// empty (the build then does not update).
std::string_view release_repository();
// The release signing key as 64 hexadecimal digits; may be empty.
std::string_view release_public_key_hex();
// The built-in online handshake value as 64 hexadecimal digits.
std::string_view builtin_handshake_key_hex();

}  // namespace tarvo2::app
