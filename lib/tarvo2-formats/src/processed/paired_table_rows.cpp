#include "lib/tarvo2-formats/src/processed/paired_table_rows.hpp"

#include <algorithm>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::processed {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// base + stride * row + within, or nothing when it does not fit.
bool word_offset(std::uint64_t base, std::uint64_t stride, std::uint64_t row, std::uint64_t within,
                 std::uint64_t& out) {
  if (row > (kMax - within) / stride) return false;
  const std::uint64_t step = stride * row + within;
  if (base > kMax - step - 4) return false;
  out = base + step;
  return true;
}

}  // namespace

base::Result<std::vector<PairedTableRow>, ProcessedDataError> read_paired_table_rows(
    std::span<const std::uint8_t> buffer, std::uint64_t a_base, std::uint64_t b_base,
    std::uint64_t first, std::uint64_t end) {
  struct Word {
    bool table_b;
    std::uint64_t within;
  };
  static constexpr Word kWords[6] = {{false, 0}, {false, 4}, {true, 8},
                                     {true, 12}, {true, 16}, {true, 20}};
  std::vector<PairedTableRow> rows;
  if (end <= first) return rows;
  // Every row needs at least 8 bytes of the buffer; never reserve more rows
  // than it could hold.
  rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end - first, buffer.size() / 8 + 1)));
  for (std::uint64_t i = first; i < end; ++i) {
    PairedTableRow row{};
    for (std::size_t k = 0; k < 6; ++k) {
      std::uint64_t at = 0;
      const bool fits = kWords[k].table_b ? word_offset(b_base, 24, i, kWords[k].within, at)
                                          : word_offset(a_base, 8, i, kWords[k].within, at);
      if (!fits) return arena::variant_err<ProcessedDataError>(ProcessedDataError::IntegerOverflow{});
      if (at + 4 > buffer.size()) {
        return arena::variant_err<ProcessedDataError>(
            ProcessedDataError::Truncated{at, at + 4, buffer.size()});
      }
      row[k] = base::load_u32_be(buffer, static_cast<std::size_t>(at));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace tarvo2::formats::processed
