#pragma once

// Reading the process environment. Two readings exist because switches
// differ in what counts as set: the raw reading sees any value, also an empty
// one or bytes that are not UTF-8; the text reading sees only valid UTF-8.
// Presence switches (the TARVO2_TRACE_* family and the like) are declared as
// EnvPresenceSwitch objects beside the code that reads them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::base {

// The variable's bytes as stored, or none when it does not exist.
std::optional<std::string> env_raw(const char* name);

// The variable's value when it exists and is valid UTF-8.
std::optional<std::string> env_text(const char* name);

// The names of every variable in the environment, in the order the process
// holds them.
std::vector<std::string> env_names();

// A switch that is on when its variable exists, whatever its value. The
// environment is read once, at the first on(); later changes are not seen,
// and a read switch costs one check. Declare it at namespace scope beside
// its reader:
//   constinit base::EnvPresenceSwitch g_trace_x("TARVO2_TRACE_X");
class EnvPresenceSwitch {
 public:
  constexpr explicit EnvPresenceSwitch(const char* variable) : variable_(variable) {}
  EnvPresenceSwitch(const EnvPresenceSwitch&) = delete;
  EnvPresenceSwitch& operator=(const EnvPresenceSwitch&) = delete;

  const char* variable() const { return variable_; }
  bool on() const;

 private:
  const char* variable_;
  mutable OnceCell<bool> cell_;
};

}  // namespace tarvo2::base
