#include "engine/tarvo-data/src/quelt/load_stock_collections.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace tarvo::data::quelt {

using tarvo2::base::Err;

collections::StockResult<SharedBytes> read_stock_database_file(std::string_view root,
                                                               std::string_view name) {
  const std::string path = join_asset_path(join_asset_path(root, kStockDatabaseFolder), name);
  auto bytes = read_engine_asset_shared(path);
  if (!bytes) return Err(fmt::format("{}: {}", path, bytes.error().message()));
  return std::move(bytes).value();
}

collections::StockResult<std::vector<collections::Collection>> read_stock_attribute_databases(
    Bytes schema_qlt, Bytes schema_bin, Bytes collections_qlt, Bytes collections_bin) {
  return parse_engine_attribute_database(schema_qlt, schema_bin, collections_qlt, collections_bin);
}

collections::StockResult<collections::StockCollections> load_stock_collections(
    std::string_view root) {
  std::vector<collections::Collection> collections;
  if (is_linked_asset_root(root)) {
    const SharedBytes schema_qlt = TARVO2_TRY(read_stock_database_file(root, "skaterschema.qlt"));
    const SharedBytes schema_bin = TARVO2_TRY(read_stock_database_file(root, "skaterschema.bin"));
    const SharedBytes collections_qlt =
        TARVO2_TRY(read_stock_database_file(root, "skatercollections.qlt"));
    const SharedBytes collections_bin =
        TARVO2_TRY(read_stock_database_file(root, "skatercollections.bin"));
    collections = TARVO2_TRY(read_stock_attribute_databases(*schema_qlt, *schema_bin,
                                                            *collections_qlt, *collections_bin));
  } else {
    const std::string path = join_asset_path(root, kStockCollectionsDocument);
    auto text = read_engine_asset_text(path);
    if (!text) return Err(fmt::format("{}: {}", path, text.error().message()));
    collections::Collections document = TARVO2_TRY(collections::parse_stock_collections(*text));
    if (document.version != 1) {
      return Err(fmt::format("Unsupported skater collections version {}", document.version));
    }
    collections = std::move(document.collections);
  }
  std::unordered_set<std::string> seen;
  for (const collections::Collection& c : collections) {
    if (!seen.insert(collections::canonical_stock_name(c.class_name) + "/" +
                     collections::canonical_stock_name(c.key))
             .second) {
      return Err(fmt::format("Duplicate collection {}/{}", c.class_name, c.key));
    }
  }
  return collections::StockCollections(1, std::move(collections));
}

}  // namespace tarvo::data::quelt
