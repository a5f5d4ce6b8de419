#pragma once

// Reader of the sequel engine's attribute databases of the Quelt kind: a
// schema pair ("skaterschema.qlt" with its ".bin" data file) that defines the
// classes and their fields, and a collections pair ("skatercollections.qlt"
// and ".bin") that holds named sets of values of one class. The reader turns
// them into exactly the records that the stock collections document gives
// (`Collection`, `Field`, `FieldArray`): names where they are known, "Hash_"
// texts where not, and every value as text. Interpreting values and following
// parents is left to the stock collections.
//
// A ".qlt" file is a run of chunks: tag, length (with the 8 header bytes),
// data. "ExpN" lists the exported records, "PtrN" patches 32-bit words of the
// ".qlt" or ".bin" file before anything is read, "EndC" ends the walk. All
// numbers are big-endian. Failures are single message texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/tarvo-data/src/collections/collection_records.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo::data::quelt {

using Bytes = std::span<const std::uint8_t>;
template <typename T>
using QueltResult = tarvo2::base::Result<T, std::string>;

inline constexpr std::uint64_t kQueltClassKind = tarvo2::formats::attrib::kClassExportType;
inline constexpr std::uint64_t kQueltCollectionKind =
    tarvo2::formats::attrib::kCollectionExportType;
inline constexpr std::string_view kQueltTextType = "KX::Reflection::Text";

struct QueltExport {
  std::uint64_t key = 0;
  std::uint64_t kind = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // of the exported record in the ".qlt" file
  bool operator==(const QueltExport&) const = default;
};

// A file pair after its fix-ups were applied.
struct QueltChunkFile {
  std::vector<std::uint8_t> qlt;
  std::vector<std::uint8_t> bin;
  std::vector<QueltExport> exports;
};

// A field definition has the same 24-byte layout as the game's own attribute
// definitions: key, type key, layout offset, size, an unused word, flags
// (0x01 array, 0x02 in the layout block) and the element alignment exponent.
using QueltFieldDef = tarvo2::formats::attrib::AttributeDefinitionRecord;

// Names by their 64-bit name hash; a later name under the same key replaces
// the earlier one.
struct QueltNameDictionary {
  std::unordered_map<std::uint64_t, std::string> names;
};

// The names every database can use, one per line.
extern const std::string_view kQueltBuiltInNames;

QueltResult<QueltChunkFile> read_quelt_chunks(Bytes qlt, Bytes bin);

void add_quelt_name(QueltNameDictionary& dictionary, std::string_view name);
// "" for key 0, the name when known, else "Hash_" and 16 upper-case digits.
std::string resolve_quelt_name(const QueltNameDictionary& dictionary, std::uint64_t key);
// Appends the zero-terminated identifier-like runs of a data file (2 to 181
// bytes of letters, digits, space and "-./:_", starting with a letter or "_").
void harvest_quelt_names(Bytes bytes, std::vector<std::string>& names);
// The zero-terminated UTF-8 text at an offset of a ".bin" file; 0 is "".
QueltResult<std::string> read_quelt_text(Bytes bin, std::uint32_t offset);

// Takes the four files in the order schema ".qlt", schema ".bin", collections
// ".qlt", collections ".bin"; gives one record per exported collection, in
// export order.
QueltResult<std::vector<collections::Collection>> parse_engine_attribute_database(
    Bytes schema_qlt, Bytes schema_bin, Bytes collections_qlt, Bytes collections_bin);

}  // namespace tarvo::data::quelt
