#include "lib/tarvo2-formats/src/world_stream/sfil_section.hpp"

#include <algorithm>
#include <array>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::world_stream {

namespace {
using E = StreamTableError;
constexpr std::array<std::uint8_t, 4> kTag{'S', 'F', 'I', 'L'};
constexpr std::uint64_t kEntrySize = 24;
}  // namespace

base::Result<StreamFileHeader, StreamTableError> parse_sfil_section(
    std::span<const std::uint8_t> bytes, std::uint32_t expected_entries) {
  if (bytes.size() < 4) return base::Err(E{E::Truncated{}});
  std::array<std::uint8_t, 4> tag{};
  std::copy_n(bytes.begin(), 4, tag.begin());
  if (tag != kTag) return base::Err(E{E::WrongMagic{kTag, tag}});
  if (bytes.size() < 32) return base::Err(E{E::Truncated{}});
  StreamFileHeader h;
  h.first_entry_offset = base::load_u32_be(bytes, 16);
  if (h.first_entry_offset < 32 || h.first_entry_offset > bytes.size()) {
    return base::Err(E{E::TableOutsideFile{h.first_entry_offset, bytes.size()}});
  }
  h.word_a = base::load_u32_be(bytes, 4);
  h.value_b = base::load_u64_be(bytes, 8);
  h.word_c = base::load_u32_be(bytes, 20);
  h.word_d = base::load_u32_be(bytes, 24);
  h.word_e = base::load_u32_be(bytes, 28);
  // Every entry takes 24 bytes of the file, which bounds what is reserved.
  h.entries.reserve(std::min<std::uint64_t>(expected_entries, bytes.size() / kEntrySize));
  std::uint64_t at = h.first_entry_offset;
  for (std::uint64_t i = 0; i < expected_entries; ++i) {
    const std::uint64_t end = at + kEntrySize;
    if (end < at) return base::Err(E{E::IntegerOverflow{}});
    if (end > bytes.size()) return base::Err(E{E::StreamAssetOutsideFile{i}});
    const auto p = static_cast<std::size_t>(at);
    StreamFileEntry entry;
    entry.entry_offset = at;
    entry.asset_id = base::load_u64_be(bytes, p);
    entry.data_size = base::load_u32_be(bytes, p + 8);
    entry.data_offset = base::load_u32_be(bytes, p + 12);
    entry.next_entry = base::load_u32_be(bytes, p + 16);
    entry.data_start = at + entry.data_offset;
    entry.data_end = entry.data_start + entry.data_size;
    if (entry.data_start < at || entry.data_end < entry.data_start) {
      return base::Err(E{E::IntegerOverflow{}});
    }
    if (entry.data_start < end || entry.data_end > bytes.size()) {
      return base::Err(E{E::StreamAssetOutsideFile{i}});
    }
    h.entries.push_back(entry);
    if (i + 1 < expected_entries) {
      if (entry.next_entry == 0) return base::Err(E{E::ZeroAssetStride{i}});
      at += entry.next_entry;
    }
  }
  return h;
}

}  // namespace tarvo2::formats::world_stream
