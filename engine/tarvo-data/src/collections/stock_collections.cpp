#include "engine/tarvo-data/src/collections/stock_collections.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>

#include "engine/tarvo-data/src/fast_string.hpp"

namespace tarvo::data::collections {

using tarvo2::base::Err;
using tarvo2::base::Ok;

namespace {

std::string index_key(std::string_view canonical_class, std::string_view canonical_key) {
  std::string key(canonical_class);
  key.push_back('/');
  key.append(canonical_key);
  return key;
}

constexpr std::string_view kInvalidDigit = "invalid digit found in string";

template <typename T>
StockResult<T> typed_failure(std::string_view what, std::string_view class_name,
                             std::string_view collection, std::string_view field) {
  return Err(fmt::format("{} {}/{}/{}", what, class_name, collection, field));
}

}  // namespace

StockCollections::StockCollections(std::uint32_t version, std::vector<Collection> collections)
    : version_(version), collections_(std::move(collections)) {}

StockCollections::StockCollections(const StockCollections& other)
    : version_(other.version_), collections_(other.collections_) {}

StockCollections& StockCollections::operator=(const StockCollections& other) {
  if (this != &other) {
    version_ = other.version_;
    collections_ = other.collections_;
    index_ = std::make_unique<tarvo2::base::OnceCell<Index>>();
  }
  return *this;
}

const StockCollections::Index& StockCollections::index() const {
  if (!index_) index_ = std::make_unique<tarvo2::base::OnceCell<Index>>();
  return index_->get_or_init([&] {
    Index built;
    for (std::size_t i = 0; i < collections_.size(); ++i) {
      const Collection& c = collections_[i];
      built.try_emplace(index_key(canonical_stock_name(c.class_name), canonical_stock_name(c.key)),
                        i);
    }
    return built;
  });
}

const Collection* StockCollections::find_collection(std::string_view canonical_class,
                                                    std::string_view canonical_key) const {
  const Index& idx = index();
  const auto it = idx.find(index_key(canonical_class, canonical_key));
  return it == idx.end() ? nullptr : &collections_[it->second];
}

StockResult<const Field*> find_stock_attribute(const StockCollections& set,
                                               std::string_view class_name,
                                               std::string_view collection,
                                               std::string_view field) {
  const std::string canonical_class = canonical_stock_name(class_name);
  const std::string canonical_field = canonical_stock_name(field);
  const std::size_t n = set.collections().size();
  std::string current(collection);
  // A chain visits at most every collection once; one more step means the
  // parents form a cycle.
  for (std::size_t step = 0; step <= n; ++step) {
    const Collection* c = set.find_collection(canonical_class, canonical_stock_name(current));
    if (c == nullptr)
      return Err(fmt::format("Missing stock collection {}/{}", class_name, current));
    if (const auto exact = c->fields.find(std::string(field)); exact != c->fields.end()) {
      return &exact->second;
    }
    for (const auto& [name, value] : c->fields) {
      if (canonical_stock_name(name) == canonical_field) return &value;
    }
    if (c->parent.empty()) {
      return Err(fmt::format("Missing stock field {}/{}/{}", class_name, collection, field));
    }
    if (step == n) break;
    current = c->parent;
  }
  return Err(fmt::format("Cyclic stock collection inheritance {}/{}", class_name, collection));
}

StockResult<std::vector<std::uint32_t>> decode_stock_words(std::string_view data,
                                                           std::size_t count) {
  const std::string text = remove_whitespace(data);
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii || text.size() != 8 * count) {
    return Err(
        fmt::format("Expected {} big-endian words, found {} bytes of hex", count, text.size()));
  }
  std::vector<std::uint32_t> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto word = parse_stock_hex(std::string_view(text).substr(8 * i, 8));
    if (!word) return Err(fmt::format("Invalid collection payload: {}", kInvalidDigit));
    words.push_back(static_cast<std::uint32_t>(*word));
  }
  return words;
}

StockResult<std::uint32_t> read_stock_word(const Field& field) {
  const std::vector<std::uint32_t> words = TARVO2_TRY(decode_stock_words(field.data, 1));
  return words[0];
}

StockResult<float> read_stock_float(const StockCollections& set, std::string_view class_name,
                                    std::string_view collection, std::string_view field) {
  const Field* f = TARVO2_TRY(find_stock_attribute(set, class_name, collection, field));
  if (f->type != "KX::Reflection::Float") {
    return typed_failure<float>("Expected float at", class_name, collection, field);
  }
  const float value = std::bit_cast<float>(TARVO2_TRY(read_stock_word(*f)));
  if (!std::isfinite(value)) {
    return typed_failure<float>("Non-finite stock float", class_name, collection, field);
  }
  return value;
}

StockResult<bool> read_stock_bool(const StockCollections& set, std::string_view class_name,
                                  std::string_view collection, std::string_view field) {
  const Field* f = TARVO2_TRY(find_stock_attribute(set, class_name, collection, field));
  if (f->type != "KX::Reflection::Bool") {
    return typed_failure<bool>("Expected boolean at", class_name, collection, field);
  }
  if (f->data.starts_with("00")) return false;
  if (f->data.starts_with("01")) return true;
  return typed_failure<bool>("Invalid stock boolean", class_name, collection, field);
}

StockResult<std::uint32_t> read_stock_int32(const StockCollections& set,
                                            std::string_view class_name,
                                            std::string_view collection, std::string_view field) {
  const Field* f = TARVO2_TRY(find_stock_attribute(set, class_name, collection, field));
  if (f->type != "KX::Reflection::Int32" && f->type != "KX::Reflection::UInt32") {
    return typed_failure<std::uint32_t>("Expected integer at", class_name, collection, field);
  }
  return read_stock_word(*f);
}

StockResult<std::array<std::uint32_t, 20>> read_stock_curve_words(const StockCollections& set,
                                                                  std::string_view class_name,
                                                                  std::string_view field) {
  const Field* f = TARVO2_TRY(find_stock_attribute(set, class_name, "default", field));
  const std::vector<std::uint32_t> words = TARVO2_TRY(decode_stock_words(f->data, 20));
  std::array<std::uint32_t, 20> out{};
  std::copy(words.begin(), words.end(), out.begin());
  return out;
}

StockResult<std::vector<std::string>> read_stock_raw_items(const StockCollections& set,
                                                           std::string_view class_name,
                                                           std::string_view collection,
                                                           std::string_view field) {
  const Field* f = TARVO2_TRY(find_stock_attribute(set, class_name, collection, field));
  if (!f->array) return std::vector<std::string>{};
  return decode_raw_items(f->array->raw_items);
}

StockResult<void> add_custom_stock_profile(StockCollections& set, std::string_view class_name,
                                           std::string_view new_key, std::string_view base_key,
                                           FieldMap fields) {
  const std::string canonical_class = canonical_stock_name(class_name);
  const std::string canonical_base = canonical_stock_name(base_key);
  const bool has_base =
      std::any_of(set.collections_.begin(), set.collections_.end(), [&](const Collection& c) {
        return canonical_stock_name(c.class_name) == canonical_class &&
               canonical_stock_name(c.key) == canonical_base;
      });
  if (!has_base) return Err(std::string("Missing base profile"));
  remove_collections(set.collections_, canonical_class, canonical_stock_name(new_key));
  set.collections_.push_back({std::string(class_name), std::string(new_key), std::string(base_key),
                              std::move(fields), "host custom profile", ""});
  set.index_ = std::make_unique<tarvo2::base::OnceCell<StockCollections::Index>>();
  return Ok{};
}

}  // namespace tarvo::data::collections
