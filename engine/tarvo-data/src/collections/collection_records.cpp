#include "engine/tarvo-data/src/collections/collection_records.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "engine/tarvo-data/src/json/json_document.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::collections {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using namespace json;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<RecordMember, 2> kFieldArrayMembers{{
    {"text_items", false},
    {"raw_items", false},
}};
constexpr std::array<RecordMember, 3> kFieldMembers{{
    {"type", true},
    {"data", true},
    {"array", false},
}};
constexpr std::array<RecordMember, 6> kCollectionMembers{{
    {"class", true},
    {"key", true},
    {"parent", true},
    {"fields", true},
    {"source", true},
    {"sha256", true},
}};
constexpr std::array<RecordMember, 2> kCollectionsMembers{{
    {"version", true},
    {"collections", true},
}};

JsonResult<std::vector<std::string>> read_strings(const JsonDocument& doc, const JsonValue& value) {
  return read_sequence<std::string>(doc, value, read_string);
}

JsonResult<FieldArray> read_field_array(const JsonDocument& doc, const JsonValue& value) {
  FieldArray out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    auto& target = member == 0 ? out.text_items : out.raw_items;
    target = TARVO2_TRY(read_strings(doc, v));
    return Ok{};
  };
  TARVO2_TRY(read_record(doc, value, {"FieldArray", kFieldArrayMembers, UnknownMembers::kSkip},
                         read_member));
  return out;
}

JsonResult<Field> read_field(const JsonDocument& doc, const JsonValue& value) {
  Field out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    switch (member) {
      case 0:
        out.type = TARVO2_TRY(read_string(doc, v));
        break;
      case 1:
        out.data = TARVO2_TRY(read_string(doc, v));
        break;
      default:
        if (v.kind == JsonKind::kNull) {
          out.array.reset();
        } else {
          out.array = TARVO2_TRY(read_field_array(doc, v));
        }
        break;
    }
    return Ok{};
  };
  TARVO2_TRY(read_record(doc, value, {"Field", kFieldMembers, UnknownMembers::kSkip}, read_member));
  return out;
}

JsonResult<FieldMap> read_field_map(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::kObject) return Err(invalid_type(doc, value, "a map"));
  FieldMap out;
  for (std::size_t i = 0; i < value.keys.size(); ++i) {
    // A name given twice keeps the value given last.
    out.insert_or_assign(value.keys[i], TARVO2_TRY(read_field(doc, value.items[i])));
  }
  return out;
}

JsonResult<Collection> read_collection(const JsonDocument& doc, const JsonValue& value) {
  Collection out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 3) {
      out.fields = TARVO2_TRY(read_field_map(doc, v));
      return Ok{};
    }
    std::string* const targets[] = {&out.class_name, &out.key,    &out.parent,
                                    nullptr,         &out.source, &out.sha256};
    *targets[member] = TARVO2_TRY(read_string(doc, v));
    return Ok{};
  };
  TARVO2_TRY(read_record(doc, value, {"Collection", kCollectionMembers, UnknownMembers::kSkip},
                         read_member));
  return out;
}

}  // namespace

tarvo2::base::Result<Collections, std::string> parse_stock_collections(std::string_view text) {
  const JsonDocument doc = TARVO2_TRY(JsonDocument::parse(text));
  Collections out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 0) {
      out.version = TARVO2_TRY(read_u32(doc, v));
    } else {
      out.collections = TARVO2_TRY(read_sequence<Collection>(doc, v, read_collection));
    }
    return Ok{};
  };
  TARVO2_TRY(read_record(doc, doc.root(),
                         {"Collections", kCollectionsMembers, UnknownMembers::kSkip}, read_member));
  return out;
}

std::optional<std::uint64_t> parse_stock_hex(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = hex_digit(c);
    if (d < 0 || value > (~std::uint64_t{0} >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return value;
}

std::string canonical_stock_name(std::string_view name) {
  std::optional<std::uint64_t> key;
  if (name.size() >= 6 && name.substr(0, 5) == "Hash_") {
    key = parse_stock_hex(name.substr(5));
  } else if (name.size() >= 3 && name.substr(0, 2) == "0x") {
    key = parse_stock_hex(name.substr(2));
  }
  if (!key) key = tarvo2::formats::attrib::hash_name64(name);
  return fmt::format("Hash_{:016X}", *key);
}

void remove_collections(std::vector<Collection>& collections, std::string_view canonical_class,
                        std::string_view canonical_key) {
  std::erase_if(collections, [&](const Collection& c) {
    return canonical_stock_name(c.class_name) == canonical_class &&
           canonical_stock_name(c.key) == canonical_key;
  });
}

tarvo2::base::Result<std::vector<std::string>, std::string> decode_raw_items(
    const std::vector<std::string>& raw_items) {
  std::vector<std::string> out;
  out.reserve(raw_items.size());
  for (const std::string& item : raw_items) {
    std::string bytes;
    bytes.reserve(item.size() / 2);
    for (std::size_t i = 0; i + 1 < item.size(); i += 2) {
      const int high = hex_digit(item[i]);
      const int low = hex_digit(item[i + 1]);
      if (item[i] == '+' && low >= 0) {
        bytes.push_back(static_cast<char>(low));
      } else if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>((high << 4) | low));
      } else {
        return Err(std::string("invalid digit found in string"));
      }
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

std::vector<std::string> scorable_collection_keys(const std::vector<Collection>& collections) {
  std::vector<std::string> out;
  for (const Collection& c : collections) {
    if (canonical_stock_name(c.class_name) == kScorableClassKey) {
      out.push_back(canonical_stock_name(c.key));
    }
  }
  return out;
}

}  // namespace tarvo::data::collections
