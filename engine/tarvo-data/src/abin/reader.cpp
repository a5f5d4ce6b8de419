#include "engine/tarvo-data/src/abin/reader.hpp"

#include <bit>

#include <fmt/format.h>

#include "engine/tarvo-data/src/fast_string.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo::data::abin {

using tarvo2::base::Err;
using tarvo2::base::load_u16_be;
using tarvo2::base::load_u32_be;

std::string AbinError::display() const {
  return fmt::format("ABIN at {:#x}: {}", offset, message);
}

AbinError abin_error_at(std::uint64_t offset, std::string message) {
  return AbinError{std::move(message), offset};
}

namespace {

// position = base + scale * index + extra, or none on overflow.
bool element_position(std::uint64_t base, std::uint64_t scale, std::uint64_t index,
                      std::uint64_t extra, std::uint64_t& position) {
  std::uint64_t scaled = 0;
  return !__builtin_mul_overflow(scale, index, &scaled) &&
         !__builtin_add_overflow(base, extra, &position) &&
         !__builtin_add_overflow(position, scaled, &position);
}

template <typename T, typename ReadOne>
AbinResult<std::vector<T>> read_list(std::uint64_t base, std::uint64_t scale, std::uint64_t extra,
                                     std::uint64_t first, std::uint64_t last, ReadOne read_one) {
  // No reservation from the count: each element must be read from the
  // record before it is kept, so the list never outgrows the file.
  std::vector<T> out;
  for (std::uint64_t i = first; i < last; ++i) {
    std::uint64_t position = 0;
    if (!element_position(base, scale, i, extra, position)) {
      return Err(abin_error_at(base, "read overflow"));
    }
    out.push_back(TARVO2_TRY(read_one(position)));
  }
  return out;
}

}  // namespace

AbinResult<std::span<const std::uint8_t>> read_bytes(const AbinReader& reader,
                                                     std::uint64_t position, std::uint64_t size) {
  // The record's end bounds the window; its start is checked here.
  const tarvo2::base::ByteReader window(
      reader.bytes().first(static_cast<std::size_t>(reader.end())));
  auto bytes = window.read_bytes_at(position, size);
  if (!bytes && bytes.error().overflows()) return Err(abin_error_at(position, "read overflow"));
  if (!bytes || position < reader.start()) {
    return Err(abin_error_at(position, fmt::format("read size {} exceeds record {:#x}..{:#x}", size,
                                                   reader.start(), reader.end())));
  }
  return *bytes;
}

AbinResult<std::uint32_t> read_u32(const AbinReader& reader, std::uint64_t position) {
  const auto bytes = TARVO2_TRY(read_bytes(reader, position, 4));
  return load_u32_be(bytes, 0);
}

AbinResult<std::uint16_t> read_u16(const AbinReader& reader, std::uint64_t position) {
  const auto bytes = TARVO2_TRY(read_bytes(reader, position, 2));
  return load_u16_be(bytes, 0);
}

AbinResult<std::uint8_t> read_u8(const AbinReader& reader, std::uint64_t position) {
  const auto bytes = TARVO2_TRY(read_bytes(reader, position, 1));
  return bytes[0];
}

AbinResult<float> read_f32(const AbinReader& reader, std::uint64_t position) {
  return std::bit_cast<float>(TARVO2_TRY(read_u32(reader, position)));
}

AbinResult<std::array<std::uint32_t, 4>> read_words4(const AbinReader& reader,
                                                     std::uint64_t position) {
  const auto bytes = TARVO2_TRY(read_bytes(reader, position, 16));
  return std::array<std::uint32_t, 4>{load_u32_be(bytes, 0), load_u32_be(bytes, 4),
                                      load_u32_be(bytes, 8), load_u32_be(bytes, 12)};
}

AbinResult<AbinReader> record_range(const AbinReader& reader, std::uint64_t start,
                                    std::uint64_t end) {
  if (end < start) return Err(abin_error_at(start, "reversed record range"));
  TARVO2_TRY(read_bytes(reader, start, end - start));
  return AbinReader(reader.bytes(), start, end);
}

AbinResult<AbinRange> resolve_relative(const AbinReader& reader, std::uint64_t base,
                                       std::uint32_t relative, std::uint64_t size) {
  std::uint64_t target = 0;
  if (__builtin_add_overflow(base, std::uint64_t{relative}, &target)) {
    return Err(abin_error_at(base, "relative offset overflow"));
  }
  TARVO2_TRY(read_bytes(reader, target, size));
  return AbinRange{target, target + size};
}

