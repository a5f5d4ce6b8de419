#pragma once

// config.json: the few choices that must survive a restart. Loading is
// tolerant (a missing or damaged file gives defaults, never an error), but a
// file that is there and cannot be used is never lost: it is moved aside to
// "config.json.unreadable-<time>" before anything can overwrite it, and the
// user is told. Saving writes the whole record and replaces the file
// atomically, so an interrupted save leaves the previous file in place.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

namespace tarvo2::app {

struct PortSettings {
  std::string game_root;                // the original game's location
  std::string changelog_seen;           // the version whose changelog was shown
  std::vector<std::string> linked_dlc;  // linked content packages, in link order
  std::string tarvo3_data;              // the user's sequel data, empty when none

  bool operator==(const PortSettings&) const = default;
};

// TARVO2_SAVE_ROOT (raw, also empty) or the working directory, joined with
// "config.json". Read on every call.
base::Result<std::filesystem::path, std::error_code> port_settings_path();

// The record a file's text gives; members of other keys or types are dropped.
PortSettings parse_port_settings(std::string_view text);

// The record, or none when the text is not a JSON object the reader can walk
// (a syntax error, a byte-order mark, text before the opening brace).
std::optional<PortSettings> parse_port_settings_strictly(std::string_view text);

// The largest file that is read: the record is four short entries and a
// list of packages, so anything bigger is not a settings file.
inline constexpr std::size_t kPortSettingsMaxBytes = 1024 * 1024;

struct LoadedPortSettings {
  PortSettings settings;
  // For the user, when the file was there but could not be used: what was
  // wrong and where the file was moved to (or why it stays in place).
  std::optional<std::string> warning;
};

// The file's text for a record.
std::string format_port_settings(const PortSettings& settings);

// Reads the file; one that cannot be read or understood is moved aside to
// "config.json.unreadable-<UTC time>" and the warning says so.
LoadedPortSettings load_port_settings_reporting();

// The same, writing the warning (if any) to standard error.
PortSettings load_port_settings();

// Creates the folder when needed, writes a temporary file beside the target,
// flushes it to the storage device and renames it over the target. The
// error names the path that failed.
base::Result<void, platform::files::FileWriteError> save_port_settings(
    const PortSettings& settings);

}  // namespace tarvo2::app
