#pragma once

// Processed Orvanth world objects that describe placed world content:
// dynamic-object instance data, trigger instance data and record tables,
// spline data and location descriptors. Each decoder takes the big-endian
// bytes of one arena object and returns an owned record or the first
// failure; optional object references (0 = absent) and the names they hold
// are decoded, other references stay as read for the arena to resolve.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::orvanth {

// The failures of these decoders are those of the processed record tables.
using OrvanthObjectError = processed::ProcessedDataError;
template <typename T>
using OrvanthResult = base::Result<T, OrvanthObjectError>;
using Bytes = std::span<const std::uint8_t>;

// "invalid Tarvo 2 Orvanth object: UnterminatedString { offset: 12 }"
std::string orvanth_error_message(const OrvanthObjectError& error);

using Transform = std::array<std::uint32_t, 16>;
using Words8 = std::array<std::uint32_t, 8>;
using Vector4Words = std::array<std::uint32_t, 4>;

struct OptionalReference {
  bool present = false;
  std::uint32_t value = 0;
  bool operator==(const OptionalReference&) const = default;
};
OptionalReference optional_reference(std::uint32_t word);

OrvanthResult<std::string> read_nul_string_at(Bytes bytes, std::uint64_t string_offset,
                                              std::uint64_t field_offset);
OrvanthResult<Transform> read_orvanth_transform(Bytes bytes, std::uint64_t offset);
OrvanthResult<Words8> read_orvanth_words8(Bytes bytes, std::uint64_t offset);
OrvanthResult<Vector4Words> read_orvanth_vector4(Bytes bytes, std::uint64_t offset);

struct DmoInstanceRecord {
  Transform transform{};
  Words8 words{};
  std::array<std::uint64_t, 4> values{};
  std::array<OptionalReference, 3> links{};
  std::array<std::string, 4> names;
};

struct DmoInstanceData {
  std::uint32_t word_0 = 0;
  std::uint32_t word_8 = 0;
  std::uint32_t table_offset = 0;
  std::uint32_t end_word = 0;
  std::vector<DmoInstanceRecord> instances;
};

using WordPair = std::array<std::uint32_t, 2>;

struct TriggerInstanceData {
  std::uint32_t word_0 = 0;
  std::array<std::vector<WordPair>, 4> lists;
};

struct TriggerRecordTable {
  Bytes records;  // count x 240 bytes, borrowed from the object
  std::uint32_t table_offset = 0;
};

struct TriggerRecordView {
  Bytes bytes;
  std::uint64_t value_176 = 0;
  std::uint64_t value_184 = 0;
  std::uint32_t offset = 0;
};

struct SplineRecord {
  std::uint64_t value_0 = 0;
  std::uint64_t value_8 = 0;
  std::uint32_t reference = 0;
  OptionalReference link_20;
  OptionalReference link_24;
};

struct SegmentRecord {
  Transform transform{};
  std::array<std::uint32_t, 14> words{};
  std::array<OptionalReference, 3> links{};
};

struct SplineData {
  std::uint32_t splines_offset = 0;
  std::uint32_t segments_offset = 0;
  std::vector<SplineRecord> splines;
  std::vector<SegmentRecord> segments;
};

struct SublocationRecord {
  Transform transform{};
  Words8 words{};
  std::optional<std::string> name_96;
  std::optional<std::string> name_100;
};

struct LocationRecord {
  Transform transform{};
  Words8 words{};
  std::uint32_t span_count = 0;
  std::uint32_t span_offset = 0;
  std::optional<std::string> name_104;
  std::optional<std::string> name_108;
  std::uint64_t value_112 = 0;
};

struct LocationDescriptor {
  std::uint32_t word_8 = 0;
  std::uint32_t location_table_offset = 0;
  std::uint32_t sublocation_table_offset = 0;
  std::uint32_t end_word = 0;
  std::vector<LocationRecord> locations;
  std::vector<SublocationRecord> sublocations;
};

OrvanthResult<DmoInstanceData> parse_dmo_instance_data(Bytes bytes);
OrvanthResult<TriggerInstanceData> parse_trigger_instance_data(Bytes bytes);
OrvanthResult<TriggerRecordTable> parse_trigger_record_table(Bytes bytes);
OrvanthResult<SplineData> parse_dmo_spline_data(Bytes bytes);
OrvanthResult<LocationDescriptor> parse_location_descriptor(Bytes bytes);

std::optional<std::uint32_t> dmo_instance_record_offset(const DmoInstanceData& data,
                                                        std::uint64_t index);
std::uint64_t trigger_record_count(const TriggerRecordTable& table);
std::optional<TriggerRecordView> trigger_record_at(const TriggerRecordTable& table,
                                                   std::uint64_t index);
std::optional<std::uint32_t> location_record_offset(const LocationDescriptor& descriptor,
                                                    std::uint64_t index);
std::optional<std::span<const SublocationRecord>> location_sublocations(
    const LocationDescriptor& descriptor, const LocationRecord& location);

// Shared by the other Orvanth readers: a table of `count` records of `size`
// bytes at `offset` must lie inside the object.
OrvanthResult<void> check_table(Bytes bytes, std::uint64_t offset, std::uint64_t count,
                                std::uint64_t size);
OrvanthResult<void> check_header(Bytes bytes, std::size_t size);
OrvanthResult<std::uint32_t> read_u32(Bytes bytes, std::uint64_t offset);
OrvanthResult<std::uint64_t> read_u64(Bytes bytes, std::uint64_t offset);

}  // namespace tarvo2::formats::orvanth
