#pragma once

// The text-valued attribute collections of the sequel's stock data, as the
// stock document "private/stock/skater-collections.json" gives them and as
// the binary attribute database reader produces them: one record shape for
// both sources, so that everything after loading is a single code path.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::collections {

// The elements of an array attribute.
struct FieldArray {
  std::vector<std::string> text_items;
  std::vector<std::string> raw_items;  // hexadecimal, two digits per byte
  bool operator==(const FieldArray&) const = default;
};

// One attribute value: its reflected type name and its bytes as hexadecimal
// text (or, for a single text attribute, the text itself).
struct Field {
  std::string type;
  std::string data;
  std::optional<FieldArray> array;
  bool operator==(const Field&) const = default;
};

// Ordered by the bytes of the attribute name.
using FieldMap = std::map<std::string, Field>;

struct Collection {
  std::string class_name;  // "class"
  std::string key;
  std::string parent;  // empty: inherits from none
  FieldMap fields;
  std::string source;
  std::string sha256;
  bool operator==(const Collection&) const = default;
};

// The whole of "skater-collections.json".
struct Collections {
  std::uint32_t version = 0;
  std::vector<Collection> collections;
  bool operator==(const Collections&) const = default;
};

// The class of the collections that define scorable tricks.
inline constexpr std::string_view kScorableClassKey = "Hash_6918469984A8C596";

// Unknown members of every record are skipped; the failure texts are the
// JSON reader's, with line and column.
tarvo2::base::Result<Collections, std::string> parse_stock_collections(std::string_view text);

// The canonical form of a class, collection or field name: "Hash_" and the
// 64-bit key in sixteen upper-case hexadecimal digits. A name written as
// "Hash_" or "0x" and hexadecimal digits (one leading "+" allowed, any number
// of digits while the value fits in 64 bits) stands for that value; any other
// name for the 64-bit name hash of its bytes.
std::string canonical_stock_name(std::string_view name);
inline std::string canonical_name_key(std::string_view name) {
  return canonical_stock_name(name);
}

// Hexadecimal digits with one optional leading "+", as the number parser of
// the data tools reads them; none when empty, invalid or past 64 bits.
std::optional<std::uint64_t> parse_stock_hex(std::string_view digits);

// Drops every collection whose canonical class and key equal the given
// canonical texts; the others keep their order.
void remove_collections(std::vector<Collection>& collections, std::string_view canonical_class,
                        std::string_view canonical_key);

// One byte string per item, from pairs of hexadecimal digits (a last odd
// digit is ignored; "+d" is the single digit d). A bad pair fails the whole
// call with "invalid digit found in string".
tarvo2::base::Result<std::vector<std::string>, std::string> decode_raw_items(
    const std::vector<std::string>& raw_items);

// Canonical keys of the collections of the scorable class, in list order.
std::vector<std::string> scorable_collection_keys(const std::vector<Collection>& collections);

}  // namespace tarvo::data::collections
