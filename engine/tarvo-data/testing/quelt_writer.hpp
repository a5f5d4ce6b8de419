#pragma once

// Builds small Quelt attribute databases for tests: chunk framing, export and
// fix-up chunks, and a database writer that lays out classes, collections and
// values from a readable description.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::data::testing {

using ByteVector = std::vector<std::uint8_t>;

void put_u16(ByteVector& out, std::uint16_t v);
void put_u32(ByteVector& out, std::uint32_t v);
void put_u64(ByteVector& out, std::uint64_t v);

// Tag, length (data + 8), data.
ByteVector quelt_chunk(std::string_view tag, const ByteVector& data);

struct ExportSpec {
  std::uint64_t key = 0;
  std::uint64_t kind = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};
// Count, then 24 bytes per export.
ByteVector export_chunk_data(const std::vector<ExportSpec>& exports);

struct FixupSpec {
  std::uint32_t position = 0;
  std::uint16_t kind = 0;
  std::uint16_t selector = 0;
  std::uint64_t value = 0;
};
ByteVector fixup_chunk_data(const std::vector<FixupSpec>& fixups);

struct QueltFiles {
  ByteVector schema_qlt;
  ByteVector schema_bin;
  ByteVector collections_qlt;
  ByteVector collections_bin;
};

class QueltDatabaseWriter {
 public:
  struct FieldSpec {
    std::string name;
    std::string type;
    std::uint16_t size = 4;
    std::uint8_t flags = 0;  // 0x01 array, 0x02 in the layout block
    std::uint8_t alignment_exponent = 0;
    std::uint16_t layout_offset = 0;
  };
  struct EntrySpec {
    std::string field;
    std::uint32_t value_word = 0;  // the value itself, or its offset in the bin
  };

  QueltDatabaseWriter();

  void add_class(std::string_view name, std::vector<FieldSpec> fields);
  void add_collection(std::string_view key, std::string_view class_name, std::string_view parent,
                      std::vector<EntrySpec> entries, std::uint32_t layout_offset = 0);

  // Data in the collections bin; each gives the offset it was placed at.
  std::uint32_t add_bytes(const ByteVector& bytes, std::uint32_t alignment = 4);
  std::uint32_t add_text(std::string_view text);
  // An array header and `capacity` slots of `element_size` bytes on
  // multiples of 2^alignment_exponent; `elements` fill the first slots.
  std::uint32_t add_array(std::uint16_t capacity, std::uint16_t element_size,
                          std::uint8_t alignment_exponent, const std::vector<ByteVector>& elements);

  // Whether names are written into the bins as zero-terminated texts, so
  // that the reader can name the keys (default: yes).
  void set_write_names(bool write) { write_names_ = write; }

  QueltFiles build() const;

 private:
  struct ClassSpec {
    std::string name;
    std::vector<FieldSpec> fields;
  };
  struct CollectionSpec {
    std::string key, class_name, parent;
    std::vector<EntrySpec> entries;
    std::uint32_t layout_offset = 0;
  };
  std::vector<ClassSpec> classes_;
  std::vector<CollectionSpec> collections_;
  ByteVector collections_bin_;
  bool write_names_ = true;
};

}  // namespace tarvo::data::testing
