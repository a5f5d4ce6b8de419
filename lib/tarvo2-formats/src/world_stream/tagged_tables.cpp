#include "lib/tarvo2-formats/src/world_stream/tagged_tables.hpp"

#include <algorithm>
#include <string_view>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::world_stream {

namespace {

using E = StreamTableError;
using Bytes = std::span<const std::uint8_t>;

// The tag, then the header fields up to `header_size`, then the table of
// `entry_size`-byte entries from `table_start`; gives the entry count.
base::Result<std::uint32_t, StreamTableError> check_section(Bytes bytes,
                                                            std::array<std::uint8_t, 4> tag,
                                                            std::size_t header_size,
                                                            std::size_t table_start,
                                                            std::size_t entry_size) {
  if (bytes.size() < 4) return base::Err(E{E::Truncated{}});
  std::array<std::uint8_t, 4> found{};
  std::copy_n(bytes.begin(), 4, found.begin());
  if (found != tag) return base::Err(E{E::WrongMagic{tag, found}});
  if (bytes.size() < header_size) return base::Err(E{E::Truncated{}});
  const std::uint32_t count = base::load_u32_be(bytes, 16);
  const std::uint64_t required = table_start + std::uint64_t{entry_size} * count;
  if (bytes.size() < required) return base::Err(E{E::TableOutsideFile{required, bytes.size()}});
  return count;
}

}  // namespace

base::Result<AtocSection, StreamTableError> parse_atoc_section(Bytes bytes) {
  const std::uint32_t count = TARVO2_TRY(check_section(bytes, {'A', 'T', 'O', 'C'}, 24, 24, 64));
  AtocSection s;
  s.word_4 = base::load_u32_be(bytes, 4);
  s.value_8 = base::load_u64_be(bytes, 8);
  s.word_20 = base::load_u32_be(bytes, 20);
  s.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto e = bytes.subspan(24 + 64 * i, 64);
    AtocEntry entry;
    entry.asset_id = base::load_u64_be(e, 0);
    entry.asset_type = base::load_u32_be(e, 8);
    entry.word_12 = base::load_u32_be(e, 12);
    for (std::size_t k = 0; k < 10; ++k) {
      entry.asset_resource_descriptors[k] = base::load_u32_be(e, 16 + 4 * k);
    }
    entry.word_56 = base::load_u32_be(e, 56);
    entry.word_60 = base::load_u32_be(e, 60);
    s.entries.push_back(entry);
  }
  return s;
}

base::Result<CmapSection, StreamTableError> parse_cmap_section(Bytes bytes) {
  const std::uint32_t count = TARVO2_TRY(check_section(bytes, {'C', 'M', 'A', 'P'}, 28, 32, 104));
  CmapSection s;
  s.word_4 = base::load_u32_be(bytes, 4);
  s.value_8 = base::load_u64_be(bytes, 8);
  s.word_20 = base::load_u32_be(bytes, 20);
  s.word_24 = base::load_u32_be(bytes, 24);
  s.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto e = bytes.subspan(32 + 104 * i, 104);
    CmapEntry entry;
    entry.first_key = base::load_u64_be(e, 0);
    entry.second_key = base::load_u64_be(e, 8);
    for (std::size_t k = 0; k < 3; ++k) entry.words[k] = base::load_u32_be(e, 16 + 4 * k);
    const auto name_bytes = e.subspan(28, 64);
    const auto zero = std::find(name_bytes.begin(), name_bytes.end(), std::uint8_t{0});
    const std::string_view name(reinterpret_cast<const char*>(name_bytes.data()),
                                static_cast<std::size_t>(zero - name_bytes.begin()));
    if (!base::is_valid_utf8(name)) return base::Err(E{E::InvalidFilename{i}});
    entry.name = std::string(name);
    entry.word_92 = base::load_u32_be(e, 92);
    entry.word_96 = base::load_u32_be(e, 96);
    s.entries.push_back(std::move(entry));
  }
  return s;
}

}  // namespace tarvo2::formats::world_stream
