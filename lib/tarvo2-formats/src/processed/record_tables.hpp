#pragma once

// Processed record tables: the big-endian tables of dynamic objects,
// triggers, locations and their descriptors that sit inside arena objects.
// Each is a small header followed by fixed-size records whose names are
// zero-terminated texts elsewhere in the same buffer. Offsets are from the
// start of the table's buffer. Console addresses that the data uses for
// cross-references map back to records through a section's base address and
// record stride.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::processed {

using WordPair = std::array<std::uint32_t, 2>;

struct NamedEntry {
  std::string name;
  std::uint64_t id = 0;
  WordPair value{};
  bool operator==(const NamedEntry&) const = default;
};

struct NamedEntryTable {
  std::vector<NamedEntry> entries;
  std::vector<WordPair> pairs;
  std::uint32_t total_size = 0;
};

base::Result<NamedEntryTable, ProcessedDataError> parse_named_entry_table(
    std::span<const std::uint8_t> buffer);

inline constexpr std::size_t kInstanceRecordSize = 160;

// DMO instance records, borrowed from the table's buffer.
struct InstanceRecordTable {
  std::span<const std::uint8_t> records;
  std::uint32_t table_value = 0;
  std::uint32_t record_array_offset = 0;
};

struct InstanceRecordView {
  std::span<const std::uint8_t> bytes;  // the 160 record bytes
  std::array<std::uint64_t, 2> ids{};   // record bytes 96 to 111
  std::uint32_t position = 0;           // record offset in the table's buffer
};

base::Result<InstanceRecordTable, ProcessedDataError> parse_dmo_instance_record_table(
    std::span<const std::uint8_t> buffer);
std::size_t instance_record_count(const InstanceRecordTable& table);
std::optional<InstanceRecordView> instance_record_at(const InstanceRecordTable& table,
                                                     std::uint64_t index);
inline std::uint32_t instance_record_position(const InstanceRecordView& view) {
  return view.position;
}

// The 20-byte header of the embedded object and trigger tables.
struct RecordTableHeader {
  std::uint32_t value = 0;
  std::uint32_t count = 0;
  std::uint32_t word_8 = 0;  // carried with the record array offset as a pair
  std::uint32_t record_array_offset = 0;
  std::uint32_t total_size = 0;
  bool operator==(const RecordTableHeader&) const = default;
};

struct EmbeddedObjectRecord {
  std::string name;
  std::array<float, 16> transform{};
  std::array<std::uint32_t, 8> link_words{};
  std::array<std::uint64_t, 2> link_ids{};
  std::uint64_t id = 0;
  std::uint32_t value = 0;
  std::uint32_t name_offset = 0;
};

struct EmbeddedObjectTable {
  RecordTableHeader header;
  std::vector<EmbeddedObjectRecord> records;
};

base::Result<EmbeddedObjectTable, ProcessedDataError> parse_dmo_embedded_data(
    std::span<const std::uint8_t> buffer);

struct TriggerReferenceGroup {
  WordPair words{};
  std::uint64_t value = 0;
  bool operator==(const TriggerReferenceGroup&) const = default;
};

struct TriggerRecord {
  std::array<float, 16> transform{};
  std::array<TriggerReferenceGroup, 6> groups{};
  WordPair words_160{};
  std::uint64_t value_168 = 0;
  std::uint64_t value_176 = 0;
  std::array<std::uint32_t, 4> words_184{};
  std::array<std::uint64_t, 2> values_200{};
  std::uint32_t word_216 = 0;
  std::uint32_t flag_word = 0;  // non-zero: set
  std::uint32_t name_offset = 0;
  std::optional<std::string> name;  // none when the name offset is zero

  bool flag() const { return flag_word != 0; }
};

struct TriggerTable {
  RecordTableHeader header;
  std::vector<TriggerRecord> records;
};

base::Result<TriggerTable, ProcessedDataError> parse_trigger_table(
    std::span<const std::uint8_t> buffer);

// A 12-byte header (value, count, array offset) and its pairs. A zero value
// is absent; a count of 0xFFFFFFFF means there is no list at all.
struct PairList {
  std::optional<std::uint32_t> value;
  std::optional<std::vector<WordPair>> pairs;
};

base::Result<PairList, ProcessedDataError> parse_pair_list(std::span<const std::uint8_t> buffer);

// Records that the console data addresses: a base address and the records in
// address order. The stride is the caller's choice of lookup.
template <typename T>
struct AddressedRecords {
  std::uint32_t base_address = 0;
  std::span<const T> records;
};

// Index of the record that starts at `address` in a section of `count`
// records of 32 (or 144) bytes from `base`; none for addresses before the
// base, inside a record, or past the last one.
std::optional<std::uint64_t> record_index_for_address(std::uint32_t base, std::uint64_t count,
                                                      std::uint32_t address);
std::optional<std::uint64_t> record_index_for_address_144(std::uint32_t base, std::uint64_t count,
                                                          std::uint32_t address);

template <typename T>
const T* arena_record_by_address(const AddressedRecords<T>& section, std::uint32_t address) {
  const auto index =
      record_index_for_address(section.base_address, section.records.size(), address);
  return index ? &section.records[*index] : nullptr;
}

template <typename T>
const T* record_for_address_144(const AddressedRecords<T>& section, std::uint32_t address) {
  const auto index =
      record_index_for_address_144(section.base_address, section.records.size(), address);
  return index ? &section.records[*index] : nullptr;
}

// Console address of record `index` (stride 32; 240 for triggers); none when
// it would not fit 32 bits.
std::optional<std::uint32_t> record_address(std::uint32_t base, std::uint64_t index);
std::optional<std::uint32_t> trigger_record_address(std::uint32_t base, std::uint64_t index);

// The float at byte 52 of a 64-byte named record; none for a shorter record.
std::optional<float> named_record_value(std::span<const std::uint8_t> record);
// Scans 64-byte records for the name hash at byte 48 and returns the first
// match's value, or -1.0 when no record carries the hash.
float find_named_record_value(std::span<const std::uint8_t> records, std::uint32_t name_hash);

}  // namespace tarvo2::formats::processed