AbinResult<std::string> read_name(const AbinReader& reader, std::uint64_t position,
                                  std::uint64_t words) {
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(words, std::uint64_t{4}, &size)) {
    return Err(abin_error_at(position, "name size overflow"));
  }
  const auto bytes = TARVO2_TRY(read_bytes(reader, position, size));
  std::string name;
  for (std::size_t w = 0; w < bytes.size() / 4; ++w) {
    switch (decode_fast_string_word(load_u32_be(bytes, w * 4), name)) {
      case FastWordError::kNone:
        break;
      case FastWordError::kPadding:
        return Err(abin_error_at(position, "invalid FastString padding"));
      case FastWordError::kDigit:
        return Err(abin_error_at(position, "invalid FastString digit"));
    }
  }
  return name;
}

AbinResult<std::vector<std::uint32_t>> read_word_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last) {
  return read_list<std::uint32_t>(base, 4, 0, first, last,
                                  [&](std::uint64_t at) { return read_u32(reader, at); });
}

AbinResult<std::vector<std::string>> read_name30_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last) {
  return read_list<std::string>(base, 20, 0, first, last,
                                [&](std::uint64_t at) { return read_name(reader, at, 5); });
}

AbinResult<std::vector<std::string>> read_name36_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last) {
  return read_list<std::string>(base, 24, 0, first, last,
                                [&](std::uint64_t at) { return read_name(reader, at, 6); });
}

AbinResult<std::vector<std::string>> read_name36_table(const AbinReader& reader, std::uint64_t base,
                                                       std::uint64_t first, std::uint64_t last) {
  return read_list<std::string>(base, 24, 36, first, last,
                                [&](std::uint64_t at) { return read_name(reader, at, 6); });
}

AbinResult<std::vector<SelectionParameterEntry>> read_selection_parameters(const AbinReader& reader,
                                                                           std::uint64_t base,
                                                                           std::uint64_t first,
                                                                           std::uint64_t last) {
  return read_list<SelectionParameterEntry>(
      base, 40, 0, first, last, [&](std::uint64_t at) -> AbinResult<SelectionParameterEntry> {
        SelectionParameterEntry entry;
        entry.name = TARVO2_TRY(read_name(reader, at, 6));
        for (std::uint64_t k = 0; k < 4; ++k) {
          entry.words[k] = TARVO2_TRY(read_u32(reader, at + 24 + 4 * k));
        }
        return entry;
      });
}

AbinResult<std::vector<SelectionCandidateEntry>> read_selection_candidates(
    const AbinReader& reader, std::uint64_t base, std::uint64_t stride, std::uint64_t k,
    std::uint64_t first, std::uint64_t last) {
  return read_list<SelectionCandidateEntry>(
      base, stride, 0, first, last,
      [&](std::uint64_t start) -> AbinResult<SelectionCandidateEntry> {
        std::uint64_t end = 0;
        if (__builtin_add_overflow(start, stride, &end)) {
          return Err(abin_error_at(start, "reversed record range"));
        }
        const AbinReader candidate = TARVO2_TRY(record_range(reader, start, end));
        const std::uint32_t relative = TARVO2_TRY(read_u32(candidate, start + 28));
        std::uint64_t table = 0;
        if (__builtin_add_overflow(start, std::uint64_t{relative}, &table)) {
          return Err(abin_error_at(start, "relative offset overflow"));
        }
        SelectionCandidateEntry entry;
        entry.name = TARVO2_TRY(read_name(candidate, start + 4, 6));
        entry.words = TARVO2_TRY(read_word_list(candidate, table, 0, k));
        return entry;
      });
}

AbinResult<std::vector<std::uint32_t>> read_blend_matrix_row(const AbinReader& reader,
                                                             std::uint64_t base, std::uint64_t row,
                                                             std::uint64_t n) {
  std::uint64_t row_start = 0;
  std::uint64_t width = 0;
  std::uint64_t row_bytes = 0;
  if (__builtin_add_overflow(n, std::uint64_t{1}, &width) ||
      __builtin_mul_overflow(width, std::uint64_t{4}, &row_bytes) ||
      !element_position(base, row_bytes, row, 20, row_start)) {
    return Err(abin_error_at(base, "read overflow"));
  }
  return read_word_list(reader, row_start, 0, n);
}

AbinResult<std::vector<std::uint32_t>> read_blend_word_table(const AbinReader& reader,
                                                             std::uint64_t base, std::uint64_t n) {
  std::uint64_t start = 0;
  if (__builtin_add_overflow(base, std::uint64_t{4}, &start)) {
    return Err(abin_error_at(base, "read overflow"));
  }
  return read_word_list(reader, start, 0, n);
}

}  // namespace tarvo::data::abin
