#include "lib/tarvo2-formats/src/qar/chunked_entry.hpp"

#include <algorithm>
#include <cstring>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::qar {

namespace {

constexpr std::uint32_t kRawChunk = 4;
constexpr std::uint32_t kMaxVersion = 2;
constexpr std::size_t kFirstRecord = 40;

base::ErrValue<ArchiveError> malformed(const char* reason) {
  return base::Err(ArchiveError{ArchiveError::MalformedChunks{reason}});
}

}  // namespace

bool has_chunkref_tag(std::span<const std::uint8_t> stored) {
  return stored.size() >= 8 && std::memcmp(stored.data(), "chunkref", 8) == 0;
}

base::Result<std::vector<std::uint8_t>, ArchiveError> assemble_chunked_entry(
    std::span<const std::uint8_t> stored) {
  if (!has_chunkref_tag(stored)) return malformed("missing chunkref tag");
  if (stored.size() <= 11) return malformed("truncated header");
  if (base::load_u32_be(stored, 8) > kMaxVersion) return malformed("unsupported version");
  if (stored.size() < 24) return malformed("truncated header");
  const std::uint64_t total = base::load_u32_be(stored, 12);
  const std::uint64_t chunk_size = base::load_u32_be(stored, 16);
  const std::uint32_t chunk_count = base::load_u32_be(stored, 20);

  std::vector<std::uint8_t> out;
  // The declared total is only a hint: reserve no more than the entry itself
  // holds and let packed chunks grow the buffer as they unpack.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, stored.size())));
  std::uint64_t pos = kFirstRecord;
  for (std::uint32_t taken = 0; taken < chunk_count && out.size() < total; ++taken) {
    if (pos + 8 > stored.size()) return malformed("truncated header");
    const auto at = static_cast<std::size_t>(pos);
    const std::uint64_t length = base::load_u32_be(stored, at);
    const std::uint32_t kind = base::load_u32_be(stored, at + 4);
    if (length > stored.size() - (at + 8)) return malformed("chunk outside entry");
    const auto data = stored.subspan(at + 8, static_cast<std::size_t>(length));
    if (kind == kRawChunk) {
      out.insert(out.end(), data.begin(), data.end());
    } else {
      auto unpacked = vlorex::decompress_packed_entry(data);
      if (!unpacked) return base::Err(ArchiveError{std::move(unpacked).error()});
      const std::uint64_t expected = std::min<std::uint64_t>(total - out.size(), chunk_size);
      if (unpacked->size() != expected) {
        return base::Err(
            ArchiveError{ArchiveError::UnpackedSizeMismatch{expected, unpacked->size()}});
      }
      out.insert(out.end(), unpacked->begin(), unpacked->end());
    }
    // The next record starts where its data lands on a 16-byte boundary.
    const std::uint64_t end = pos + 8 + length;
    pos = end + ((24 - end % 16) % 16);
  }
  if (out.size() != total) {
    return base::Err(ArchiveError{ArchiveError::UnpackedSizeMismatch{total, out.size()}});
  }
  return out;
}

}  // namespace tarvo2::formats::qar