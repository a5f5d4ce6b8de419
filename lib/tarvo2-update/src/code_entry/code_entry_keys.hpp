#pragma once

// The text identifier of the message that the code-entry dialog shows for
// an accepted code.

#include <cstdint>
#include <string_view>

namespace tarvo2::update::code_entry {

enum class AcceptedCode : std::uint8_t { kGrobek = 0, kStereoscopy = 1, kStreetSweeper = 2 };

std::string_view valid_code_text_key(AcceptedCode code);

}  // namespace tarvo2::update::code_entry
