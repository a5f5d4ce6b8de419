#include "lib/tarvo2-update/src/staging/entry_names.hpp"

#include <array>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::update::staging {

namespace {

// Names that an update never writes: the user's files and the updater's own.
constexpr std::array<std::string_view, 12> kKeptNames = {
    "saves",
    "config.json",
    "online-config.json",
    "server-config.json",
    "moderation-key.txt",
    "controller_config.json",
    "badwords.txt",
    "ip-bans.json",
    "chat-shadowbans.json",
    "tarvo2-update.zip.part",
    "tarvo2-update.cleanup",
    "tarvo2-update.journal",
};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_forbidden_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7f) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

bool is_device_name(std::string_view component) {
  std::string stem = base::ascii_lower(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" ||
      stem == "conout$") {
    return true;
  }
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

bool ends_with_swap_suffix(std::string_view component) {
  const std::string lower = base::ascii_lower(component);
  return lower.ends_with(".new") || lower.ends_with(".old");
}

}  // namespace

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

bool is_plain_name(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  for (const char c : component) {
    if (is_separator(c) || c == ':' || c == '\0') return false;
  }
  return true;
}

std::optional<RelativePath> derive_relative_path(std::string_view entry_name) {
  if (entry_name.empty() || !base::is_valid_utf8(entry_name)) return std::nullopt;
  if (is_separator(entry_name.front())) return std::nullopt;
  for (const char c : entry_name) {
    if (is_forbidden_character(c)) return std::nullopt;
  }
  RelativePath path;
  std::size_t depth = 0;
  for (const std::string_view component : split_components(entry_name)) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else {
      if (component.back() == '.' || component.back() == ' ') return std::nullopt;
      if (is_device_name(component)) return std::nullopt;
      ++depth;
    }
    path.emplace_back(component);
  }
  if (!path.empty() && ends_with_swap_suffix(path.back())) return std::nullopt;
  return path;
}

bool is_installed_by_update(const RelativePath& path) {
  if (path.empty()) return false;
  for (const auto& component : path) {
    if (!is_plain_name(component)) return false;
  }
  const std::string first = base::ascii_lower(path.front());
  for (const std::string_view kept : kKeptNames) {
    if (first == kept) return false;
  }
  return true;
}

bool is_installed_by_update(std::string_view relative_path) {
  RelativePath path;
  for (const auto component : split_components(relative_path)) path.emplace_back(component);
  return is_installed_by_update(path);
}

std::string join_relative_path(const RelativePath& path) {
  std::string joined;
  for (const auto& component : path) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

}  // namespace tarvo2::update::staging
