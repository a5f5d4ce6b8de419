#include "lib/tarvo2-base/src/environment.hpp"

#include <cstdlib>
#include <cstring>

#include "lib/tarvo2-base/src/utf8.hpp"

extern char** environ;

namespace tarvo2::base {

std::optional<std::string> env_raw(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_text(const char* name) {
  auto value = env_raw(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool EnvPresenceSwitch::on() const {
  if (const bool* value = cell_.get()) return *value;
  return cell_.get_or_init([this] { return env_raw(variable_).has_value(); });
}

std::vector<std::string> env_names() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    names.emplace_back(*entry, equals == nullptr ? std::strlen(*entry)
                                                 : static_cast<std::size_t>(equals - *entry));
  }
  return names;
}

}  // namespace tarvo2::base
