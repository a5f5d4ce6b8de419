#pragma once

// Bounded readers of the fields of UI movie files: big-endian words, texts
// reached through an offset word, and the six-word groups of placements and
// geometry. Every read is tested against the bytes first and every offset sum
// against overflow; texts are borrowed from the file's bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qel/qel_asset_error.hpp"

namespace tarvo2::formats::qel {

using QelBytes = std::span<const std::uint8_t>;

// a + b, or Overflow when the sum does not fit.
base::Result<std::uint64_t, QelAssetError> qel_add(std::uint64_t a, std::uint64_t b);

// Ok when `size` bytes at `offset` lie inside the data; Overflow when the end
// does not fit, else Bounds { offset, size }.
base::Result<void, QelAssetError> check_qel_range(QelBytes data, std::uint64_t offset,
                                                  std::uint64_t size);

// The big-endian word at `offset` (Overflow or Bounds { offset, 4 }).
base::Result<std::uint32_t, QelAssetError> read_qel_word(QelBytes data, std::uint64_t offset);

// The text whose offset is the word at `field_offset`; a word of 0 is the
// empty text.
base::Result<std::string_view, QelAssetError> read_qel_string_field(QelBytes data,
                                                                    std::uint64_t field_offset);

// The zero-terminated UTF-8 text at `text_offset`; an offset of 0 is the
// empty text. Past the end: Bounds { offset, 1 }; no zero byte before the
// end: UnterminatedString; bad bytes: InvalidUtf8.
base::Result<std::string_view, QelAssetError> read_qel_string_at(QelBytes data,
                                                                 std::uint64_t text_offset);

// Six consecutive big-endian words; the first word that does not fit gives
// the failure with its own offset.
base::Result<std::array<std::uint32_t, 6>, QelAssetError> read_qel_words6(QelBytes data,
                                                                          std::uint64_t offset);

}  // namespace tarvo2::formats::qel
