#include "apps/tarvo2-pc/src/port_settings.hpp"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/json_scan.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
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
  if (!texts_ok) texts.clear();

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
  if (!lists_ok) lists.clear();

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

PortSettings load_port_settings() {
  auto path = port_settings_path();
  if (!path) return PortSettings{};
  auto text = read_whole_file(*path);
  if (!text || !base::is_valid_utf8(*text)) return PortSettings{};
  return parse_port_settings(*text);
}

base::Result<void, std::error_code> save_port_settings(const PortSettings& settings) {
  auto path = TARVO2_TRY(port_settings_path());
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return base::Err(error);
  }
  const std::string text = format_port_settings(settings);

  // The old file stays whole unless the new text has fully reached the disk.
  auto written = platform::files::write_file_atomically(path, text);
  if (!written) return base::Err(written.error().code);
  return base::Ok{};
}

}  // namespace tarvo2::app
