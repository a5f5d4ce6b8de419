#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"
#include "lib/tarvo2-formats/src/xml/text_values.hpp"

namespace tarvo2::formats::processed {

std::string debug_form(const ProcessedDataError::Truncated& e) {
  return fmt::format("Truncated {{ offset: {}, required: {}, actual: {} }}", e.offset, e.required,
                     e.actual);
}

std::string debug_form(const ProcessedDataError::MissingOffset& e) {
  return fmt::format("MissingOffset {{ field_offset: {} }}", e.field_offset);
}

std::string ProcessedDataError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Truncated& e) { return formats::processed::debug_form(e); },
          [](const IntegerOverflow&) { return std::string("IntegerOverflow"); },
          [](const MissingOffset& e) { return formats::processed::debug_form(e); },
          [](const UnterminatedString& e) {
            return fmt::format("UnterminatedString({})", e.offset);
          },
          [](const InvalidUtf8& e) { return fmt::format("InvalidUtf8({})", e.offset); },
          [](const TextBudgetExceeded& e) {
            return fmt::format("TextBudgetExceeded {{ offset: {} }}", e.offset);
          },
      },
      value);
}

namespace {

bool is_utf8(std::span<const std::uint8_t> bytes) {
  return base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

base::Result<std::string, ProcessedDataError> read_nul_string_at(
    std::span<const std::uint8_t> buffer, std::uint64_t text_offset, std::uint64_t field_offset) {
  if (text_offset > buffer.size()) {
    return arena::variant_err<ProcessedDataError>(
        ProcessedDataError::Truncated{field_offset, text_offset, buffer.size()});
  }
  const auto tail = buffer.subspan(text_offset);
  const auto zero = std::find(tail.begin(), tail.end(), std::uint8_t{0});
  if (zero == tail.end())
    return arena::variant_err<ProcessedDataError>(ProcessedDataError::UnterminatedString{text_offset});
  const auto text = tail.first(static_cast<std::size_t>(zero - tail.begin()));
  if (!is_utf8(text))
    return arena::variant_err<ProcessedDataError>(ProcessedDataError::InvalidUtf8{text_offset});
  return std::string(text.begin(), text.end());
}

base::Result<std::array<std::uint32_t, 16>, ProcessedDataError> read_be_words16_at(
    std::span<const std::uint8_t> buffer, std::uint64_t offset) {
  std::array<std::uint32_t, 16> words{};
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (offset > std::numeric_limits<std::uint64_t>::max() - 4 * k - 4) {
      return arena::variant_err<ProcessedDataError>(ProcessedDataError::IntegerOverflow{});
    }
    const std::uint64_t at = offset + 4 * k;
    if (at + 4 > buffer.size()) {
      return arena::variant_err<ProcessedDataError>(
          ProcessedDataError::Truncated{at, at + 4, buffer.size()});
    }
    words[k] = base::load_u32_be(buffer, at);
  }
  return words;
}

base::Result<std::array<float, 16>, ProcessedDataError> read_be_transform_at(
    std::span<const std::uint8_t> buffer, std::uint64_t offset) {
  const auto words = TARVO2_TRY(read_be_words16_at(buffer, offset));
  std::array<float, 16> out{};
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::bit_cast<float>(words[k]);
  return out;
}

std::optional<std::string> read_text_at(std::span<const std::uint8_t> buffer, std::uint64_t end,
                                        std::uint64_t offset) {
  end = std::min<std::uint64_t>(end, buffer.size());
  if (offset >= end) return std::nullopt;
  const auto window = buffer.subspan(offset, end - offset);
  const auto zero = std::find(window.begin(), window.end(), std::uint8_t{0});
  if (zero == window.end()) return std::nullopt;
  const auto text = window.first(static_cast<std::size_t>(zero - window.begin()));
  if (!is_utf8(text)) return std::nullopt;
  return std::string(text.begin(), text.end());
}

base::Result<std::uint32_t, ProcessedDataError> read_second_word(
    std::span<const std::uint8_t> buffer) {
  if (buffer.size() < 8)
    return arena::variant_err<ProcessedDataError>(ProcessedDataError::Truncated{4, 8, buffer.size()});
  return base::load_u32_be(buffer, 4);
}

}  // namespace tarvo2::formats::processed