#pragma once

// Joining two attribute databases into one: some copies of the game ship the
// skater database as a schema database and a collections database, each with
// its own data file. The merge writes one database file whose data area holds
// both data areas (each kept at its old position modulo 128, so alignment
// inside them survives) and one data file holding both data files, with the
// export offsets and pointer fix-ups of each moved by how far its bytes moved.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"

namespace tarvo2::formats::attrib {

struct AttributeDatabaseBytes {
  std::span<const std::uint8_t> database;  // the ".qlt" file
  std::span<const std::uint8_t> data;      // its one data file
};

struct MergedAttributeDatabase {
  std::vector<std::uint8_t> database;
  std::vector<std::uint8_t> data;
};

// `first`'s version, string and end chunks are kept; its dependency
// identifiers name the two outputs, called `database_name` and `data_name`.
AttributeFileResult<MergedAttributeDatabase> merge_attribute_databases(
    const AttributeDatabaseBytes& first, const AttributeDatabaseBytes& second,
    std::string_view database_name, std::string_view data_name);

}  // namespace tarvo2::formats::attrib