#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

namespace tarvo2::formats::orvanth {

namespace {

using E = OrvanthObjectError;

template <std::size_t N>
OrvanthResult<std::array<std::uint32_t, N>> read_words(Bytes bytes, std::uint64_t offset) {
  std::array<std::uint32_t, N> out{};
  for (std::size_t k = 0; k < N; ++k) out[k] = TARVO2_TRY(read_u32(bytes, offset + 4 * k));
  return out;
}

template <typename T, typename Decode>
OrvanthResult<std::vector<T>> read_records(std::uint64_t offset, std::uint32_t count,
                                           std::uint64_t size, Decode decode) {
  std::vector<T> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(TARVO2_TRY(decode(offset + size * i)));
  return out;
}

OrvanthResult<std::optional<std::string>> optional_string(Bytes bytes, std::uint64_t field) {
  const std::uint32_t at = TARVO2_TRY(read_u32(bytes, field));
  if (at == 0) return std::optional<std::string>();
  return std::optional<std::string>(TARVO2_TRY(read_nul_string_at(bytes, at, field)));
}

OrvanthResult<void> check_end_word(Bytes bytes, std::uint32_t end) {
  if (end > bytes.size()) return base::Err(E{E::Truncated{end, end, bytes.size()}});
  return base::Ok{};
}

}  // namespace

std::string orvanth_error_message(const OrvanthObjectError& error) {
  std::string form;
  if (const auto* e = std::get_if<E::Truncated>(&error.value)) {
    form = fmt::format("Truncated {{ offset: {}, required: {}, actual: {} }}", e->offset,
                       e->required, e->actual);
  } else if (const auto* m = std::get_if<E::MissingOffset>(&error.value)) {
    form = fmt::format("MissingOffset {{ field_offset: {} }}", m->field_offset);
  } else if (const auto* u = std::get_if<E::UnterminatedString>(&error.value)) {
    form = fmt::format("UnterminatedString {{ offset: {} }}", u->offset);
  } else if (const auto* i = std::get_if<E::InvalidUtf8>(&error.value)) {
    form = fmt::format("InvalidUtf8 {{ offset: {} }}", i->offset);
  } else {
    form = error.debug_form();
  }
  return "invalid Tarvo 2 Orvanth object: " + form;
}

OptionalReference optional_reference(std::uint32_t word) {
  return {word != 0, word};
}

OrvanthResult<std::uint32_t> read_u32(Bytes bytes, std::uint64_t offset) {
  const std::uint64_t end = offset + 4;
  if (end < offset) return base::Err(E{E::IntegerOverflow{}});
  if (end > bytes.size()) return base::Err(E{E::Truncated{offset, end, bytes.size()}});
  return base::load_u32_be(bytes, static_cast<std::size_t>(offset));
}

OrvanthResult<std::uint64_t> read_u64(Bytes bytes, std::uint64_t offset) {
  const std::uint64_t end = offset + 8;
  if (end < offset) return base::Err(E{E::IntegerOverflow{}});
  if (end > bytes.size()) return base::Err(E{E::Truncated{offset, end, bytes.size()}});
  return base::load_u64_be(bytes, static_cast<std::size_t>(offset));
}

OrvanthResult<std::string> read_nul_string_at(Bytes bytes, std::uint64_t string_offset,
                                              std::uint64_t field_offset) {
  return processed::read_nul_string_at(bytes, string_offset, field_offset);
}

OrvanthResult<Transform> read_orvanth_transform(Bytes bytes, std::uint64_t offset) {
  return read_words<16>(bytes, offset);
}
OrvanthResult<Words8> read_orvanth_words8(Bytes bytes, std::uint64_t offset) {
  return read_words<8>(bytes, offset);
}
OrvanthResult<Vector4Words> read_orvanth_vector4(Bytes bytes, std::uint64_t offset) {
  return read_words<4>(bytes, offset);
}

OrvanthResult<void> check_header(Bytes bytes, std::size_t size) {
  if (bytes.size() < size) return base::Err(E{E::Truncated{0, size, bytes.size()}});
  return base::Ok{};
}

OrvanthResult<void> check_table(Bytes bytes, std::uint64_t offset, std::uint64_t count,
                                std::uint64_t size) {
  const std::uint64_t end = offset + count * size;  // 32-bit count and offset: no overflow
  if (end > bytes.size()) return base::Err(E{E::Truncated{offset, end, bytes.size()}});
  return base::Ok{};
}

OrvanthResult<DmoInstanceData> parse_dmo_instance_data(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 20));
  DmoInstanceData data;
  data.word_0 = base::load_u32_be(bytes, 0);
  const std::uint32_t count = base::load_u32_be(bytes, 4);
  data.word_8 = base::load_u32_be(bytes, 8);
  data.table_offset = base::load_u32_be(bytes, 12);
  data.end_word = base::load_u32_be(bytes, 16);
  TARVO2_TRY(check_table(bytes, data.table_offset, count, 160));
  TARVO2_TRY(check_end_word(bytes, data.end_word));
  const auto decode_instance = [&](std::uint64_t at) -> OrvanthResult<DmoInstanceRecord> {
    DmoInstanceRecord r;
    r.transform = TARVO2_TRY(read_orvanth_transform(bytes, at));
    r.words = TARVO2_TRY(read_orvanth_words8(bytes, at + 64));
    for (std::size_t k = 0; k < 4; ++k) r.values[k] = TARVO2_TRY(read_u64(bytes, at + 96 + 8 * k));
    for (std::size_t k = 0; k < 3; ++k) {
      r.links[k] = optional_reference(TARVO2_TRY(read_u32(bytes, at + 128 + 4 * k)));
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint64_t field = at + 140 + 4 * k;
      const std::uint32_t name_at = TARVO2_TRY(read_u32(bytes, field));
      r.names[k] = TARVO2_TRY(read_nul_string_at(bytes, name_at, field));
    }
    return r;
  };
  data.instances =
      TARVO2_TRY(read_records<DmoInstanceRecord>(data.table_offset, count, 160, decode_instance));
  return data;
}

