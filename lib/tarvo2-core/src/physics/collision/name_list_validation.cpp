#include "lib/tarvo2-core/src/physics/collision/name_list_validation.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"

namespace tarvo2::core::physics::collision {

std::string NameListError::message() const {
  if (const auto* nul = std::get_if<NameContainsNul>(&error)) {
    return fmt::format("NameContainsNul {{ name: {}, list: {} }}", base::debug(nul->name),
                       nul->list);
  }
  const auto& dup = std::get<NameDuplicate>(error);
  return fmt::format("NameDuplicate {{ earlier: {}, later: {}, list: {} }}",
                     base::debug(dup.earlier), base::debug(dup.later), dup.list);
}

base::Result<std::monostate, NameListError> validate_name_list(
    uint8_t list, const std::vector<std::string_view>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (name.find('\0') != std::string_view::npos) {
      return base::Err(NameListError{NameContainsNul{std::string(name), list}});
    }
    for (size_t j = 0; j < i; ++j) {
      if (base::ascii_equals_ignore_case(names[j], name)) {
        return base::Err(
            NameListError{NameDuplicate{std::string(names[j]), std::string(name), list}});
      }
    }
  }
  return std::monostate{};
}

}  // namespace tarvo2::core::physics::collision
