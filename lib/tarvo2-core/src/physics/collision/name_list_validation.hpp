#pragma once

// A vocabulary of names (the condition and action names of a motion graph,
// for one) is checked before use: no name may hold a NUL byte, and no two
// names of one list may differ only in ASCII letter case.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::physics::collision {

struct NameContainsNul {
  std::string name;
  uint8_t list;
};

struct NameDuplicate {
  std::string earlier;
  std::string later;
  uint8_t list;
};

struct NameListError {
  std::variant<NameContainsNul, NameDuplicate> error;
  std::string message() const;
};

// The first failure in list order; a name is checked for NUL before it is
// compared with the names before it.
base::Result<std::monostate, NameListError> validate_name_list(
    uint8_t list, const std::vector<std::string_view>& names);

}  // namespace tarvo2::core::physics::collision