OrvanthResult<TriggerInstanceData> parse_trigger_instance_data(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 36));
  TriggerInstanceData data;
  data.word_0 = base::load_u32_be(bytes, 0);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint32_t count = base::load_u32_be(bytes, 4 + 4 * k);
    const std::uint32_t offset = base::load_u32_be(bytes, 20 + 4 * k);
    TARVO2_TRY(check_table(bytes, offset, count, 8));
    data.lists[k].reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(offset + 8 * i);
      data.lists[k].push_back({base::load_u32_be(bytes, at), base::load_u32_be(bytes, at + 4)});
    }
  }
  return data;
}

OrvanthResult<TriggerRecordTable> parse_trigger_record_table(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 20));
  const std::uint32_t count = base::load_u32_be(bytes, 4);
  const std::uint32_t offset = base::load_u32_be(bytes, 12);
  TARVO2_TRY(check_table(bytes, offset, count, 240));
  return TriggerRecordTable{bytes.subspan(offset, std::size_t{240} * count), offset};
}

std::uint64_t trigger_record_count(const TriggerRecordTable& table) {
  return table.records.size() / 240;
}

std::optional<TriggerRecordView> trigger_record_at(const TriggerRecordTable& table,
                                                   std::uint64_t index) {
  if (index >= 17895698 || (index + 1) * 240 > table.records.size()) return std::nullopt;
  const std::uint64_t offset = table.table_offset + 240 * index;
  if (offset > 0xFFFFFFFFu) return std::nullopt;
  const auto record = table.records.subspan(static_cast<std::size_t>(240 * index), 240);
  return TriggerRecordView{record, base::load_u64_be(record, 176), base::load_u64_be(record, 184),
                           static_cast<std::uint32_t>(offset)};
}

OrvanthResult<SplineData> parse_dmo_spline_data(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 16));
  SplineData data;
  const std::uint32_t spline_count = base::load_u32_be(bytes, 0);
  const std::uint32_t segment_count = base::load_u32_be(bytes, 4);
  data.splines_offset = base::load_u32_be(bytes, 8);
  data.segments_offset = base::load_u32_be(bytes, 12);
  TARVO2_TRY(check_table(bytes, data.splines_offset, spline_count, 32));
  TARVO2_TRY(check_table(bytes, data.segments_offset, segment_count, 144));
  const auto decode_spline = [&](std::uint64_t at) -> OrvanthResult<SplineRecord> {
    SplineRecord r;
    r.value_0 = TARVO2_TRY(read_u64(bytes, at));
    r.value_8 = TARVO2_TRY(read_u64(bytes, at + 8));
    r.reference = TARVO2_TRY(read_u32(bytes, at + 16));
    r.link_20 = optional_reference(TARVO2_TRY(read_u32(bytes, at + 20)));
    r.link_24 = optional_reference(TARVO2_TRY(read_u32(bytes, at + 24)));
    return r;
  };
  data.splines =
      TARVO2_TRY(read_records<SplineRecord>(data.splines_offset, spline_count, 32, decode_spline));
  const auto decode_segment = [&](std::uint64_t at) -> OrvanthResult<SegmentRecord> {
    SegmentRecord r;
    r.transform = TARVO2_TRY(read_orvanth_transform(bytes, at));
    r.words = TARVO2_TRY(read_words<14>(bytes, at + 64));
    for (std::size_t k = 0; k < 3; ++k) {
      r.links[k] = optional_reference(TARVO2_TRY(read_u32(bytes, at + 120 + 4 * k)));
    }
    return r;
  };
  data.segments = TARVO2_TRY(
      read_records<SegmentRecord>(data.segments_offset, segment_count, 144, decode_segment));
  return data;
}

