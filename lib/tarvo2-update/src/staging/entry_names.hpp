#pragma once

// Which names of a release package may become files in the program's folder.
// A package is signed, but its names are still checked as if it were not:
// nothing may land outside the folder, overwrite another entry, reach a
// device, or take a name that the swap itself uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::update::staging {

// A relative path as its components; "." and empty components are dropped,
// ".." components are kept (such a path is never installed).
using RelativePath = std::vector<std::string>;

// None when the name is unsafe: not UTF-8, a control character or one of
// < > : " | ? * (so no drive prefix), a root, a ".." that climbs above the
// start, a component that ends in a dot or a space or names a device (CON,
// NUL, COM1, ... with any extension), or a last component ending in ".new"
// or ".old", the names the swap gives its own files.
std::optional<RelativePath> derive_relative_path(std::string_view entry_name);

// False for an empty path, one holding a component that is not a plain name,
// and one whose first component (letter case aside) is a name the user owns
// or the updater keeps for itself.
bool is_installed_by_update(const RelativePath& path);
bool is_installed_by_update(std::string_view relative_path);

// The components between "/" and "\" separators, empty ones included.
std::vector<std::string_view> split_components(std::string_view path);

// Not empty, not "." or "..", and free of separators and colons.
bool is_plain_name(std::string_view component);

std::string join_relative_path(const RelativePath& path);

}  // namespace tarvo2::update::staging
