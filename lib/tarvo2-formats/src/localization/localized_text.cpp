#include "lib/tarvo2-formats/src/localization/localized_text.hpp"

namespace tarvo2::formats::localization {

namespace {

using Kind = LocalizerError::Kind;

constexpr char16_t kUnknownUnit = u'_';

}  // namespace

base::Result<DecodedText, LocalizerError> decode_localized_text(
    std::span<const std::uint16_t> histogram, std::span<const std::uint8_t> text,
    std::size_t max_units, bool single_byte) {
  DecodedText out;
  if (max_units == 0) return out;
  std::size_t j = 0;
  while (j < text.size()) {
    const std::uint8_t lead = text[j];
    if (single_byte || lead < 0x80) {
      if (lead == 0) {
        out.terminated = true;
        return out;
      }
      out.units.push_back(lead);
      j += 1;
    } else {
      if (lead >= histogram.size()) return base::Err(LocalizerError{Kind::kHistogramIndex, lead});
      const std::uint16_t entry = histogram[lead];
      if (entry > 127) {
        out.units.push_back(static_cast<char16_t>(entry));
        j += 1;
      } else if (entry == 0) {
        out.units.push_back(lead);
        j += 1;
      } else {
        if (j + 1 >= text.size()) return base::Err(LocalizerError{Kind::kUnterminatedString, 0});
        const std::uint8_t trail = text[j + 1];
        if (trail < 0x80) {
          out.units.push_back(kUnknownUnit);
          out.complete = false;
        } else {
          const std::size_t index = std::size_t{entry} * 128 + trail - 128;
          if (index >= histogram.size()) {
            return base::Err(LocalizerError{Kind::kHistogramIndex, index});
          }
          if (histogram[index] == 0) {
            out.units.push_back(kUnknownUnit);
            out.complete = false;
          } else {
            out.units.push_back(static_cast<char16_t>(histogram[index]));
          }
        }
        j += 2;
      }
    }
    if (out.units.size() == max_units) return out;
  }
  return base::Err(LocalizerError{Kind::kUnterminatedString, 0});
}

}  // namespace tarvo2::formats::localization