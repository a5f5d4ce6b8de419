#pragma once

// Reader of the game's attribute database files (".qlt" with ".bin" data
// files): a run of tagged chunks holding a version, a dependency table, an
// export table (classes, collections, summaries), a data area and a pointer
// fix-up table. This reader checks and decodes the tables; what classes and
// collections mean at run time belongs to the attribute runtime.
//
// Everything is big-endian. A "page" is one file's bytes: page 0 is the
// database file, page i its i-th dependency's data file. Pointer words and
// fix-ups address (page, offset) pairs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::attrib {

using ChunkTag = std::array<char, 4>;

constexpr ChunkTag chunk_tag(const char (&text)[5]) {
  return {text[0], text[1], text[2], text[3]};
}

struct AttributeFileError {
  enum class Kind : std::uint8_t {
    kTruncatedHeader,            // offset
    kInvalidSize,                // offset, size
    kChunkOutsideFile,           // offset, size, file_size
    kIntegerOverflow,            // offset: the value that overflowed
    kMissingChunk,               // tag
    kDuplicateChunk,             // tag
    kInvalidChunkPayload,        // tag
    kInvalidUtf8DependencyName,  // utf8
  };

  Kind kind = Kind::kTruncatedHeader;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t file_size = 0;
  ChunkTag tag{};
  base::Utf8Failure utf8{};

  static AttributeFileError truncated_header(std::uint64_t offset);
  static AttributeFileError invalid_size(std::uint64_t offset, std::uint64_t size);
  static AttributeFileError chunk_outside_file(std::uint64_t offset, std::uint64_t size,
                                               std::uint64_t file_size);
  static AttributeFileError integer_overflow(std::uint64_t value);
  static AttributeFileError missing_chunk(ChunkTag tag);
  static AttributeFileError duplicate_chunk(ChunkTag tag);
  static AttributeFileError invalid_chunk_payload(ChunkTag tag);
  static AttributeFileError invalid_utf8_dependency_name(base::Utf8Failure failure);

  // "invalid Quendal chunk file: MissingChunk(\"Vers\")"
  std::string message() const;
  bool operator==(const AttributeFileError&) const = default;
};

template <typename T>
using AttributeFileResult = base::Result<T, AttributeFileError>;

struct AttributeChunk {
  std::size_t payload_start = 0;
  std::size_t end = 0;
  std::size_t header_start = 0;
  std::uint32_t size = 0;
  ChunkTag tag{};
};

struct AttributeDependency {
  std::string name;  // file name of a data file in the database's folder
  std::uint64_t identifier = 0;
  bool bound = false;  // identifier != 0
  bool operator==(const AttributeDependency&) const = default;
};

struct AttributeExport {
  std::uint64_t key = 0;
  std::uint64_t type_key = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // absolute offset in the database file
};

enum class AttributePointerKind : std::uint16_t {
  kNull = 1,
  kSelectPage = 2,
  kRelocate = 3,
  kExternal = 4,
};

struct AttributePointerEntry {
  std::uint64_t value = 0;  // target offset (relocate) or external value
  std::uint32_t fixup_offset = 0;
  std::uint16_t kind = 0;
  std::uint16_t page = 0;
};

struct AttributeFile {
  std::uint64_t version = 0;
  std::vector<AttributeDependency> dependencies;  // without entry 0, the file itself
  std::vector<AttributeExport> exports;
  std::vector<AttributePointerEntry> pointers;
  std::array<std::uint32_t, 2> terminator_words{};
  std::size_t data_start = 0;  // "DatN" payload
  std::size_t data_end = 0;
};

inline constexpr std::uint64_t kSummaryExportType = 0x0b38846845e9c175ULL;
inline constexpr std::uint64_t kClassExportType = 0x2a7895ac4a876152ULL;
inline constexpr std::uint64_t kCollectionExportType = 0xad303b8f42b3307eULL;

// 0 summary, 1 class, 2 collection, 3 anything else.
int classify_attribute_export(const AttributeExport& entry);

// What a pointer word becomes once its fix-up is applied.
struct AttributePointerTarget {
  enum class Kind : std::uint8_t { kNull, kInPage, kExternal };
  Kind kind = Kind::kNull;
  std::uint16_t page = 0;
  std::uint64_t value = 0;  // in-page: offset in `page`; external: the value
  bool operator==(const AttributePointerTarget&) const = default;
};

// The fix-ups of a set of pages, ordered by (page, offset). Kept as sorted
// flat arrays: lookups are binary searches that allocate nothing, and the
// "does any pointer word overlap these bytes" question is one lower bound.
class AttributeFixupMap {
 public:
  static constexpr std::uint64_t key(std::uint16_t page, std::uint32_t offset) {
    return (static_cast<std::uint64_t>(page) << 32) | offset;
  }

  const AttributePointerTarget* find(std::uint16_t page, std::uint32_t offset) const;
  // The lowest fix-up offset of `page` in [first, last], if any.
  std::optional<std::uint32_t> first_in(std::uint16_t page, std::uint32_t first,
                                        std::uint32_t last) const;

