#pragma once

// ASCII letter case for names compared without regard to case (file names,
// switch names): A to Z fold to a to z, every other byte stays.

#include <string>
#include <string_view>

namespace tarvo2::base {

std::string ascii_lower(std::string_view text);
bool ascii_equals_ignore_case(std::string_view a, std::string_view b);

}  // namespace tarvo2::base
