#include "apps/tarvo2-pc/src/port_settings.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/json_scan.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-platform/src/files/host_file.hpp"

namespace tarvo2::app {

namespace {

using base::JsonCursor;

// Walks the members of the top-level object. `on_value` reads or passes over
// one member's value at the cursor; false from it, or any deviation from
// the object grammar, fails the whole walk.
bool walk_members(std::string_view text,
                  const std::function<bool(std::string key, JsonCursor& cursor)>& on_value) {
  JsonCursor cursor{text, 0};
  cursor.skip_white_space();
  if (!cursor.consume('{')) return false;
  cursor.skip_white_space();
  if (cursor.consume('}')) return true;
  while (true) {
    auto key = base::read_json_string(cursor);
    if (!key) return false;
    cursor.skip_white_space();
    if (!cursor.consume(':')) return false;
    cursor.skip_white_space();
    if (!on_value(std::move(*key), cursor)) return false;
    cursor.skip_white_space();
    if (cursor.consume(',')) continue;
    // Whatever follows the closing brace is not examined.
    return cursor.consume('}');
  }
}

// A list made only of strings, or none (the cursor is then unspecified).
std::optional<std::vector<std::string>> read_string_list(JsonCursor& cursor) {
  if (!cursor.consume('[')) return std::nullopt;
  std::vector<std::string> items;
  cursor.skip_white_space();
  if (cursor.consume(']')) return items;
  while (true) {
    cursor.skip_white_space();
    if (!cursor.at('"')) return std::nullopt;
    auto item = base::read_json_string(cursor);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
    cursor.skip_white_space();
    if (cursor.consume(',')) continue;
    if (cursor.consume(']')) return items;
    return std::nullopt;
  }
}

// The file's bytes, or why they cannot be had. At most one byte more than
// the cap is read, so a huge file costs no more than a small one.
struct FileText {
  bool missing = false;
  bool not_a_file = false;  // a folder or a device in the file's place
  std::string text;
  std::optional<std::string> fault;
};

FileText read_settings_file(const std::filesystem::path& path) {
  namespace files = platform::files;
  FileText result;
  auto file = files::HostFile::open_read(path.string());
  if (!file) {
    if (file.error().kind == files::IoErrorKind::kNotFound) {
      result.missing = true;
    } else {
      result.fault = "cannot be read (" + file.error().message() + ")";
    }
    return result;
  }
  auto regular = file->is_regular_file();
  if (!regular) {
    result.fault = "cannot be read (" + regular.error().message() + ")";
    return result;
  }
  if (!*regular) {
    result.not_a_file = true;
    return result;
  }
  std::string& text = result.text;
  std::uint8_t chunk[16 * 1024];
  while (text.size() <= kPortSettingsMaxBytes) {
    auto got = file->read(std::span<std::uint8_t>(chunk));
    if (!got) {
      result.fault = "cannot be read (" + got.error().message() + ")";
      return result;
    }
    if (*got == 0) return result;
    text.append(reinterpret_cast<const char*>(chunk), *got);
  }
  result.fault = fmt::format(
      "is larger than {} bytes, far more than a settings file holds, so it was not read",
      kPortSettingsMaxBytes);
  return result;
}

// "20261218T040512Z": sorts by time and is a valid file name everywhere.
std::string utc_stamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Moves a file that cannot be used out of the way of the next save; the
// warning names both files.
std::string set_aside(const std::filesystem::path& path, const std::string& fault) {
  const std::string head = "warning: the settings file " + path.string() + " " + fault;
  const std::string stamp = path.string() + ".unreadable-" + utc_stamp();
  std::filesystem::path target = stamp;
  std::error_code error;
  // Never replace an earlier file moved aside in the same second.
  for (int n = 2; std::filesystem::exists(target, error); ++n) {
    target = stamp + "-" + std::to_string(n);
  }
  if (!error) std::filesystem::rename(path, target, error);
  if (error) {
    return head + "; it could not be moved aside (" + error.message() +
           "), so the settings start from defaults and saving them will replace it";
  }
  return head + "; it was kept as " + target.string() +
         " and the settings start from defaults";
}

}  // namespace

base::Result<std::filesystem::path, std::error_code> port_settings_path() {
  if (auto root = base::env_raw("TARVO2_SAVE_ROOT")) {
    return std::filesystem::path(*root) / "config.json";
  }
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (error) return base::Err(error);
  return folder / "config.json";
}

PortSettings parse_port_settings(std::string_view text) {
  if (auto settings = parse_port_settings_strictly(text)) return *settings;
  // Both passes fail on the same grammar, so nothing is kept.
  return PortSettings{};
}

std::optional<PortSettings> parse_port_settings_strictly(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> texts;
  const bool texts_ok = walk_members(text, [&](std::string key, JsonCursor& cursor) {
    if (cursor.at('"')) {
      auto value = base::read_json_string(cursor);
      if (!value) return false;
      texts.emplace_back(std::move(key), std::move(*value));
      return true;
    }
    return base::skip_json_value(cursor);
  });
  if (!texts_ok) return std::nullopt;

  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  const bool lists_ok = walk_members(text, [&](std::string key, JsonCursor& cursor) {
    if (cursor.at('[')) {
      const std::size_t start = cursor.pos;
      if (auto items = read_string_list(cursor)) {
        lists.emplace_back(std::move(key), std::move(*items));
        return true;
      }
      // Not a list of strings: pass over the whole value instead.
      cursor.pos = start;
    }
    return base::skip_json_value(cursor);
  });
  if (!lists_ok) return std::nullopt;

  PortSettings settings;
  const auto first_text = [&](std::string_view name, std::string& field) {
    for (const auto& [key, value] : texts) {
      if (key == name) {
        field = value;
        return;
      }
    }
  };
  first_text("game_root", settings.game_root);
  first_text("changelog_seen", settings.changelog_seen);
  first_text("tarvo3_data", settings.tarvo3_data);
  for (auto& [key, items] : lists) {
    if (key == "linked_dlc") {
      settings.linked_dlc = std::move(items);
      break;
    }
  }
  return settings;
}

std::string format_port_settings(const PortSettings& settings) {
  using base::quote_json_string;
  std::string text = "{\n";
  text += "  \"game_root\": " + quote_json_string(settings.game_root) + ",\n";
  text += "  \"changelog_seen\": " + quote_json_string(settings.changelog_seen) + ",\n";
  if (settings.linked_dlc.empty()) {
    text += "  \"linked_dlc\": [],\n";
  } else {
    text += "  \"linked_dlc\": [\n";
    for (std::size_t i = 0; i < settings.linked_dlc.size(); ++i) {
      text += "    " + quote_json_string(settings.linked_dlc[i]);
      text += i + 1 < settings.linked_dlc.size() ? ",\n" : "\n";
    }
    text += "  ],\n";
  }
  text += "  \"tarvo3_data\": " + quote_json_string(settings.tarvo3_data) + "\n";
  text += "}\n";
  return text;
}

LoadedPortSettings load_port_settings_reporting() {
  LoadedPortSettings loaded;
  auto path = port_settings_path();
  if (!path) return loaded;
  FileText file = read_settings_file(*path);
  if (file.missing) return loaded;
  if (file.not_a_file) {
    // A folder (or device) in the file's place is not the user's settings;
    // it stays where it is and the next save reports that it cannot write.
    loaded.warning = "warning: the settings file " + path->string() +
                     " is not a file; the settings start from defaults and cannot be saved "
                     "until it is removed";
    return loaded;
  }
  if (!file.fault && !base::is_valid_utf8(file.text)) file.fault = "is not valid UTF-8 text";
  if (!file.fault) {
    if (auto settings = parse_port_settings_strictly(file.text)) {
      loaded.settings = std::move(*settings);
      return loaded;
    }
    file.fault = "is not a JSON object";
  }
  loaded.warning = set_aside(*path, *file.fault);
  return loaded;
}

PortSettings load_port_settings() {
  LoadedPortSettings loaded = load_port_settings_reporting();
  if (loaded.warning) base::write_stderr(*loaded.warning + "\n");
  return std::move(loaded.settings);
}

base::Result<void, platform::files::FileWriteError> save_port_settings(
    const PortSettings& settings) {
  auto path = port_settings_path();
  if (!path) return base::Err(platform::files::FileWriteError{"config.json", path.error()});
  const auto folder = path->parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return base::Err(platform::files::FileWriteError{folder, error});
  }
  const std::string text = format_port_settings(settings);

  // The old file stays whole unless the new text has fully reached the disk.
  return platform::files::write_file_atomically(*path, text);
}

}  // namespace tarvo2::app
