#pragma once

// Names stored in archives and listed by hosts are bytes that are usually,
// not always, UTF-8: each maximal invalid sequence becomes U+FFFD, as the
// game's tools and every later reader of these names expect.

#include <string>
#include <string_view>

namespace tarvo2::formats {

std::string utf8_lossy(std::string_view bytes);

}  // namespace tarvo2::formats
