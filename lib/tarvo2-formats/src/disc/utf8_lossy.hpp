#pragma once

// Names on a disc image and on the host are bytes; the system shows them as
// UTF-8 text, with each malformed sequence replaced by one U+FFFD.

#include "lib/tarvo2-base/src/text.hpp"

namespace tarvo2::formats {

using base::decode_utf8_lossy;

}  // namespace tarvo2::formats
