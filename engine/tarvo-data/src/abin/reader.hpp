#pragma once

// The bounded reader of the engine's .abin bank files. Every read names an
// absolute position and must lie inside the reader's permitted range (the
// whole file, or one record), numbers are big-endian, tables are reached by
// 32-bit offsets relative to a base, and names are packed base-38 words. A
// reader is a small value over bytes it does not own; narrowing it gives a
// new reader over the same bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::abin {

struct AbinError {
  std::string message;
  std::uint64_t offset = 0;  // absolute position where the failing read began

  // "ABIN at 0x1f0: invalid FastString digit"
  std::string display() const;
  bool operator==(const AbinError&) const = default;
};
using AbinReadError = AbinError;

AbinError abin_error_at(std::uint64_t offset, std::string message);

// A half-open absolute byte range.
struct AbinRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const AbinRange&) const = default;
};

class AbinReader {
 public:
  AbinReader() = default;
  // The whole file.
  explicit AbinReader(std::span<const std::uint8_t> bytes)
      : bytes_(bytes), start_(0), end_(bytes.size()) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return end_; }

 private:
  friend tarvo2::base::Result<AbinReader, AbinError> record_range(const AbinReader&, std::uint64_t,
                                                                  std::uint64_t);
  AbinReader(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t end)
      : bytes_(bytes), start_(start), end_(end) {}

  std::span<const std::uint8_t> bytes_;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
};

template <typename T>
using AbinResult = tarvo2::base::Result<T, AbinError>;

AbinResult<std::span<const std::uint8_t>> read_bytes(const AbinReader& reader,
                                                     std::uint64_t position, std::uint64_t size);
AbinResult<std::uint32_t> read_u32(const AbinReader& reader, std::uint64_t position);
AbinResult<std::uint16_t> read_u16(const AbinReader& reader, std::uint64_t position);
AbinResult<std::uint8_t> read_u8(const AbinReader& reader, std::uint64_t position);
AbinResult<float> read_f32(const AbinReader& reader, std::uint64_t position);
AbinResult<std::array<std::uint32_t, 4>> read_words4(const AbinReader& reader,
                                                     std::uint64_t position);

// A reader over the same bytes with the range [start, end), which must lie
// inside the current one.
AbinResult<AbinReader> record_range(const AbinReader& reader, std::uint64_t start,
                                    std::uint64_t end);
// [base + relative, base + relative + size), checked against the reader.
AbinResult<AbinRange> resolve_relative(const AbinReader& reader, std::uint64_t base,
                                       std::uint32_t relative, std::uint64_t size);
// The packed name of `words` words at `position` (upper-case text).
AbinResult<std::string> read_name(const AbinReader& reader, std::uint64_t position,
                                  std::uint64_t words);

// List readers: element i for i in [first, last), in index order.
AbinResult<std::vector<std::uint32_t>> read_word_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last);
AbinResult<std::vector<std::string>> read_name30_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last);
AbinResult<std::vector<std::string>> read_name36_list(const AbinReader& reader, std::uint64_t base,
                                                      std::uint64_t first, std::uint64_t last);
// Names at base + 36 + 24 i.
AbinResult<std::vector<std::string>> read_name36_table(const AbinReader& reader, std::uint64_t base,
                                                       std::uint64_t first, std::uint64_t last);

struct SelectionParameterEntry {
  std::string name;
  std::array<std::uint32_t, 4> words{};
};
AbinResult<std::vector<SelectionParameterEntry>> read_selection_parameters(const AbinReader& reader,
                                                                           std::uint64_t base,
                                                                           std::uint64_t first,
                                                                           std::uint64_t last);

struct SelectionCandidateEntry {
  std::string name;
  std::vector<std::uint32_t> words;
};
// Candidate i spans [base + stride i, + stride); each is read through a
// reader narrowed to it, its name at +4 and its k words through the relative
// offset at +28.
AbinResult<std::vector<SelectionCandidateEntry>> read_selection_candidates(
    const AbinReader& reader, std::uint64_t base, std::uint64_t stride, std::uint64_t k,
    std::uint64_t first, std::uint64_t last);

// The first n words of row `row` of the (n + 1) x (n + 1) matrix at
// base + 20.
AbinResult<std::vector<std::uint32_t>> read_blend_matrix_row(const AbinReader& reader,
                                                             std::uint64_t base, std::uint64_t row,
                                                             std::uint64_t n);
// Words at base + 4 + 4 i for i below n.
AbinResult<std::vector<std::uint32_t>> read_blend_word_table(const AbinReader& reader,
                                                             std::uint64_t base, std::uint64_t n);

}  // namespace tarvo::data::abin
