#pragma once

// Decoding of the game's localised texts. A text is stored as bytes: ASCII
// bytes stand for themselves, and bytes of 0x80 and above are looked up in
// the language's character table, either directly (one byte, one unit) or
// through a row of 128 codes selected by a second byte. A code the table
// does not know becomes an underscore, so callers can tell complete texts
// from damaged ones.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/localization/localization_table.hpp"

namespace tarvo2::formats::localization {

struct DecodedText {
  std::u16string units;
  // False when some code could not be mapped and became '_'.
  bool complete = true;
  // True when decoding stopped at the text's zero byte (not at the limit).
  bool terminated = false;
};

// Decodes `text` through `histogram` into at most `max_units` UTF-16 units.
// With `single_byte`, every byte is its own unit. Fails with
// `HistogramIndex` for a code past the table and `UnterminatedString` when
// the bytes end before the zero byte or the limit.
base::Result<DecodedText, LocalizerError> decode_localized_text(
    std::span<const std::uint16_t> histogram, std::span<const std::uint8_t> text,
    std::size_t max_units, bool single_byte);

}  // namespace tarvo2::formats::localization