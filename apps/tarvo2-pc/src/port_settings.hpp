#pragma once

// config.json: the few choices that must survive a restart. Loading is
// tolerant (a missing or damaged file gives defaults, never an error);
// saving writes the whole record and replaces the file atomically, so an
// interrupted save leaves the previous file in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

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

// The file's text for a record.
std::string format_port_settings(const PortSettings& settings);

PortSettings load_port_settings();

// Creates the folder when needed, writes a temporary file beside the target,
// flushes it to the storage device and renames it over the target.
base::Result<void, std::error_code> save_port_settings(const PortSettings& settings);

}  // namespace tarvo2::app
