#include "lib/tarvo2-formats/src/world_stream/stream_resource.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::world_stream {

base::Result<SegmentTable, vlorex::VlorexError> parse_segment_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSegmentTableSize)
    return base::Err(vlorex::VlorexError{vlorex::VlorexError::TruncatedHeader{}});
  SegmentTable table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::size_t at = 16 * k;
    table[k] = {base::load_u32_be(bytes, at), base::load_u32_be(bytes, at + 4),
                base::load_u32_be(bytes, at + 8), base::load_u32_be(bytes, at + 12)};
  }
  return table;
}

base::Result<StreamResource, arena::CompressedArenaError> read_stream_resource(
    std::span<const std::uint8_t> file) {
  auto table = parse_segment_table(file);
  if (!table) return arena::variant_err<arena::CompressedArenaError>(arena::CompressedArenaError::Table{table.error()});

  StreamResource out;
  out.table = *table;
  std::uint64_t position = kSegmentTableSize;
  for (std::size_t k = 0; k < arena::kArenaResourceCount; ++k) {
    const SegmentTableEntry& entry = out.table[k];
    // 64-bit positions: the sum of five 32-bit sizes and the table cannot
    // overflow, so the end check below is the only one that can trip.
    const std::uint64_t end = position + entry.stored_size;
    if (end > file.size())
      return arena::variant_err<arena::CompressedArenaError>(arena::CompressedArenaError::SegmentOutsidePayload{k});
    const auto stored = file.subspan(position, entry.stored_size);
    if (entry.packed != 0) {
      auto unpacked = vlorex::decompress_packed_entry(stored);
      if (!unpacked) {
        return arena::variant_err<arena::CompressedArenaError>(
            arena::CompressedArenaError::Vlorex{std::move(unpacked).error()});
      }
      out.resources[k] = std::move(unpacked).value();
    } else {
      out.resources[k].assign(stored.begin(), stored.end());
    }
    if (out.resources[k].size() != entry.unpacked_size) {
      return arena::variant_err<arena::CompressedArenaError>(arena::CompressedArenaError::SegmentSizeMismatch{
          k, entry.unpacked_size, out.resources[k].size()});
    }
    position = end;
  }
  if (position != file.size()) {
    return arena::variant_err<arena::CompressedArenaError>(
        arena::CompressedArenaError::TrailingData{position, file.size()});
  }
  return out;
}

}  // namespace tarvo2::formats::world_stream