#include "lib/tarvo2-formats/src/processed/record_tables.hpp"

#include <bit>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"
#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

namespace tarvo2::formats::processed {

namespace {

using base::load_u32_be;
using base::load_u64_be;

constexpr std::size_t kTableHeaderSize = 20;
constexpr std::size_t kNamedEntrySize = 24;
constexpr std::size_t kEmbeddedRecordSize = 128;
constexpr std::size_t kTriggerRecordSize = 240;

base::Result<void, ProcessedDataError> require_header(std::span<const std::uint8_t> buffer,
                                                      std::size_t size) {
  if (buffer.size() < size)
    return arena::variant_err<ProcessedDataError>(ProcessedDataError::Truncated{0, size, buffer.size()});
  return base::Ok{};
}

// An array of `count` records of `record_size` bytes at `offset` must lie in
// the buffer; computed in 64 bits, so 32-bit header values cannot overflow.
base::Result<void, ProcessedDataError> require_array(std::span<const std::uint8_t> buffer,
                                                     std::uint64_t offset, std::uint64_t count,
                                                     std::uint64_t record_size) {
  const std::uint64_t end = offset + count * record_size;
  if (end > buffer.size()) {
    return arena::variant_err<ProcessedDataError>(
        ProcessedDataError::Truncated{offset, end, buffer.size()});
  }
  return base::Ok{};
}

base::Result<void, ProcessedDataError> require_total_size(std::span<const std::uint8_t> buffer,
                                                          std::uint64_t total_size) {
  if (total_size > buffer.size()) {
    return arena::variant_err<ProcessedDataError>(
        ProcessedDataError::Truncated{total_size, total_size, buffer.size()});
  }
  return base::Ok{};
}

// Copies the names of one table within a text budget.
class NameReader {
 public:
  explicit NameReader(std::span<const std::uint8_t> buffer) : buffer_(buffer), budget_(buffer.size()) {}

  base::Result<std::string, ProcessedDataError> read(std::uint64_t text_offset,
                                                     std::uint64_t field_offset) {
    std::string text = TARVO2_TRY(read_nul_string_at(buffer_, text_offset, field_offset));
    if (!budget_.take(text.size())) {
      return arena::variant_err<ProcessedDataError>(ProcessedDataError::TextBudgetExceeded{text_offset});
    }
    return text;
  }

