#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

#include <algorithm>

namespace tarvo2::formats::qar {

namespace {

// A source's declared length may itself come from outside data (a window's
// length is read from a disc image's directory), so large reads grow their
// buffer step by step as bytes really arrive.
constexpr std::uint64_t kReadStep = 16u << 20;

}  // namespace

std::string ArchiveDataSource::file_name() const {
  const std::string& full = path();
  const std::size_t slash = full.find_last_of("/\\");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

base::Result<std::vector<std::uint8_t>, disc::IoError> read_exact_bytes(GameDataReader& reader,
                                                                  std::uint64_t offset,
                                                                  std::uint64_t count) {
  const std::uint64_t size = reader.size();
  if (offset > size || count > size - offset) return base::Err(disc::IoError::unexpected_eof());
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    const std::size_t done = bytes.size();
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kReadStep, count - done));
    bytes.resize(done + step);
    TARVO2_TRY(reader.read_exact_at(offset + done, std::span(bytes).subspan(done)));
  }
  return bytes;
}

}  // namespace tarvo2::formats::qar