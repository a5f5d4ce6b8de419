#include "engine/tarvo-data/src/json/json_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tarvo::data::json {

using tarvo2::base::Err;

namespace {

constexpr std::size_t kMaxDepth = 128;

// Walks the text for the parser and records how far it has read, so that
// every event can be placed in the file.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* base, std::size_t* consumed)
      : at_(at), base_(base), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  bool null() { return scalar(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue value;
    value.kind = JsonKind::kBool;
    value.boolean = v;
    return scalar(std::move(value));
  }
  bool number_integer(std::int64_t v) {
    JsonValue value;
    value.kind = JsonKind::kSigned;
    value.signed_number = v;
    return number(std::move(value));
  }
  bool number_unsigned(std::uint64_t v) {
    JsonValue value;
    value.kind = JsonKind::kUnsigned;
    value.unsigned_number = v;
    return number(std::move(value));
  }
  bool number_float(double v, const std::string& source) {
    JsonValue value;
    value.kind = JsonKind::kFloat;
    value.float_number = v;
    value.text = source;
    return number(std::move(value));
  }
  bool string(std::string& v) {
    JsonValue value;
    value.kind = JsonKind::kString;
    value.text = std::move(v);
    return scalar(std::move(value));
  }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value", *consumed_); }
  bool start_object(std::size_t) { return open(JsonKind::kObject); }
  bool key(std::string& name) {
    JsonValue* object = stack_.back();
    object->keys.push_back(std::move(name));
    object->key_ends.push_back(*consumed_);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonKind::kArray); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The library's text reads "[json.exception...] parse error at line 1,
    // column 2: syntax error ..."; keep the description and place it ourselves.
    std::string_view what = e.what();
    std::string_view description = what;
    if (const std::size_t column = what.find("column "); column != std::string_view::npos) {
      if (const std::size_t colon = what.find(": ", column); colon != std::string_view::npos) {
        description = what.substr(colon + 2);
      }
    }
    return fail(description, position);
  }

  JsonValue root;
  std::string error;
  std::size_t error_offset = 0;
  bool have_root = false;

 private:
  bool fail(std::string_view message, std::size_t offset) {
    if (error.empty()) {
      error = std::string(message);
      error_offset = offset;
    }
    return false;
  }

  JsonValue* place(JsonValue&& value) {
    if (stack_.empty()) {
      root = std::move(value);
      have_root = true;
      return &root;
    }
    JsonValue* parent = stack_.back();
    parent->items.push_back(std::move(value));
    return &parent->items.back();
  }

  bool scalar(JsonValue&& value) {
    value.end = *consumed_;
    place(std::move(value));
    return true;
  }

  bool number(JsonValue&& value) {
    // The parser reads one character past a number before it knows the
    // number has ended.
    std::size_t end = *consumed_;
    if (end > 0 && !is_number_char(text_[end - 1])) --end;
    value.end = end;
    place(std::move(value));
    return true;
  }

  bool open(JsonKind kind) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded", *consumed_);
    JsonValue value;
    value.kind = kind;
    stack_.push_back(place(std::move(value)));
    return true;
  }

  bool close() {
    stack_.back()->end = *consumed_;
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::vector<JsonValue*> stack_;
};

bool is_json_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string expected_member_list(std::span<const RecordMember> members) {
  if (members.empty()) return "there are no fields";
  if (members.size() == 1) return fmt::format("expected `{}`", members[0].name);
  if (members.size() == 2) {
    return fmt::format("expected `{}` or `{}`", members[0].name, members[1].name);
  }
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", members[i].name);
  }
  return out;
}

}  // namespace

tarvo2::base::Result<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  JsonDocument doc;
  doc.line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') doc.line_starts_.push_back(i + 1);
  }

  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed);
  const char* base = text.data();
  const bool parsed =
      nlohmann::json::sax_parse(CountingIterator(base, base, &consumed),
                                CountingIterator(base + text.size(), base, &consumed), &builder,
                                nlohmann::json::input_format_t::json, /*strict=*/false);
  if (!parsed || !builder.have_root) {
    if (builder.error.empty()) return Err(doc.error_at("EOF while parsing a value", text.size()));
    return Err(doc.error_at(builder.error, builder.error_offset));
  }
  // A top-level number was read one character too far; step back to where
  // it ended before looking for trailing content.
  std::size_t at = std::min(builder.root.end, text.size());
  while (at < text.size() && is_json_white_space(text[at])) ++at;
  if (at < text.size()) return Err(doc.error_at("trailing characters", at + 1));
  doc.root_ = std::move(builder.root);
  return doc;
}