 private:
  std::span<const std::uint8_t> buffer_;
  TextBudget budget_;
};

RecordTableHeader read_table_header(std::span<const std::uint8_t> buffer) {
  return {load_u32_be(buffer, 0), load_u32_be(buffer, 4), load_u32_be(buffer, 8),
          load_u32_be(buffer, 12), load_u32_be(buffer, 16)};
}

// Header checks shared by the embedded object and trigger tables: the record
// array first, then the total size.
base::Result<RecordTableHeader, ProcessedDataError> read_sized_table_header(
    std::span<const std::uint8_t> buffer, std::size_t record_size) {
  TARVO2_TRY(require_header(buffer, kTableHeaderSize));
  const RecordTableHeader header = read_table_header(buffer);
  TARVO2_TRY(require_array(buffer, header.record_array_offset, header.count, record_size));
  TARVO2_TRY(require_total_size(buffer, header.total_size));
  return header;
}

template <std::size_t N>
std::array<std::uint32_t, N> load_words(std::span<const std::uint8_t> buffer, std::size_t at) {
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) words[i] = load_u32_be(buffer, at + 4 * i);
  return words;
}

std::optional<std::uint64_t> index_for_address(std::uint32_t base, std::uint64_t count,
                                               std::uint32_t address, std::uint32_t stride) {
  if (address < base) return std::nullopt;
  const std::uint32_t delta = address - base;
  if (delta % stride != 0) return std::nullopt;
  const std::uint64_t index = delta / stride;
  if (index >= count) return std::nullopt;
  return index;
}

std::optional<std::uint32_t> address_for_index(std::uint32_t base, std::uint64_t index,
                                               std::uint64_t stride, std::uint64_t max_index) {
  if (index > max_index) return std::nullopt;
  const std::uint64_t address = base + stride * index;
  if (address > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

}  // namespace

base::Result<NamedEntryTable, ProcessedDataError> parse_named_entry_table(
    std::span<const std::uint8_t> buffer) {
  TARVO2_TRY(require_header(buffer, kTableHeaderSize));
  const std::uint32_t count = load_u32_be(buffer, 0);
  const std::uint32_t entries_at = load_u32_be(buffer, 4);
  const std::uint32_t total_size = load_u32_be(buffer, 8);
  const std::uint32_t pair_count = load_u32_be(buffer, 12);
  const std::uint32_t pairs_at = load_u32_be(buffer, 16);
  TARVO2_TRY(require_total_size(buffer, total_size));
  TARVO2_TRY(require_array(buffer, entries_at, count, kNamedEntrySize));

  NamedEntryTable table;
  table.total_size = total_size;
  table.entries.reserve(count);
  NameReader names(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = entries_at + kNamedEntrySize * std::size_t{i};
    NamedEntry entry;
    entry.name = TARVO2_TRY(names.read(load_u32_be(buffer, at), at));
    entry.id = load_u64_be(buffer, at + 8);
    entry.value = load_words<2>(buffer, at + 16);
    table.entries.push_back(std::move(entry));
  }
  TARVO2_TRY(require_array(buffer, pairs_at, pair_count, 8));
  table.pairs.reserve(pair_count);
  for (std::uint32_t j = 0; j < pair_count; ++j) {
    table.pairs.push_back(load_words<2>(buffer, pairs_at + 8 * std::size_t{j}));
  }
  return table;
}

base::Result<InstanceRecordTable, ProcessedDataError> parse_dmo_instance_record_table(
    std::span<const std::uint8_t> buffer) {
  TARVO2_TRY(require_header(buffer, kTableHeaderSize));
  const std::uint32_t count = load_u32_be(buffer, 4);
  const std::uint32_t records_at = load_u32_be(buffer, 12);
  TARVO2_TRY(require_array(buffer, records_at, count, kInstanceRecordSize));
  return InstanceRecordTable{buffer.subspan(records_at, kInstanceRecordSize * std::size_t{count}),
                             load_u32_be(buffer, 0), records_at};
}

std::size_t instance_record_count(const InstanceRecordTable& table) {
  return table.records.size() / kInstanceRecordSize;
}

std::optional<InstanceRecordView> instance_record_at(const InstanceRecordTable& table,
                                                     std::uint64_t index) {
  // 160 times the index must fit 32 bits.
  if (index >= 26843546) return std::nullopt;
  const std::uint64_t start = kInstanceRecordSize * index;
  if (start + kInstanceRecordSize > table.records.size()) return std::nullopt;
  const std::uint64_t position = table.record_array_offset + start;
  if (position > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  InstanceRecordView view;
  view.bytes = table.records.subspan(start, kInstanceRecordSize);
  view.ids = {load_u64_be(view.bytes, 96), load_u64_be(view.bytes, 104)};
  view.position = static_cast<std::uint32_t>(position);
  return view;
}

base::Result<EmbeddedObjectTable, ProcessedDataError> parse_dmo_embedded_data(
    std::span<const std::uint8_t> buffer) {
  EmbeddedObjectTable table;
  table.header = TARVO2_TRY(read_sized_table_header(buffer, kEmbeddedRecordSize));
  table.records.reserve(table.header.count);
  NameReader names(buffer);
  for (std::uint32_t i = 0; i < table.header.count; ++i) {
    const std::size_t at = table.header.record_array_offset + kEmbeddedRecordSize * std::size_t{i};
    EmbeddedObjectRecord record;
    record.transform = TARVO2_TRY(read_be_transform_at(buffer, at));
    record.link_words = load_words<8>(buffer, at + 64);
    record.link_ids = {load_u64_be(buffer, at + 96), load_u64_be(buffer, at + 104)};
    record.id = load_u64_be(buffer, at + 112);
    record.value = load_u32_be(buffer, at + 120);
    record.name_offset = load_u32_be(buffer, at + 124);
    record.name = TARVO2_TRY(names.read(record.name_offset, at + 124));
    table.records.push_back(std::move(record));
  }
  return table;
}

base::Result<TriggerTable, ProcessedDataError> parse_trigger_table(
    std::span<const std::uint8_t> buffer) {
  TriggerTable table;
  table.header = TARVO2_TRY(read_sized_table_header(buffer, kTriggerRecordSize));
  table.records.reserve(table.header.count);
  NameReader names(buffer);
  for (std::uint32_t i = 0; i < table.header.count; ++i) {
    const std::size_t at = table.header.record_array_offset + kTriggerRecordSize * std::size_t{i};
    TriggerRecord record;
    record.transform = TARVO2_TRY(read_be_transform_at(buffer, at));
    for (std::size_t g = 0; g < record.groups.size(); ++g) {
      const std::size_t group = at + 64 + 16 * g;
      record.groups[g] = {load_words<2>(buffer, group), load_u64_be(buffer, group + 8)};
    }
    record.words_160 = load_words<2>(buffer, at + 160);
    record.value_168 = load_u64_be(buffer, at + 168);
    record.value_176 = load_u64_be(buffer, at + 176);
    record.words_184 = load_words<4>(buffer, at + 184);
    record.values_200 = {load_u64_be(buffer, at + 200), load_u64_be(buffer, at + 208)};
    record.word_216 = load_u32_be(buffer, at + 216);
    record.flag_word = load_u32_be(buffer, at + 220);
    record.name_offset = load_u32_be(buffer, at + 224);
    if (record.name_offset != 0) {
      record.name = TARVO2_TRY(names.read(record.name_offset, at + 224));
    }
    table.records.push_back(std::move(record));
  }
  return table;
}

base::Result<PairList, ProcessedDataError> parse_pair_list(std::span<const std::uint8_t> buffer) {
  TARVO2_TRY(require_header(buffer, 12));
  PairList list;
  if (const std::uint32_t value = load_u32_be(buffer, 0); value != 0) list.value = value;
  const std::uint32_t count = load_u32_be(buffer, 4);
  if (count == 0xFFFFFFFF) return list;
  const std::uint32_t pairs_at = load_u32_be(buffer, 8);
  TARVO2_TRY(require_array(buffer, pairs_at, count, 8));
  std::vector<WordPair> pairs;
  pairs.reserve(count);
  for (std::uint32_t j = 0; j < count; ++j) {
    pairs.push_back(load_words<2>(buffer, pairs_at + 8 * std::size_t{j}));
  }
  list.pairs = std::move(pairs);
  return list;
}

std::optional<std::uint64_t> record_index_for_address(std::uint32_t base, std::uint64_t count,
                                                      std::uint32_t address) {
  return index_for_address(base, count, address, 32);
}

std::optional<std::uint64_t> record_index_for_address_144(std::uint32_t base, std::uint64_t count,
                                                          std::uint32_t address) {
  return index_for_address(base, count, address, 144);
}

std::optional<std::uint32_t> record_address(std::uint32_t base, std::uint64_t index) {
  return address_for_index(base, index, 32, (std::uint64_t{1} << 27) - 1);
}

std::optional<std::uint32_t> trigger_record_address(std::uint32_t base, std::uint64_t index) {
  return address_for_index(base, index, kTriggerRecordSize, 17895697);
}

std::optional<float> named_record_value(std::span<const std::uint8_t> record) {
  if (record.size() < 64) return std::nullopt;
  return std::bit_cast<float>(load_u32_be(record, 52));
}

float find_named_record_value(std::span<const std::uint8_t> records, std::uint32_t name_hash) {
  for (std::size_t at = 0; records.size() - at >= 64; at += 64) {
    const auto record = records.subspan(at, 64);
    if (load_u32_be(record, 48) == name_hash) return *named_record_value(record);
  }
  return -1.0f;
}

}  // namespace tarvo2::formats::processed