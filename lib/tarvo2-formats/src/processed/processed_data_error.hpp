#pragma once

// ProcessedDataError: the failure of reading the big-endian record tables of
// processed game data. Callers show it behind their own prefix, for example
// "processed DMO data is invalid: " followed by the debug form.

#include <cstdint>
#include <string>
#include <variant>

namespace tarvo2::formats::processed {

struct ProcessedDataError {
  struct Truncated {
    std::uint64_t offset;    // where the read started
    std::uint64_t required;  // the end it needed
    std::uint64_t actual;    // the buffer's length
    bool operator==(const Truncated&) const = default;
  };
  struct IntegerOverflow {
    bool operator==(const IntegerOverflow&) const = default;
  };
  struct MissingOffset {
    std::uint64_t field_offset;
    bool operator==(const MissingOffset&) const = default;
  };
  struct UnterminatedString {
    std::uint64_t offset;
    bool operator==(const UnterminatedString&) const = default;
  };
  struct InvalidUtf8 {
    std::uint64_t offset;
    bool operator==(const InvalidUtf8&) const = default;
  };
  // The records of one table name more text than a generous multiple of the
  // table's own size (names shared by many records); the read stops at the
  // text at `offset` instead of letting a small table demand unbounded memory.
  struct TextBudgetExceeded {
    std::uint64_t offset;
    bool operator==(const TextBudgetExceeded&) const = default;
  };

  using Variant = std::variant<Truncated, IntegerOverflow, MissingOffset, UnterminatedString,
                               InvalidUtf8, TextBudgetExceeded>;
  Variant value;

  // "Truncated { offset: 0, required: 20, actual: 4 }", "InvalidUtf8(12)"
  std::string debug_form() const;
  bool operator==(const ProcessedDataError&) const = default;
};

// Debug forms of the kinds that other processed-data errors share.
std::string debug_form(const ProcessedDataError::Truncated& e);
std::string debug_form(const ProcessedDataError::MissingOffset& e);

}  // namespace tarvo2::formats::processed