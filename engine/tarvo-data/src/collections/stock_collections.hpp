#pragma once

// The sequel engine's stock tuning: its skater attribute collections held in
// memory. Each collection belongs to a class, has a key, may inherit from a
// parent collection of the same class, and holds fields whose values are
// hexadecimal texts of big-endian bytes. Class, collection and field names
// are compared in their canonical "Hash_" form, so a plain name and the hash
// text it stands for find the same thing.
//
// Reads take shared access to a set; the lookup index is built once on first
// use (concurrent first readers build it once). Adding a custom profile needs
// exclusive access and discards the index.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/tarvo-data/src/collections/collection_records.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::collections {

template <typename T>
using StockResult = tarvo2::base::Result<T, std::string>;

class StockCollections {
 public:
  StockCollections() = default;
  StockCollections(std::uint32_t version, std::vector<Collection> collections);
  StockCollections(const StockCollections& other);
  StockCollections& operator=(const StockCollections& other);
  StockCollections(StockCollections&&) noexcept = default;
  StockCollections& operator=(StockCollections&&) noexcept = default;

  std::uint32_t version() const { return version_; }
  const std::vector<Collection>& collections() const { return collections_; }

  // The position of the first collection with these canonical texts.
  const Collection* find_collection(std::string_view canonical_class,
                                    std::string_view canonical_key) const;

  // Custom profiles go through add_custom_stock_profile.
  friend StockResult<void> add_custom_stock_profile(StockCollections& set,
                                                    std::string_view class_name,
                                                    std::string_view new_key,
                                                    std::string_view base_key, FieldMap fields);

 private:
  using Index = std::unordered_map<std::string, std::size_t>;
  const Index& index() const;

  std::uint32_t version_ = 1;
  std::vector<Collection> collections_;
  mutable std::unique_ptr<tarvo2::base::OnceCell<Index>> index_ =
      std::make_unique<tarvo2::base::OnceCell<Index>>();
};

// Finds a field through the collection's parents: a field of a child hides
// the same field of every ancestor. Names are the callers' texts, used
// unchanged in the failure texts.
StockResult<const Field*> find_stock_attribute(const StockCollections& set,
                                               std::string_view class_name,
                                               std::string_view collection, std::string_view field);

StockResult<float> read_stock_float(const StockCollections& set, std::string_view class_name,
                                    std::string_view collection, std::string_view field);
StockResult<bool> read_stock_bool(const StockCollections& set, std::string_view class_name,
                                  std::string_view collection, std::string_view field);
// The word's 32 bits (Int32 or UInt32 alike).
StockResult<std::uint32_t> read_stock_int32(const StockCollections& set,
                                            std::string_view class_name,
                                            std::string_view collection, std::string_view field);
// One word of a field already found; no type check.
StockResult<std::uint32_t> read_stock_word(const Field& field);
// The 20 words of a field of the class's "default" collection.
StockResult<std::array<std::uint32_t, 20>> read_stock_curve_words(const StockCollections& set,
                                                                  std::string_view class_name,
                                                                  std::string_view field);
// The raw array items as byte strings; empty when the field has no array.
StockResult<std::vector<std::string>> read_stock_raw_items(const StockCollections& set,
                                                           std::string_view class_name,
                                                           std::string_view collection,
                                                           std::string_view field);

// `count` big-endian words from hexadecimal text with white space removed.
StockResult<std::vector<std::uint32_t>> decode_stock_words(std::string_view data,
                                                           std::size_t count);

// Appends a collection `new_key` that inherits from `base_key` and sets
// `fields`, replacing any earlier collection of that class and key. Fails
// with "Missing base profile" (and changes nothing) when the base is absent.
StockResult<void> add_custom_stock_profile(StockCollections& set, std::string_view class_name,
                                           std::string_view new_key, std::string_view base_key,
                                           FieldMap fields);

}  // namespace tarvo::data::collections
