#include "lib/tarvo2-formats/src/orvanth/orvanth_grab.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::orvanth {

namespace {

using E = OrvanthObjectError;

// A table that is present must say where it is.
OrvanthResult<void> check_located_table(Bytes bytes, std::uint64_t field, std::uint64_t size) {
  const std::uint32_t count = base::load_u32_be(bytes, static_cast<std::size_t>(field - 16));
  const std::uint32_t offset = base::load_u32_be(bytes, static_cast<std::size_t>(field));
  if (count != 0 && offset == 0) return base::Err(E{E::MissingOffset{field}});
  return check_table(bytes, offset, count, size);
}

}  // namespace

OrvanthResult<std::vector<Vector4Words>> read_vector_list(Bytes bytes, std::uint64_t position,
                                                          std::uint8_t count) {
  const std::uint32_t offset = TARVO2_TRY(read_u32(bytes, position));
  if (offset == 0 && count != 0) return base::Err(E{E::MissingOffset{position}});
  TARVO2_TRY(check_table(bytes, offset, count, 16));
  std::vector<Vector4Words> vectors;
  vectors.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    vectors.push_back(TARVO2_TRY(read_orvanth_vector4(bytes, offset + 16 * i)));
  }
  return vectors;
}

OrvanthResult<GrabData> parse_grab_data(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 32));
  TARVO2_TRY(check_located_table(bytes, 16, 80));
  for (const std::uint64_t field : {20u, 24u, 28u}) {
    TARVO2_TRY(check_located_table(bytes, field, 16));
  }
  GrabData data;
  const std::uint32_t count = base::load_u32_be(bytes, 0);
  data.record_table_offset = base::load_u32_be(bytes, 16);
  data.records.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = data.record_table_offset + 80 * i;
    GrabRecord r;
    r.words = TARVO2_TRY(read_orvanth_words8(bytes, at));
    r.value_32 = TARVO2_TRY(read_u64(bytes, at + 32));
    r.value_40 = TARVO2_TRY(read_u64(bytes, at + 40));
    r.list_a = TARVO2_TRY(read_vector_list(bytes, at + 48, bytes[at + 68]));
    r.list_b = TARVO2_TRY(read_vector_list(bytes, at + 52, bytes[at + 69]));
    r.list_c = TARVO2_TRY(read_vector_list(bytes, at + 56, bytes[at + 70]));
    r.word_60 = TARVO2_TRY(read_u32(bytes, at + 60));
    r.word_64 = TARVO2_TRY(read_u32(bytes, at + 64));
    data.records.push_back(std::move(r));
  }
  return data;
}

const GrabRecord* grab_record_by_address(const GrabData& data, std::uint32_t offset) {
  if (offset < data.record_table_offset) return nullptr;
  const std::uint32_t past = offset - data.record_table_offset;
  if (past % 80 != 0 || past / 80 >= data.records.size()) return nullptr;
  return &data.records[past / 80];
}

}  // namespace tarvo2::formats::orvanth
