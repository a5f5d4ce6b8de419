#pragma once

// Rows of two parallel tables read together: table A of 8-byte rows and
// table B of 24-byte rows whose first 8 bytes are not used. Row i is the two
// words of A's row i followed by the last four words of B's row i.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::processed {

using PairedTableRow = std::array<std::uint32_t, 6>;

// Rows `first` up to (not including) `end`, big-endian words in host order.
// The first word that ends past the buffer stops the walk with `Truncated`
// (its start, its end, the buffer's length); an offset that does not fit in
// 64 bits gives `IntegerOverflow`.
base::Result<std::vector<PairedTableRow>, ProcessedDataError> read_paired_table_rows(
    std::span<const std::uint8_t> buffer, std::uint64_t a_base, std::uint64_t b_base,
    std::uint64_t first, std::uint64_t end);

}  // namespace tarvo2::formats::processed
