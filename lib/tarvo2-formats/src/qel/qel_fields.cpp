#include "lib/tarvo2-formats/src/qel/qel_fields.hpp"

#include <cstring>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::qel {

using base::Result;

Result<std::uint64_t, QelAssetError> qel_add(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return qel_err(QelAssetError::Overflow{});
  return a + b;
}

Result<void, QelAssetError> check_qel_range(QelBytes data, std::uint64_t offset,
                                            std::uint64_t size) {
  const std::uint64_t end = TARVO2_TRY(qel_add(offset, size));
  if (end > data.size()) return qel_err(QelAssetError::Bounds{offset, size});
  return base::Ok();
}

Result<std::uint32_t, QelAssetError> read_qel_word(QelBytes data, std::uint64_t offset) {
  TARVO2_TRY(check_qel_range(data, offset, 4));
  return base::load_u32_be(data, static_cast<std::size_t>(offset));
}

Result<std::string_view, QelAssetError> read_qel_string_field(QelBytes data,
                                                              std::uint64_t field_offset) {
  const std::uint32_t text_offset = TARVO2_TRY(read_qel_word(data, field_offset));
  return read_qel_string_at(data, text_offset);
}

Result<std::string_view, QelAssetError> read_qel_string_at(QelBytes data,
                                                           std::uint64_t text_offset) {
  if (text_offset == 0) return std::string_view();
  if (text_offset > data.size()) return qel_err(QelAssetError::Bounds{text_offset, 1});
  const auto start = static_cast<std::size_t>(text_offset);
  const void* zero = std::memchr(data.data() + start, 0, data.size() - start);
  if (zero == nullptr) return qel_err(QelAssetError::UnterminatedString{text_offset});
  const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) -
                                                      (data.data() + start));
  const std::string_view text(reinterpret_cast<const char*>(data.data() + start), length);
  if (!base::is_valid_utf8(text)) return qel_err(QelAssetError::InvalidUtf8{text_offset});
  return text;
}

Result<std::array<std::uint32_t, 6>, QelAssetError> read_qel_words6(QelBytes data,
                                                                    std::uint64_t offset) {
  std::array<std::uint32_t, 6> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint64_t at = TARVO2_TRY(qel_add(offset, 4 * i));
    words[i] = TARVO2_TRY(read_qel_word(data, at));
  }
  return words;
}

}  // namespace tarvo2::formats::qel
