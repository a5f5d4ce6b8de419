#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace tarvo2::formats {

IoFailure IoFailure::from_errno(int error_number) {
  Kind kind = Kind::kOther;
  switch (error_number) {
    case ENOENT: kind = Kind::kNotFound; break;
    case EACCES:
    case EPERM: kind = Kind::kPermissionDenied; break;
    case EISDIR: kind = Kind::kIsADirectory; break;
    case ENOTDIR: kind = Kind::kNotADirectory; break;
    case EINVAL: kind = Kind::kInvalidInput; break;
    default: break;
  }
  return IoFailure{kind, fmt::format("{} (os error {})", std::strerror(error_number), error_number)};
}

IoFailure IoFailure::unexpected_eof() {
  return IoFailure{Kind::kUnexpectedEof, "failed to fill whole buffer"};
}

base::Result<std::vector<std::uint8_t>, IoFailure> read_exact_bytes(GameDataReader& reader,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t count) {
  const std::uint64_t size = reader.size();
  if (offset > size || count > size - offset) return base::Err(IoFailure::unexpected_eof());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  TARVO2_TRY(reader.read_exact_at(offset, bytes));
  return bytes;
}

}  // namespace tarvo2::formats
