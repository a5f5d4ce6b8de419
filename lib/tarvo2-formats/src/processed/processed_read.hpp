#pragma once

// Small checked reads shared by the readers of processed game data: texts
// located through offsets, big-endian transforms and word blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::processed {

// The zero-terminated UTF-8 text at `text_offset`, copied. `field_offset` is
// where the offset itself was stored; it is reported when the text offset
// lies past the end.
base::Result<std::string, ProcessedDataError> read_nul_string_at(
    std::span<const std::uint8_t> buffer, std::uint64_t text_offset, std::uint64_t field_offset);

// Sixteen big-endian words from `offset`, in host order.
base::Result<std::array<std::uint32_t, 16>, ProcessedDataError> read_be_words16_at(
    std::span<const std::uint8_t> buffer, std::uint64_t offset);

// A 4 by 4 matrix of big-endian floats from `offset`, row by row.
base::Result<std::array<float, 16>, ProcessedDataError> read_be_transform_at(
    std::span<const std::uint8_t> buffer, std::uint64_t offset);

// The UTF-8 text from `offset` up to the first zero byte before `end`; none
// when there is no such zero byte or the text is not UTF-8 (callers report
// their own unterminated-text error with the offset).
std::optional<std::string> read_text_at(std::span<const std::uint8_t> buffer, std::uint64_t end,
                                        std::uint64_t offset);

// Texts copied out of one buffer may take at most 16 bytes (with their
// terminators) per byte of the buffer, plus 64 KiB, so that many records
// sharing one long text cannot make a small buffer expand without bound.
class TextBudget {
 public:
  explicit TextBudget(std::size_t buffer_size) : left_(16 * std::uint64_t{buffer_size} + 65536) {}
  // Takes a text of `size` bytes; false when the budget does not cover it.
  bool take(std::uint64_t size) {
    if (size + 1 > left_) return false;
    left_ -= size + 1;
    return true;
  }

 private:
  std::uint64_t left_;
};

// The big-endian word at offset 4 of a buffer of at least 8 bytes.
base::Result<std::uint32_t, ProcessedDataError> read_second_word(
    std::span<const std::uint8_t> buffer);

}  // namespace tarvo2::formats::processed