#pragma once

// Names on a disc image and on the host are bytes; the system shows them as
// UTF-8 text, with each malformed sequence replaced by one U+FFFD (the
// "maximal subpart" rule, so the result does not depend on who decodes it).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvo2::formats {

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tarvo2::formats