OrvanthResult<LocationDescriptor> parse_location_descriptor(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 24));
  LocationDescriptor d;
  const std::uint32_t locations = base::load_u32_be(bytes, 0);
  const std::uint32_t sublocations = base::load_u32_be(bytes, 4);
  d.word_8 = base::load_u32_be(bytes, 8);
  d.location_table_offset = base::load_u32_be(bytes, 12);
  d.sublocation_table_offset = base::load_u32_be(bytes, 16);
  d.end_word = base::load_u32_be(bytes, 20);
  TARVO2_TRY(check_end_word(bytes, d.end_word));
  TARVO2_TRY(check_table(bytes, d.location_table_offset, locations, 128));
  TARVO2_TRY(check_table(bytes, d.sublocation_table_offset, sublocations, 112));
  const auto decode_location = [&](std::uint64_t at) -> OrvanthResult<LocationRecord> {
    LocationRecord r;
    r.span_count = TARVO2_TRY(read_u32(bytes, at + 96));
    r.span_offset = TARVO2_TRY(read_u32(bytes, at + 100));
    if (r.span_count != 0 && r.span_offset == 0) {
      return base::Err(E{E::MissingOffset{at + 100}});
    }
    TARVO2_TRY(check_table(bytes, r.span_offset, r.span_count, 112));
    r.transform = TARVO2_TRY(read_orvanth_transform(bytes, at));
    r.words = TARVO2_TRY(read_orvanth_words8(bytes, at + 64));
    r.name_104 = TARVO2_TRY(optional_string(bytes, at + 104));
    r.name_108 = TARVO2_TRY(optional_string(bytes, at + 108));
    r.value_112 = TARVO2_TRY(read_u64(bytes, at + 112));
    return r;
  };
  d.locations = TARVO2_TRY(
      read_records<LocationRecord>(d.location_table_offset, locations, 128, decode_location));
  const auto decode_sublocation = [&](std::uint64_t at) -> OrvanthResult<SublocationRecord> {
    SublocationRecord r;
    r.transform = TARVO2_TRY(read_orvanth_transform(bytes, at));
    r.words = TARVO2_TRY(read_orvanth_words8(bytes, at + 64));
    r.name_96 = TARVO2_TRY(optional_string(bytes, at + 96));
    r.name_100 = TARVO2_TRY(optional_string(bytes, at + 100));
    return r;
  };
  d.sublocations = TARVO2_TRY(read_records<SublocationRecord>(
      d.sublocation_table_offset, sublocations, 112, decode_sublocation));
  return d;
}

std::optional<std::uint32_t> dmo_instance_record_offset(const DmoInstanceData& data,
                                                        std::uint64_t index) {
  if (index > 26843545) return std::nullopt;
  const std::uint64_t offset = data.table_offset + 160 * index;
  if (offset > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(offset);
}

std::optional<std::uint32_t> location_record_offset(const LocationDescriptor& descriptor,
                                                    std::uint64_t index) {
  if (index >= (std::uint64_t{1} << 25)) return std::nullopt;
  const std::uint64_t offset = descriptor.location_table_offset + 128 * index;
  if (offset > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(offset);
}

std::optional<std::span<const SublocationRecord>> location_sublocations(
    const LocationDescriptor& descriptor, const LocationRecord& location) {
  if (location.span_count == 0) return std::span<const SublocationRecord>();
  const std::uint32_t base = descriptor.sublocation_table_offset;
  if (location.span_offset == 0 || location.span_offset < base ||
      (location.span_offset - base) % 112 != 0) {
    return std::nullopt;
  }
  const std::uint64_t first = (location.span_offset - base) / 112;
  if (first + location.span_count > descriptor.sublocations.size()) return std::nullopt;
  return std::span<const SublocationRecord>(descriptor.sublocations)
      .subspan(static_cast<std::size_t>(first), location.span_count);
}

}  // namespace tarvo2::formats::orvanth
