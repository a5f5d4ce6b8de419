#include "lib/tarvo2-formats/src/localization/localization_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/xml/text_values.hpp"

namespace tarvo2::formats::localization {

using base::Err;
using base::load_u32_le;
using base::Result;

namespace {

using Kind = LocalizerError::Kind;

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint64_t kMinStringTableBody = 28;
constexpr std::size_t kCategoryOffset = 20;
constexpr std::size_t kCategorySize = 16;

LocalizerError error_of(Kind kind, std::uint64_t value = 0) { return LocalizerError{kind, value}; }

// The body of a tagged file (the bytes after tag and size), checked to lie
// within the file.
Result<std::span<const std::uint8_t>, LocalizerError> tagged_body(
    std::span<const std::uint8_t> file, std::uint32_t tag) {
  if (file.size() < 4) return Err(error_of(Kind::kBounds));
  std::uint32_t found = load_u32_le(file, 0);
  if (found != tag) return Err(error_of(Kind::kChunkId, found));
  if (file.size() < kHeaderSize) return Err(error_of(Kind::kBounds));
  std::uint64_t body_size = load_u32_le(file, 4);
  if (body_size > file.size() - kHeaderSize) return Err(error_of(Kind::kBounds));
  return file.subspan(kHeaderSize, static_cast<std::size_t>(body_size));
}

}  // namespace

std::string LocalizerError::message() const {
  std::string variant;
  switch (kind) {
    case Kind::kBounds: variant = "Bounds"; break;
    case Kind::kChunkId: variant = fmt::format("ChunkId({})", value); break;
    case Kind::kCategoryName: variant = "CategoryName"; break;
    case Kind::kRecordOrder: variant = "RecordOrder"; break;
    case Kind::kUnterminatedString: variant = "UnterminatedString"; break;
    case Kind::kHistogramIndex: variant = fmt::format("HistogramIndex({})", value); break;
  }
  return "invalid Localizer data: " + variant;
}

Result<LocalizationTable, LocalizerError> parse_localization_table(
    std::span<const std::uint8_t> file) {
  std::span<const std::uint8_t> body = TARVO2_TRY(tagged_body(file, kStringTableTag));
  if (body.size() < kMinStringTableBody) return Err(error_of(Kind::kBounds));
  const std::uint64_t count = load_u32_le(file, 8);
  const std::uint64_t entry_offset = load_u32_le(file, 12);
  const std::uint64_t text_offset = load_u32_le(file, 16);

  auto category_bytes = file.subspan(kCategoryOffset, kCategorySize);
  auto zero = std::find(category_bytes.begin(), category_bytes.end(), std::uint8_t{0});
  std::string_view category(reinterpret_cast<const char*>(category_bytes.data()),
                            static_cast<std::size_t>(zero - category_bytes.begin()));
  if (!base::is_valid_utf8(category)) return Err(error_of(Kind::kCategoryName));

  // All three are below 2^32, so these sums cannot wrap.
  if (body.size() < count * 8 + entry_offset || body.size() < text_offset) {
    return Err(error_of(Kind::kBounds));
  }
  std::span<const std::uint8_t> texts = body.subspan(static_cast<std::size_t>(text_offset));

  // Where the zero byte at or after each text position is, found in one pass
  // from the end: entries may point anywhere into one long text, and scanning
  // per entry would make hostile files quadratic.
  std::vector<std::uint32_t> next_zero;
  if (count > 0) {
    next_zero.resize(texts.size());
    std::uint32_t at = static_cast<std::uint32_t>(texts.size());  // "none"
    for (std::size_t i = texts.size(); i-- > 0;) {
      if (texts[i] == 0) at = static_cast<std::uint32_t>(i);
      next_zero[i] = at;
    }
  }

  LocalizationTable table;
  table.category = category;
  table.entries.reserve(static_cast<std::size_t>(count));
  std::size_t record = static_cast<std::size_t>(entry_offset);
  for (std::uint64_t i = 0; i < count; ++i, record += 8) {
    std::uint32_t id = load_u32_le(body, record);
    std::uint64_t offset = load_u32_le(body, record + 4);
    if (!table.entries.empty() && table.entries.back().id >= id) {
      return Err(error_of(Kind::kRecordOrder));
    }
    if (offset > texts.size()) return Err(error_of(Kind::kBounds));
    if (offset == texts.size() || next_zero[static_cast<std::size_t>(offset)] == texts.size()) {
      return Err(error_of(Kind::kUnterminatedString));
    }
    std::size_t start = static_cast<std::size_t>(offset);
    std::size_t end = next_zero[start] + std::size_t{1};
    table.entries.push_back(LocalizedEntry{id, texts.subspan(start, end - start)});
  }
  return table;
}

Result<std::vector<std::uint16_t>, LocalizerError> read_localization_block(
    std::span<const std::uint8_t> file) {
  std::span<const std::uint8_t> body = TARVO2_TRY(tagged_body(file, kCharacterTableTag));
  if (body.size() < 4) return Err(error_of(Kind::kBounds));
  const std::uint64_t count = load_u32_le(body, 0);
  if (count * 2 + 4 > body.size()) return Err(error_of(Kind::kBounds));
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = base::load_u16_le(body, 4 + 2 * i);
  return codes;
}

std::optional<std::span<const std::uint8_t>> find_localized_entry(const LocalizationTable& table,
                                                                  std::uint32_t id) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), id,
                             [](const LocalizedEntry& e, std::uint32_t key) { return e.id < key; });
  if (it == table.entries.end() || it->id != id) return std::nullopt;
  return it->bytes;
}

}  // namespace tarvo2::formats::localization