  std::size_t size() const { return keys_.size(); }
  std::span<const std::uint64_t> keys() const { return keys_; }
  std::span<const AttributePointerTarget> targets() const { return targets_; }

 private:
  friend AttributeFileResult<AttributeFixupMap> build_pointer_fixup_map(
      const AttributeFile& file, std::span<const std::size_t> page_lengths);
  std::vector<std::uint64_t> keys_;
  std::vector<AttributePointerTarget> targets_;
};

struct AttributeClassHeader {
  std::uint32_t export_offset = 0;  // X, where the payload lies in page 0
  std::uint64_t class_key = 0;
  std::uint32_t word8 = 0;
  std::uint32_t definition_count = 0;
  std::uint32_t definition_pointer = 0;
  std::uint32_t word20 = 0;
  std::array<std::uint32_t, 2> words24{};
  std::array<std::uint16_t, 2> words32{};
};

struct AttributeDefinitionRecord {
  std::uint64_t key = 0;
  std::uint64_t type_key = 0;
  std::uint16_t layout_offset = 0;
  std::uint16_t size = 0;
  std::uint16_t word = 0;
  std::uint8_t flags = 0;
  std::uint8_t byte = 0;
};

// A class's definition table, read in place.
struct AttributeDefinitionTable {
  std::uint16_t page = 0;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;  // 24 bytes per definition
  std::size_t count() const { return bytes.size() / 24; }
  AttributeDefinitionRecord at(std::size_t index) const;
};

struct AttributeCollectionHeader {
  std::uint32_t export_offset = 0;  // X
  std::uint64_t collection_key = 0;
  std::uint64_t class_key = 0;
  std::uint64_t parent_key = 0;
  std::array<std::uint32_t, 2> words24{};
  std::uint32_t node_count = 0;
  std::uint16_t word36 = 0;
  std::uint16_t type_count = 0;
  std::uint32_t layout_word = 0;
};

struct AttributeNodeRecord {
  std::uint64_t key = 0;
  std::uint32_t word = 0;
  std::uint16_t type_index = 0;
  std::uint8_t flags = 0;
  std::uint8_t byte = 0;
};

// A collection export, read in place.
struct AttributeCollectionExport {
  AttributeCollectionHeader header;
  std::span<const std::uint8_t> type_key_bytes;  // 8 per key
  std::span<const std::uint8_t> node_bytes;      // 16 per node

  std::uint64_t type_key(std::size_t index) const;
  AttributeNodeRecord node(std::size_t index) const;
  // Where node `index`'s stored word lies in page 0.
  std::uint64_t node_word_offset(std::size_t index) const;
  std::uint64_t layout_slot_offset() const { return std::uint64_t{header.export_offset} + 40; }
};

struct AttributeSummaryExport {
  std::array<std::uint32_t, 4> words{};  // the third is the type-name count
};

struct AttributeStringTable {
  struct Entry {
    std::size_t offset = 0;
    std::string_view text;  // into the bytes given to read_string_table
  };
  std::vector<Entry> strings;
  std::size_t payload_start = 8;
  std::size_t payload_end = 0;
  std::uint32_t chunk_size = 0;
  std::size_t file_size = 0;
};

// The chunk whose header starts at `offset` (inside `bytes`): its tag and
// size, checked against the file's end. Every walk over a chunk file reads
// its chunks through this one step.
AttributeFileResult<AttributeChunk> read_attribute_chunk(std::span<const std::uint8_t> bytes,
                                                         std::size_t offset);

// Every chunk of the file, in order.
AttributeFileResult<std::vector<AttributeChunk>> scan_attribute_chunks(
    std::span<const std::uint8_t> bytes);

AttributeFileResult<AttributeFile> parse_attribute_database_file(
    std::span<const std::uint8_t> bytes);

// `page_lengths` holds one length per page; there must be one page more than
// the file has dependencies.
AttributeFileResult<AttributeFixupMap> build_pointer_fixup_map(
    const AttributeFile& file, std::span<const std::size_t> page_lengths);

AttributeFileResult<AttributeClassHeader> read_class_export(const AttributeExport& entry,
                                                            std::span<const std::uint8_t> page0);

AttributeFileResult<AttributeDefinitionTable> read_class_definitions(
    const AttributeExport& entry, std::span<const std::span<const std::uint8_t>> pages,
    const AttributeFixupMap& fixups);

AttributeFileResult<AttributeCollectionExport> read_collection_export(
    const AttributeExport& entry, std::span<const std::uint8_t> page0);

AttributeFileResult<AttributeSummaryExport> read_summary_export(
    const AttributeExport& entry, std::span<const std::uint8_t> page0);

// The "StrE" chunk at the start of a data file. The texts point into `bytes`.
AttributeFileResult<AttributeStringTable> read_string_table(std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::attrib