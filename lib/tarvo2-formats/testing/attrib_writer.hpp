#pragma once

// Writer of small synthetic attribute databases for tests, fuzz seeds and
// benchmarks: a database file with its data files, described in terms of
// classes, collections, nodes, data blobs, texts and pointer fix-ups.
//
// The database file is laid out as "Vers", "DatN", "DepN", "ExpN", "PtrN",
// "EndC", so page-0 offsets of everything placed in the data area are known
// as soon as it is appended. Each data file is one "StrE" chunk that holds
// whatever was appended to it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

struct AttribLocation {
  std::uint16_t page = 0;
  std::uint32_t offset = 0;
  AttribLocation plus(std::uint32_t delta) const { return {page, offset + delta}; }
  bool operator==(const AttribLocation&) const = default;
};

using AttribDefinitionSpec = attrib::AttributeDefinitionRecord;

struct AttribNodeSpec {
  std::uint64_t key = 0;
  std::uint16_t type_index = 0;
  std::uint8_t flags = 0;
  std::uint32_t word = 0;                     // the stored word as written
  std::optional<AttribLocation> target = {};  // relocate the stored word to here
  bool null_fixup = false;                    // a null fix-up on the stored word
  std::uint8_t byte = 0;
};

// Node flags as the files store them.
inline constexpr std::uint8_t kNodeArray = 0x02;
inline constexpr std::uint8_t kNodeConstructed = 0x08;
inline constexpr std::uint8_t kNodeLayout = 0x10;
inline constexpr std::uint8_t kNodeClassStatic = 0x20;
inline constexpr std::uint8_t kNodeInline = 0x40;

// A value of up to four bytes kept in the node's own word.
AttribNodeSpec inline_node(std::uint64_t key, std::uint16_t type_index,
                           std::span<const std::uint8_t> value);
AttribNodeSpec inline_u32_node(std::uint64_t key, std::uint16_t type_index, std::uint32_t value);
// A value behind a relocated pointer word.
AttribNodeSpec pointer_node(std::uint64_t key, std::uint16_t type_index, AttribLocation target,
                            std::uint8_t flags = 0);
// A value at `layout_offset` in the collection's layout block.
AttribNodeSpec layout_node(std::uint64_t key, std::uint16_t type_index,
                           std::uint32_t layout_offset);

struct AttribCollectionSpec {
  std::uint64_t collection = 0;
  std::uint64_t class_key = 0;
  std::uint64_t parent = 0;
  std::vector<std::uint64_t> type_keys = {};
  std::vector<AttribNodeSpec> nodes = {};
  std::optional<AttribLocation> layout = {};  // relocation of the layout word
  std::uint32_t layout_word = 0;
};

// Where a written collection's words ended up in page 0.
struct AttribWrittenCollection {
  std::uint32_t export_offset = 0;
  std::uint16_t type_count = 0;
  AttribLocation node_word(std::size_t index) const {
    return {0, static_cast<std::uint32_t>(export_offset + 48 + 8 * type_count + 16 * index + 8)};
  }
  AttribLocation layout_slot() const { return {0, export_offset + 40}; }
};

struct AttribFiles {
  std::vector<std::uint8_t> database;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> data_files;
};

class AttribWriter {
 public:
  static constexpr std::uint32_t kDataStart = 24;  // page-0 offset of the data area

  AttribWriter();

  void set_version(std::uint64_t version) { version_ = version; }
  void set_self_identifier(std::uint64_t id) { self_identifier_ = id; }

  // A data file named `name`; returns its page index (1, 2, ...).
  std::uint16_t add_dependency(std::string name, std::uint64_t identifier);

  // Appends bytes to a page (0: the database's data area), aligned.
  AttribLocation append(std::uint16_t page, std::span<const std::uint8_t> bytes,
                        std::uint32_t align = 4);
  AttribLocation append_zeros(std::uint16_t page, std::uint32_t count, std::uint32_t align = 4);
  // A NUL-terminated text.
  AttribLocation append_text(std::uint16_t page, std::string_view text);
  // An array block: the 8-byte head (word, count, element size, flags; the
  // flag 0x8000 puts the elements at 16) followed by the elements.
  AttribLocation append_array(std::uint16_t page, std::uint16_t count, std::uint16_t element_size,
                              std::span<const std::uint8_t> elements, bool elements_at_16 = false);
  // Overwrites bytes already appended.
  void patch(AttribLocation at, std::span<const std::uint8_t> bytes);
  void put_u32(AttribLocation at, std::uint32_t value);

  // Fix-ups of the pointer word at `word`.
  void relocate(AttribLocation word, AttribLocation target);
  void null_fixup(AttribLocation word);
  void external_fixup(AttribLocation word, std::uint16_t page, std::uint64_t value);
  // A raw entry, written as given (after the page-select entry of `page`).
  void raw_fixup(std::uint16_t page, attrib::AttributePointerEntry entry);

  // A class export whose definition table lies in `table_page`.
  std::uint32_t add_class(std::uint64_t class_key, const std::vector<AttribDefinitionSpec>& defs,
                          std::uint16_t table_page = 0);
  // A class export whose stored key differs from its export key.
  std::uint32_t add_class_as(std::uint64_t export_key, std::uint64_t stored_key,
                             const std::vector<AttribDefinitionSpec>& defs);
  AttribWrittenCollection add_collection(const AttribCollectionSpec& spec);
  // Any export with a payload in the data area; returns its offset.
  std::uint32_t add_export(std::uint64_t key, std::uint64_t type_key,
                           std::span<const std::uint8_t> payload);

  AttribFiles build() const;

 private:
  struct Fixup {
    std::uint16_t page;
    attrib::AttributePointerEntry entry;
  };
  std::vector<std::uint8_t>& page_bytes(std::uint16_t page);
  std::uint32_t page_base(std::uint16_t page) const;

  std::uint64_t version_ = 1;
  std::uint64_t self_identifier_ = 0x5e1f;
  std::vector<std::uint8_t> data_;  // page 0's data area
  std::vector<std::pair<std::string, std::uint64_t>> dependencies_;
  std::vector<std::vector<std::uint8_t>> dependency_pages_;  // each begins with the StrE head
  std::vector<attrib::AttributeExport> exports_;
  std::vector<Fixup> fixups_;
};

// A data file of one "StrE" chunk holding `texts`.
std::vector<std::uint8_t> write_string_table(const std::vector<std::string>& texts);

// A chunk: tag, size (8 + payload unless given), payload.
std::vector<std::uint8_t> write_chunk(std::string_view tag, std::span<const std::uint8_t> payload,
                                      std::optional<std::uint32_t> size = std::nullopt);

}  // namespace tarvo2::formats::testing
