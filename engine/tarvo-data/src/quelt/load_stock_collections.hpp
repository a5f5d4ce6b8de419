#pragma once

// Builds the stock collections for the sequel mode from a data root: from the
// sequel's own attribute databases when the root is the linked asset root,
// otherwise from "private/stock/skater-collections.json" under the root.
// Either way no class and key may appear twice.

#include <string>
#include <string_view>

#include "engine/tarvo-data/src/collections/stock_collections.hpp"
#include "engine/tarvo-data/src/linked_assets.hpp"
#include "engine/tarvo-data/src/quelt/quelt.hpp"

namespace tarvo::data::quelt {

inline constexpr std::string_view kStockDatabaseFolder = "private/stock/data/db";
inline constexpr std::string_view kStockCollectionsDocument =
    "private/stock/skater-collections.json";

collections::StockResult<collections::StockCollections> load_stock_collections(
    std::string_view root);

// A file of the database folder under the root; "{path}: {reason}" on failure.
collections::StockResult<SharedBytes> read_stock_database_file(std::string_view root,
                                                               std::string_view name);

// The four database files in the order schema ".qlt", schema ".bin",
// collections ".qlt", collections ".bin", converted to collections.
collections::StockResult<std::vector<collections::Collection>> read_stock_attribute_databases(
    Bytes schema_qlt, Bytes schema_bin, Bytes collections_qlt, Bytes collections_bin);

}  // namespace tarvo::data::quelt
