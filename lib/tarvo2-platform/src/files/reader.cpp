#include "lib/tarvo2-platform/src/files/reader.hpp"

#include <limits>

namespace tarvo2::platform::files {

std::optional<std::uint64_t> seek_target(SeekFrom where, std::uint64_t position,
                                         std::uint64_t length) {
  std::uint64_t from = 0;
  switch (where.origin) {
    case SeekFrom::Origin::kStart:
      if (where.offset < 0) return std::nullopt;
      return static_cast<std::uint64_t>(where.offset);
    case SeekFrom::Origin::kEnd:
      from = length;
      break;
    case SeekFrom::Origin::kCurrent:
      from = position;
      break;
  }
  if (where.offset < 0) {
    const std::uint64_t back = static_cast<std::uint64_t>(-(where.offset + 1)) + 1;
    if (back > from) return std::nullopt;
    return from - back;
  }
  const auto forward = static_cast<std::uint64_t>(where.offset);
  if (forward > std::numeric_limits<std::uint64_t>::max() - from) return std::nullopt;
  return from + forward;
}

}  // namespace tarvo2::platform::files
