#pragma once

// Grab data of the world's grabbable objects: 80-byte grab records, each with
// three lists of four-word vectors (the grab curve and related point sets).
// Other processed data names a grab record by its byte offset in the grab
// data, which grab_record_by_address maps back.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"

namespace tarvo2::formats::orvanth {

struct GrabRecord {
  Words8 words{};
  std::uint64_t value_32 = 0;
  std::uint64_t value_40 = 0;
  std::vector<Vector4Words> list_a;  // the grab curve's points
  std::vector<Vector4Words> list_b;
  std::vector<Vector4Words> list_c;
  std::uint32_t word_60 = 0;
  std::uint32_t word_64 = 0;
};

struct GrabData {
  std::vector<GrabRecord> records;
  std::uint32_t record_table_offset = 0;
};

OrvanthResult<GrabData> parse_grab_data(Bytes bytes);
const GrabRecord* grab_record_by_address(const GrabData& data, std::uint32_t offset);
OrvanthResult<std::vector<Vector4Words>> read_vector_list(Bytes bytes, std::uint64_t position,
                                                          std::uint8_t count);

}  // namespace tarvo2::formats::orvanth
