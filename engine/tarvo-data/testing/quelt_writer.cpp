#include "engine/tarvo-data/testing/quelt_writer.hpp"

#include "engine/tarvo-data/src/quelt/quelt.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::testing {

using tarvo2::formats::attrib::hash_name64;

ByteVector quelt_chunk(std::string_view tag, const ByteVector& data) {
  ByteVector out(tag.begin(), tag.end());
  put_u32(out, static_cast<std::uint32_t>(data.size() + 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

ByteVector export_chunk_data(const std::vector<ExportSpec>& exports) {
  ByteVector out;
  put_u64(out, exports.size());
  for (const ExportSpec& e : exports) {
    put_u64(out, e.key);
    put_u64(out, e.kind);
    put_u32(out, e.size);
    put_u32(out, e.offset);
  }
  return out;
}

ByteVector fixup_chunk_data(const std::vector<FixupSpec>& fixups) {
  ByteVector out;
  for (const FixupSpec& f : fixups) {
    put_u32(out, f.position);
    put_u16(out, f.kind);
    put_u16(out, f.selector);
    put_u64(out, f.value);
  }
  return out;
}

QueltDatabaseWriter::QueltDatabaseWriter() {
  // Offset 0 means "no value", so real data starts further in.
  collections_bin_.assign(8, 0);
}

void QueltDatabaseWriter::add_class(std::string_view name, std::vector<FieldSpec> fields) {
  classes_.push_back({std::string(name), std::move(fields)});
}

void QueltDatabaseWriter::add_collection(std::string_view key, std::string_view class_name,
                                         std::string_view parent, std::vector<EntrySpec> entries,
                                         std::uint32_t layout_offset) {
  collections_.push_back({std::string(key), std::string(class_name), std::string(parent),
                          std::move(entries), layout_offset});
}

std::uint32_t QueltDatabaseWriter::add_bytes(const ByteVector& bytes, std::uint32_t alignment) {
  while (collections_bin_.size() % alignment != 0) collections_bin_.push_back(0);
  const auto at = static_cast<std::uint32_t>(collections_bin_.size());
  collections_bin_.insert(collections_bin_.end(), bytes.begin(), bytes.end());
  return at;
}

std::uint32_t QueltDatabaseWriter::add_text(std::string_view text) {
  ByteVector bytes(text.begin(), text.end());
  bytes.push_back(0);
  return add_bytes(bytes, 1);
}

std::uint32_t QueltDatabaseWriter::add_array(std::uint16_t capacity, std::uint16_t element_size,
                                             std::uint8_t alignment_exponent,
                                             const std::vector<ByteVector>& elements) {
  const std::uint32_t alignment = 1u << alignment_exponent;
  const std::uint32_t at = add_bytes({}, alignment < 8 ? 8 : alignment);
  put_u16(collections_bin_, capacity);
  put_u16(collections_bin_, static_cast<std::uint16_t>(elements.size()));
  put_u16(collections_bin_, element_size);
  put_u16(collections_bin_, 0);
  for (std::size_t k = 0; k < capacity; ++k) {
    while (collections_bin_.size() % alignment != 0) collections_bin_.push_back(0);
    ByteVector slot(element_size, 0);
    if (k < elements.size()) std::copy(elements[k].begin(), elements[k].end(), slot.begin());
    collections_bin_.insert(collections_bin_.end(), slot.begin(), slot.end());
  }
  return at;
}

QueltFiles QueltDatabaseWriter::build() const {
  QueltFiles files;
  std::vector<std::string> names;

  // Schema: class records in the ".qlt" after the chunk headers, field
  // tables in the ".bin".
  files.schema_bin.assign(8, 0);
  ByteVector records;
  std::vector<ExportSpec> exports;
  // Records sit in a data chunk after the export chunk.
  const std::uint32_t export_bytes = 16 + 24 * static_cast<std::uint32_t>(classes_.size()) + 8;
  for (const ClassSpec& c : classes_) {
    names.push_back(c.name);
    const auto table = static_cast<std::uint32_t>(files.schema_bin.size());
    for (const FieldSpec& f : c.fields) {
      names.push_back(f.name);
      names.push_back(f.type);
      put_u64(files.schema_bin, hash_name64(f.name));
      put_u64(files.schema_bin, hash_name64(f.type));
      put_u16(files.schema_bin, f.layout_offset);
      put_u16(files.schema_bin, f.size);
      put_u16(files.schema_bin, 0);
      files.schema_bin.push_back(f.flags);
      files.schema_bin.push_back(f.alignment_exponent);
    }
    const auto offset = export_bytes + static_cast<std::uint32_t>(records.size());
    exports.push_back({hash_name64(c.name), quelt::kQueltClassKind, 24, offset});
    put_u64(records, hash_name64(c.name));
    put_u32(records, 0);
    put_u32(records, static_cast<std::uint32_t>(c.fields.size()));
    put_u32(records, table);
    put_u32(records, 0);
  }
  const ByteVector end = quelt_chunk("EndC", {});
  files.schema_qlt = quelt_chunk("ExpN", export_chunk_data(exports));
  const ByteVector schema_records = quelt_chunk("DatN", records);
  files.schema_qlt.insert(files.schema_qlt.end(), schema_records.begin(), schema_records.end());
  files.schema_qlt.insert(files.schema_qlt.end(), end.begin(), end.end());

  records.clear();
  exports.clear();
  const std::uint32_t collection_export_bytes =
      16 + 24 * static_cast<std::uint32_t>(collections_.size()) + 8;
  for (const CollectionSpec& c : collections_) {
    names.push_back(c.key);
    names.push_back(c.parent);
    const auto offset = collection_export_bytes + static_cast<std::uint32_t>(records.size());
    exports.push_back({hash_name64(c.key), quelt::kQueltCollectionKind, 0, offset});
    put_u64(records, hash_name64(c.key));
    put_u64(records, hash_name64(c.class_name));
    put_u64(records, hash_name64(c.parent));
    put_u64(records, 0);
    put_u32(records, static_cast<std::uint32_t>(c.entries.size()));
    put_u16(records, 0);
    put_u16(records, 1);  // one type key, skipped by readers
    put_u32(records, c.layout_offset);
    put_u32(records, 0);
    put_u64(records, 0);
    for (const EntrySpec& e : c.entries) {
      put_u64(records, hash_name64(e.field));
      put_u32(records, e.value_word);
      put_u32(records, 0);
    }
  }
  files.collections_qlt = quelt_chunk("ExpN", export_chunk_data(exports));
  const ByteVector collection_records = quelt_chunk("DatN", records);
  files.collections_qlt.insert(files.collections_qlt.end(), collection_records.begin(),
                               collection_records.end());
  files.collections_qlt.insert(files.collections_qlt.end(), end.begin(), end.end());

  files.collections_bin = collections_bin_;
  if (write_names_) {
    for (const std::string& name : names) {
      if (name.empty()) continue;
      files.schema_bin.insert(files.schema_bin.end(), name.begin(), name.end());
      files.schema_bin.push_back(0);
    }
  }
  return files;
}

}  // namespace tarvo::data::testing
