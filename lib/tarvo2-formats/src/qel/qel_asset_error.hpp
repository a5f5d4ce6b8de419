#pragma once

// QelAssetError: the failure of reading a UI movie (its data, constant and
// geometry files). Its display text is "invalid QEL asset: " followed by the
// debug form of the variant, which the movie host puts into its own reports.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::qel {

struct QelAssetError {
  // The name of the magic that was expected ("QEL", "CONST", "GEO").
  struct Magic {
    std::string_view value;
    bool operator==(const Magic&) const = default;
  };
  // A read of `size` bytes at `offset` runs past the end of the file.
  struct Bounds {
    std::uint64_t offset;
    std::uint64_t size;
    bool operator==(const Bounds&) const = default;
  };
  struct Overflow {
    bool operator==(const Overflow&) const = default;
  };
  // A pointer that must lead somewhere is 0.
  struct NullTable {
    bool operator==(const NullTable&) const = default;
  };
  struct UnterminatedString {
    std::uint64_t offset;
    bool operator==(const UnterminatedString&) const = default;
  };
  struct InvalidUtf8 {
    std::uint64_t offset;
    bool operator==(const InvalidUtf8&) const = default;
  };
  // A value that breaks a rule of the format; `field` names the rule.
  struct Invalid {
    std::uint64_t offset;
    std::string_view field;
    std::uint64_t value;
    bool operator==(const Invalid&) const = default;
  };
  // A type word this reader does not accept; `kind` names what was read.
  struct Unsupported {
    std::uint64_t offset;
    std::string_view kind;
    std::uint64_t value;
    bool operator==(const Unsupported&) const = default;
  };

  using Variant = std::variant<Magic, Bounds, Overflow, NullTable, UnterminatedString, InvalidUtf8,
                               Invalid, Unsupported>;
  Variant value;

  // "Bounds { offset: 96, size: 4 }", "Magic(\"QEL\")", "Overflow".
  std::string debug_form() const;
  // "invalid QEL asset: " followed by the debug form.
  std::string message() const;
  bool operator==(const QelAssetError&) const = default;
};

// A failure of one kind: `return qel_err(QelAssetError::NullTable{});`
template <class Kind>
base::ErrValue<QelAssetError> qel_err(Kind kind) {
  return base::Err(QelAssetError{QelAssetError::Variant{std::move(kind)}});
}

}  // namespace tarvo2::formats::qel
