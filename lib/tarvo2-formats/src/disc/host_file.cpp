#include "lib/tarvo2-formats/src/disc/host_file.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-platform/src/files/directory.hpp"

namespace tarvo2::formats::disc {

namespace {

// The entry of `dir` that equals `name` ignoring ASCII case; the smallest
// when several do, so the choice does not depend on the directory's order.
std::optional<std::string> find_case_insensitive(const std::string& dir, std::string_view name) {
  auto listing = platform::files::list_directory(dir.empty() ? "." : dir);
  if (!listing) return std::nullopt;
  std::optional<std::string> best;
  for (const platform::files::DirectoryEntry& entry : *listing) {
    std::string_view candidate(entry.name);
    if (!base::ascii_equals_ignore_case(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  return best;
}

}  // namespace

std::string join_host_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !is_path_separator(out.back())) out += '/';
  out += name;
  return out;
}

std::string resolve_host_path(std::string_view path) {
  std::string spelled(path);
  for (char& c : spelled) {
    if (c == '\\') c = '/';
  }
  if (spelled.empty() || platform::files::path_entry_exists(spelled)) return spelled;

  // Walk from the root (or the working folder) and fix each component.
  std::string current = spelled.front() == '/' ? "/" : "";
  std::size_t pos = 0;
  bool lost = false;  // once a component is missing, the rest stays as given
  while (pos <= spelled.size()) {
    std::size_t next = spelled.find('/', pos);
    if (next == std::string::npos) next = spelled.size();
    std::string_view name(spelled.data() + pos, next - pos);
    pos = next + 1;
    if (name.empty()) continue;
    std::string candidate = join_host_path(current, name);
    if (!lost && name != "." && name != ".." && !platform::files::path_entry_exists(candidate)) {
      if (auto found = find_case_insensitive(current, name)) {
        candidate = join_host_path(current, *found);
      } else {
        lost = true;
      }
    }
    current = std::move(candidate);
  }
  if (!spelled.empty() && spelled.back() == '/' && current.back() != '/') current += '/';
  return current;
}

}  // namespace tarvo2::formats::disc