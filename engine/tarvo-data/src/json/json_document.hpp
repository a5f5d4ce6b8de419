#pragma once

// Strict JSON documents for the engine's data files. The text is parsed once
// into a tree that keeps what a record reader needs to word its failures the
// way the data tools do: members in file order (duplicates included), the
// exact kind of every number, and where each value and key ended, so that
// "missing field `name` at line 3 column 5" points into the file.
//
// Records are then read from the tree with the helpers below: a record may be
// written as an object (members by name, in any order) or as an array (members
// by position), and the helpers give the failure texts for both forms.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::json {

enum class JsonKind : std::uint8_t {
  kNull,
  kBool,
  kUnsigned,  // a non-negative integer that fits in 64 bits
  kSigned,    // a negative integer that fits in 64 bits
  kFloat,     // a fraction, an exponent form or an integer too large for 64 bits
  kString,
  kArray,
  kObject,
};

struct JsonValue {
  JsonKind kind = JsonKind::kNull;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t signed_number = 0;
  double float_number = 0;
  std::string text;                   // a string's value; a float's source text
  std::vector<JsonValue> items;       // array elements, or object member values
  std::vector<std::string> keys;      // object member names, one per item
  std::vector<std::size_t> key_ends;  // offset just past each member name
  std::size_t end = 0;                // offset just past the value
};

class JsonDocument {
 public:
  // Parses UTF-8 JSON text; only white space may follow the top-level value.
  // Nesting deeper than 128 levels fails.
  static tarvo2::base::Result<JsonDocument, std::string> parse(std::string_view text);

  const JsonValue& root() const { return root_; }

  // "{message} at line {line} column {column}" for a byte offset.
  std::string error_at(std::string_view message, std::size_t offset) const;

 private:
  JsonValue root_;
  std::vector<std::size_t> line_starts_;
};

template <typename T>
using JsonResult = tarvo2::base::Result<T, std::string>;

// The data tools' names for a value that came where another was expected:
// "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_unexpected(const JsonValue& value);
// "invalid type: {unexpected}, expected {expected}" at the value's end.
std::string invalid_type(const JsonDocument& doc, const JsonValue& value,
                         std::string_view expected);

JsonResult<std::string> read_string(const JsonDocument& doc, const JsonValue& value);
JsonResult<std::uint32_t> read_u32(const JsonDocument& doc, const JsonValue& value);
JsonResult<std::uint64_t> read_u64(const JsonDocument& doc, const JsonValue& value);

// Reads an array element by element; the first failing element ends it.
template <typename T, typename ReadItem>
JsonResult<std::vector<T>> read_sequence(const JsonDocument& doc, const JsonValue& value,
                                         ReadItem read_item) {
  if (value.kind != JsonKind::kArray) {
    return tarvo2::base::Err(invalid_type(doc, value, "a sequence"));
  }
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const JsonValue& item : value.items) {
    JsonResult<T> read = read_item(doc, item);
    if (!read) return tarvo2::base::Err(std::move(read).error());
    out.push_back(std::move(read).value());
  }
  return out;
}

// An array of exactly `length` values: fewer fail with "invalid length {n},
// expected an array of length {length}", more as trailing characters.
JsonResult<void> check_fixed_array(const JsonDocument& doc, const JsonValue& value,
                                   std::size_t length);

enum class UnknownMembers : std::uint8_t {
  kSkip,    // parse and drop members the record does not list
  kReject,  // "unknown field `x`, expected one of `a`, `b`"
};

struct RecordMember {
  std::string_view name;
  bool required = true;  // an optional member keeps its default when absent
};

struct RecordShape {
  std::string_view name;  // "Collection": its expectation text is "struct Collection"
  std::span<const RecordMember> members;
  UnknownMembers unknown = UnknownMembers::kSkip;
};

// Called once for every member present, with its position in the shape.
using ReadMember = std::function<JsonResult<void>(std::size_t member, const JsonValue& value)>;

// Reads a record written as an object or as an array (members by position;
// a missing optional trailing member keeps its default, a missing required
// one fails with "invalid length {n}, expected struct {name} with {m}
// elements", an extra element fails as trailing characters).
JsonResult<void> read_record(const JsonDocument& doc, const JsonValue& value,
                             const RecordShape& shape, const ReadMember& read_member);

}  // namespace tarvo::data::json
