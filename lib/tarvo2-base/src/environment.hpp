#pragma once

// Reading the process environment. Two readings exist because switches
// differ in what counts as set: the raw reading sees any value, also an empty
// one or bytes that are not UTF-8; the text reading sees only valid UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::base {

// The variable's bytes as stored, or none when it does not exist.
std::optional<std::string> env_raw(const char* name);

// The variable's value when it exists and is valid UTF-8.
std::optional<std::string> env_text(const char* name);

// The names of every variable in the environment, in the order the process
// holds them.
std::vector<std::string> env_names();

}  // namespace tarvo2::base