std::string JsonDocument::error_at(std::string_view message, std::size_t offset) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - line_starts_.begin());
  const std::size_t column = offset - *(after - 1);
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_unexpected(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      return fmt::format("boolean `{}`", value.boolean);
    case JsonKind::kUnsigned:
      return fmt::format("integer `{}`", value.unsigned_number);
    case JsonKind::kSigned:
      return fmt::format("integer `{}`", value.signed_number);
    case JsonKind::kFloat:
      return fmt::format("floating point `{}`", value.text);
    case JsonKind::kString:
      return fmt::format("string {}", quote_for_message(value.text));
    case JsonKind::kArray:
      return "sequence";
    case JsonKind::kObject:
      return "map";
  }
  return "value";
}

std::string invalid_type(const JsonDocument& doc, const JsonValue& value,
                         std::string_view expected) {
  return doc.error_at(
      fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected),
      value.end);
}

JsonResult<std::string> read_string(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::kString) return Err(invalid_type(doc, value, "a string"));
  return value.text;
}

JsonResult<std::uint32_t> read_u32(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::kUnsigned) return Err(invalid_type(doc, value, "u32"));
  if (value.unsigned_number > 0xFFFFFFFFULL) {
    return Err(doc.error_at(
        fmt::format("invalid value: integer `{}`, expected u32", value.unsigned_number),
        value.end));
  }
  return static_cast<std::uint32_t>(value.unsigned_number);
}

JsonResult<std::uint64_t> read_u64(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::kUnsigned) return Err(invalid_type(doc, value, "u64"));
  return value.unsigned_number;
}

JsonResult<void> check_fixed_array(const JsonDocument& doc, const JsonValue& value,
                                   std::size_t length) {
  const std::string expected = fmt::format("an array of length {}", length);
  if (value.kind != JsonKind::kArray) return Err(invalid_type(doc, value, expected));
  if (value.items.size() < length) {
    return Err(doc.error_at(
        fmt::format("invalid length {}, expected {}", value.items.size(), expected), value.end));
  }
  if (value.items.size() > length) {
    const std::size_t after = length == 0 ? value.end - 1 : value.items[length - 1].end;
    return Err(doc.error_at("trailing characters", after + 1));
  }
  return tarvo2::base::Ok{};
}

JsonResult<void> read_record(const JsonDocument& doc, const JsonValue& value,
                             const RecordShape& shape, const ReadMember& read_member) {
  const std::size_t count = shape.members.size();
  if (value.kind == JsonKind::kArray) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= value.items.size()) {
        if (!shape.members[i].required) continue;
        return Err(
            doc.error_at(fmt::format("invalid length {}, expected struct {} with {} elements",
                                     value.items.size(), shape.name, count),
                         value.end));
      }
      TARVO2_TRY(read_member(i, value.items[i]));
    }
    if (value.items.size() > count) {
      const std::size_t after = count == 0 ? value.end - 1 : value.items[count - 1].end;
      return Err(doc.error_at("trailing characters", after + 1));
    }
    return tarvo2::base::Ok{};
  }
  if (value.kind != JsonKind::kObject) {
    return Err(invalid_type(doc, value, fmt::format("struct {}", shape.name)));
  }
  std::vector<bool> seen(count, false);
  for (std::size_t m = 0; m < value.keys.size(); ++m) {
    const std::string& key = value.keys[m];
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (shape.members[i].name == key) {
        index = i;
        break;
      }
    }
    if (index == count) {
      if (shape.unknown == UnknownMembers::kSkip) continue;
      return Err(doc.error_at(
          fmt::format("unknown field `{}`, {}", key, expected_member_list(shape.members)),
          value.key_ends[m]));
    }
    if (seen[index]) {
      return Err(doc.error_at(fmt::format("duplicate field `{}`", key), value.key_ends[m]));
    }
    seen[index] = true;
    TARVO2_TRY(read_member(index, value.items[m]));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i] && shape.members[i].required) {
      return Err(doc.error_at(fmt::format("missing field `{}`", shape.members[i].name), value.end));
    }
  }
  return tarvo2::base::Ok{};
}

}  // namespace tarvo::data::json
