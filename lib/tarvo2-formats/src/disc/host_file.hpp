#pragma once

// The host file system as the game data layer sees it: the spelling rules
// of the game's paths over the platform's files. The game was written for a
// file system that ignores letter case and uses backslashes; on this host both separators are
// accepted and a component whose letter case differs is still found.

#include <string>
#include <string_view>

#include "lib/tarvo2-platform/src/files/host_file.hpp"
#include "lib/tarvo2-platform/src/files/io_error.hpp"
#include "lib/tarvo2-platform/src/files/reader.hpp"

namespace tarvo2::formats::disc {

// The host's file handle, its errors and the reader helpers are the
// platform's; the game data layer names them as its own.
using platform::files::HostFile;
using platform::files::IoError;
using platform::files::IoErrorKind;
using platform::files::read_exact_from;
using platform::files::read_to_end_from;
using platform::files::seek_target;
using platform::files::SeekFrom;

// True for '/' and '\\': the game's paths use the latter.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// The spelling of `path` that exists on the host: separators become '/',
// and each component that is missing as spelled is replaced by an entry of
// its directory that equals it ignoring ASCII letter case (the smallest such
// name when several do). Components that cannot be found are kept as given,
// so the host reports the missing path itself.
std::string resolve_host_path(std::string_view path);

// `dir` and `name` joined with one '/'.
std::string join_host_path(std::string_view dir, std::string_view name);

}  // namespace tarvo2::formats::disc