#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::formats::attrib {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::AttribDefinitionSpec;
using testing::AttribWriter;
using testing::be32;
using testing::be64;
using testing::write_chunk;

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes dep_payload(std::uint64_t count) {
  Bytes p = be64(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto id = be64(i);
    p.insert(p.end(), id.begin(), id.end());
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    auto off = be32(0);
    p.insert(p.end(), off.begin(), off.end());
  }
  p.push_back('a');
  p.push_back(0);
  return p;
}

Bytes ptr_payload(const std::vector<Bytes>& entries, std::uint16_t terminator_kind = 0) {
  Bytes p = concat(entries);
  Bytes term(24, 0);
  term[5] = static_cast<std::uint8_t>(terminator_kind);
  p.insert(p.end(), term.begin(), term.end());
  return p;
}

Bytes ptr_entry(std::uint32_t offset, std::uint16_t kind, std::uint16_t page, std::uint64_t value) {
  Bytes e = be32(offset);
  e.push_back(static_cast<std::uint8_t>(kind >> 8));
  e.push_back(static_cast<std::uint8_t>(kind));
  e.push_back(static_cast<std::uint8_t>(page >> 8));
  e.push_back(static_cast<std::uint8_t>(page));
  auto v = be64(value);
  e.insert(e.end(), v.begin(), v.end());
  return e;
}

// The chunks of a minimal valid file, by name, for tests that replace one.
struct MinimalChunks {
  Bytes vers = write_chunk("Vers", be64(7));
  Bytes depn = write_chunk("DepN", dep_payload(1));
  Bytes expn = write_chunk("ExpN", be64(0));
  Bytes ptrn = write_chunk("PtrN", ptr_payload({}));
  Bytes datn = write_chunk("DatN", Bytes(16, 0));
  Bytes file() const { return concat({vers, depn, expn, ptrn, datn}); }
};

AttributeFileError parse_error(const Bytes& bytes) {
  auto parsed = parse_attribute_database_file(bytes);
  EXPECT_FALSE(parsed.ok());
  if (parsed.ok()) return {};
  return parsed.error();
}

TEST(AttributeFile, ReadsTablesClassAndCollectionWrittenByTheWriter) {
  AttribWriter w;
  w.set_version(0x1122334455667788ULL);
  const auto page = w.add_dependency("skater.bin", 0xbeef);
  const std::vector<AttribDefinitionSpec> defs = {
      {.key = 0xa1, .type_key = 0x71, .layout_offset = 4, .size = 4, .flags = 0x02},
      {.key = 0xa2, .type_key = 0x72, .size = 8, .word = 9, .flags = 0x20, .byte = 3},
  };
  w.add_class(0xc1, defs, page);
  testing::AttribCollectionSpec coll;
  coll.collection = 0xd1;
  coll.class_key = 0xc1;
  coll.parent = 0xd0;
  coll.type_keys = {0x71, 0x72};
  coll.nodes = {testing::inline_u32_node(0xa1, 0, 42)};
  const auto written = w.add_collection(coll);
  const auto files = w.build();

  auto parsed = parse_attribute_database_file(files.database);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed->version, 0x1122334455667788ULL);
  ASSERT_EQ(parsed->dependencies.size(), 1u);
  EXPECT_EQ(parsed->dependencies[0], (AttributeDependency{"skater.bin", 0xbeef, true}));
  ASSERT_EQ(parsed->exports.size(), 2u);
  EXPECT_EQ(classify_attribute_export(parsed->exports[0]), 1);
  EXPECT_EQ(classify_attribute_export(parsed->exports[1]), 2);

  const std::vector<std::size_t> lengths = {files.database.size(),
                                            files.data_files[0].second.size()};
  auto fixups = build_pointer_fixup_map(*parsed, lengths);
  ASSERT_TRUE(fixups.ok()) << fixups.error().message();
  const std::vector<std::span<const std::uint8_t>> pages = {files.database,
                                                            files.data_files[0].second};
  auto table = read_class_definitions(parsed->exports[0], pages, *fixups);
  ASSERT_TRUE(table.ok()) << table.error().message();
  EXPECT_EQ(table->page, page);
  ASSERT_EQ(table->count(), 2u);
  const auto d1 = table->at(1);
  EXPECT_EQ(d1.key, 0xa2u);
  EXPECT_EQ(d1.type_key, 0x72u);
  EXPECT_EQ(d1.size, 8);
  EXPECT_EQ(d1.word, 9);
  EXPECT_EQ(d1.flags, 0x20);
  EXPECT_EQ(d1.byte, 3);

  auto collection = read_collection_export(parsed->exports[1], files.database);
  ASSERT_TRUE(collection.ok());
  EXPECT_EQ(collection->header.collection_key, 0xd1u);
  EXPECT_EQ(collection->header.class_key, 0xc1u);
  EXPECT_EQ(collection->header.parent_key, 0xd0u);
  EXPECT_EQ(collection->type_key(1), 0x72u);
  EXPECT_EQ(collection->node(0).word, 42u);
  EXPECT_EQ(collection->node(0).flags, 0x40);
  EXPECT_EQ(collection->node_word_offset(0), written.node_word(0).offset);
}

TEST(AttributeFile, ScanRejectsBrokenChunkFraming) {
  struct Case {
    const char* name;
    Bytes bytes;
    AttributeFileError error;
  };
  const Case cases[] = {
      {"size below eight", write_chunk("Vers", {}, 7), AttributeFileError::invalid_size(0, 7)},
      {"short header", concat({write_chunk("EndC", {}), Bytes{'V', 'e', 'r'}}),
       AttributeFileError::truncated_header(8)},
      {"past the end", write_chunk("DatN", Bytes(4, 0), 20),
       AttributeFileError::chunk_outside_file(0, 20, 12)},
      {"size overflows", write_chunk("DatN", {}, 0xFFFFFFFF),
       AttributeFileError::chunk_outside_file(0, 0xFFFFFFFF, 8)},
  };
  for (const auto& c : cases) {
    auto scanned = scan_attribute_chunks(c.bytes);
    ASSERT_FALSE(scanned.ok()) << c.name;
    EXPECT_EQ(scanned.error(), c.error) << c.name << ": " << scanned.error().message();
  }
  auto empty_chunk = scan_attribute_chunks(write_chunk("EndC", {}));
  ASSERT_TRUE(empty_chunk.ok());
  EXPECT_EQ(empty_chunk->size(), 1u);
  EXPECT_EQ(empty_chunk->front().payload_start, empty_chunk->front().end);
}

TEST(AttributeFile, RequiresEachTableChunkOnce) {
  MinimalChunks m;
  ASSERT_TRUE(parse_attribute_database_file(m.file()).ok());
  const auto strE = write_chunk("StrE", Bytes{'x', 0});
  const auto endC = write_chunk("EndC", {});
  EXPECT_TRUE(parse_attribute_database_file(concat({m.file(), strE, strE, endC, endC})).ok());

  EXPECT_EQ(parse_error({}), AttributeFileError::missing_chunk(chunk_tag("Vers")));
  EXPECT_EQ(parse_error(concat({m.vers, m.depn, m.expn, m.datn})),
            AttributeFileError::missing_chunk(chunk_tag("PtrN")));
  EXPECT_EQ(parse_error(concat({m.file(), m.datn})),
            AttributeFileError::duplicate_chunk(chunk_tag("DatN")));
  // Found in the fixed order, so a missing table outranks a later duplicate.
  EXPECT_EQ(parse_error(concat({m.vers, m.expn, m.ptrn, m.datn, m.datn})),
            AttributeFileError::missing_chunk(chunk_tag("DepN")));
}

TEST(AttributeFile, RejectsMalformedTablePayloads) {
  const auto invalid = [](std::string_view tag) {
    return AttributeFileError::invalid_chunk_payload({tag[0], tag[1], tag[2], tag[3]});
  };
  struct Case {
    const char* name;
    Bytes MinimalChunks::*chunk;
    Bytes replacement;
    AttributeFileError error;
  };
  Bytes depn_no_nul = be64(2);
  for (int i = 0; i < 2; ++i) {
    auto id = be64(1);
    depn_no_nul.insert(depn_no_nul.end(), id.begin(), id.end());
  }
  for (int i = 0; i < 2; ++i) {
    auto off = be32(0);
    depn_no_nul.insert(depn_no_nul.end(), off.begin(), off.end());
  }
  depn_no_nul.push_back('a');
  Bytes depn_bad_utf8 = depn_no_nul;
  depn_bad_utf8.back() = 0xC3;
  depn_bad_utf8.push_back('(');
  depn_bad_utf8.push_back(0);

  const Case cases[] = {
      {"no dependency entries", &MinimalChunks::depn, write_chunk("DepN", be64(0)),
       invalid("DepN")},
      {"dependency count beyond the chunk", &MinimalChunks::depn, write_chunk("DepN", be64(1000)),
       invalid("DepN")},
      {"dependency count overflows", &MinimalChunks::depn,
       write_chunk("DepN", be64(0x4000000000000000ULL)),
       AttributeFileError::integer_overflow(0x4000000000000000ULL)},
      {"dependency name without terminator", &MinimalChunks::depn, write_chunk("DepN", depn_no_nul),
       invalid("DepN")},
      {"dependency name not UTF-8", &MinimalChunks::depn, write_chunk("DepN", depn_bad_utf8),
       AttributeFileError::invalid_utf8_dependency_name({0, 1})},
      {"export count beyond the chunk", &MinimalChunks::expn, write_chunk("ExpN", be64(1)),
       invalid("ExpN")},
      {"pointer table of 30 bytes", &MinimalChunks::ptrn, write_chunk("PtrN", Bytes(30, 0)),
       invalid("PtrN")},
      {"pointer entry of kind 5", &MinimalChunks::ptrn,
       write_chunk("PtrN", ptr_payload({ptr_entry(0, 5, 0, 0)})), invalid("PtrN")},
      {"terminator of an entry kind", &MinimalChunks::ptrn, write_chunk("PtrN", ptr_payload({}, 3)),
       invalid("PtrN")},
  };
  for (const auto& c : cases) {
    MinimalChunks m;
    m.*(c.chunk) = c.replacement;
    const auto error = parse_error(m.file());
    EXPECT_EQ(error, c.error) << c.name << ": " << error.message();
  }

  // The version may run into the next chunk but not past the file.
  MinimalChunks m;
  EXPECT_EQ(parse_error(concat({m.depn, m.expn, m.ptrn, m.datn, write_chunk("Vers", {})})),
            invalid("Vers"));
  m.vers = write_chunk("Vers", {});
  EXPECT_TRUE(parse_attribute_database_file(m.file()).ok());

  MinimalChunks nonzero_terminator;
  auto ptr = ptr_payload({});
  ptr[20] = 1;
  nonzero_terminator.ptrn = write_chunk("PtrN", ptr);
  EXPECT_EQ(parse_error(nonzero_terminator.file()), invalid("PtrN"));
}

TEST(AttributeFile, KeepsDependenciesAndPointerEntries) {
  MinimalChunks m;
  m.depn = write_chunk("DepN", dep_payload(1));
  m.ptrn = write_chunk("PtrN", ptr_payload({ptr_entry(0, 2, 0, 0)}));
  auto parsed = parse_attribute_database_file(m.file());
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->dependencies.empty());  // entry 0 is the file itself
  ASSERT_EQ(parsed->pointers.size(), 1u);
  EXPECT_EQ(parsed->pointers[0].kind, 2);
  EXPECT_EQ(parsed->version, 7u);
}

TEST(AttributeFile, ExportsMustLieInTheDataChunk) {
  AttribWriter w;
  w.add_export(1, 0x999, Bytes(8, 0));
  auto files = w.build();
  ASSERT_TRUE(parse_attribute_database_file(files.database).ok());

  // Point the one export 8 bytes before the data area.
  auto parsed = parse_attribute_database_file(files.database);
  const auto bytes = files.database;
  std::size_t export_entry = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 'E' && bytes[i + 1] == 'x' && bytes[i + 2] == 'p' && bytes[i + 3] == 'N') {
      export_entry = i + 16;
    }
  }
  auto moved = bytes;
  const auto offset = be32(AttribWriter::kDataStart - 8);
  std::copy(offset.begin(), offset.end(), moved.begin() + export_entry + 20);
  EXPECT_EQ(parse_error(moved), AttributeFileError::invalid_chunk_payload(chunk_tag("ExpN")));
  auto oversized = bytes;
  const auto size = be32(0x10000);
  std::copy(size.begin(), size.end(), oversized.begin() + export_entry + 16);
  EXPECT_EQ(parse_error(oversized), AttributeFileError::invalid_chunk_payload(chunk_tag("ExpN")));
}

TEST(AttributeFile, FixupMapChecksEveryEntryAgainstThePages) {
  const auto ptrn_error = AttributeFileError::invalid_chunk_payload(chunk_tag("PtrN"));
  AttributeFile file;
  file.dependencies.push_back({"a.bin", 1, true});
  const std::vector<std::size_t> lengths = {64, 32};
  const auto entry = [](std::uint32_t offset, std::uint16_t kind, std::uint16_t page,
                        std::uint64_t value) {
    return AttributePointerEntry{value, offset, kind, page};
  };
  struct Case {
    const char* name;
    std::vector<AttributePointerEntry> entries;
    bool ok;
  };
  const Case cases[] = {
      {"relocation to the last byte", {entry(0, 2, 0, 0), entry(0, 3, 1, 31)}, true},
      {"relocation to the page length", {entry(0, 2, 0, 0), entry(0, 3, 1, 32)}, false},
      {"relocation to a missing page", {entry(0, 2, 0, 0), entry(0, 3, 2, 0)}, false},
      {"external with any value", {entry(0, 2, 1, 0), entry(28, 4, 1, ~0ULL)}, true},
      {"word past its page", {entry(0, 2, 1, 0), entry(29, 1, 0, 0)}, false},
      {"entry before a page select", {entry(0, 1, 0, 0)}, false},
      {"select of a missing page", {entry(0, 2, 2, 0)}, false},
      {"same word twice, agreeing",
       {entry(0, 2, 0, 0), entry(8, 1, 0, 0), entry(8, 1, 0, 0)},
       false},
      {"same word from two selects",
       {entry(0, 2, 0, 0), entry(8, 1, 0, 0), entry(0, 2, 1, 0), entry(0, 2, 0, 0),
        entry(8, 3, 1, 0)},
       false},
  };
  for (const auto& c : cases) {
    file.pointers = c.entries;
    auto map = build_pointer_fixup_map(file, lengths);
    EXPECT_EQ(map.ok(), c.ok) << c.name;
    if (!c.ok && !map.ok()) {
      EXPECT_EQ(map.error(), ptrn_error) << c.name;
    }
  }

  file.pointers = {entry(0, 2, 1, 0), entry(12, 3, 0, 40), entry(0, 2, 0, 0), entry(4, 1, 0, 0)};
  auto map = build_pointer_fixup_map(file, lengths);
  ASSERT_TRUE(map.ok());
  ASSERT_NE(map->find(1, 12), nullptr);
  EXPECT_EQ(*map->find(1, 12),
            (AttributePointerTarget{AttributePointerTarget::Kind::kInPage, 0, 40}));
  EXPECT_EQ(map->find(0, 4)->kind, AttributePointerTarget::Kind::kNull);
  EXPECT_EQ(map->find(0, 12), nullptr);
  EXPECT_EQ(map->first_in(1, 9, 15), std::optional<std::uint32_t>(12));
  EXPECT_EQ(map->first_in(1, 13, 40), std::nullopt);

  const std::vector<std::size_t> one_page = {64};
  EXPECT_FALSE(build_pointer_fixup_map(file, one_page).ok());
}

TEST(AttributeFile, CollectionExportSizeMustMatchItsCounts) {
  AttribWriter w;
  testing::AttribCollectionSpec spec;
  spec.collection = 1;
  spec.class_key = 2;
  spec.type_keys = {5};
  spec.nodes = {testing::inline_u32_node(9, 0, 1)};
  w.add_collection(spec);
  const auto files = w.build();
  auto parsed = parse_attribute_database_file(files.database);
  ASSERT_TRUE(parsed.ok());
  auto entry = parsed->exports[0];
  ASSERT_TRUE(read_collection_export(entry, files.database).ok());
  entry.size += 1;
  auto longer = read_collection_export(entry, files.database);
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(longer.error(), AttributeFileError::invalid_chunk_payload(chunk_tag("ExpN")));
  entry.size = 40;
  EXPECT_FALSE(read_collection_export(entry, files.database).ok());
  entry.size = 48 + 8 + 16;
  entry.offset = static_cast<std::uint32_t>(files.database.size() - 8);
  EXPECT_FALSE(read_collection_export(entry, files.database).ok());
}

TEST(AttributeFile, ClassDefinitionsNeedAnInPageTableThatFits) {
  AttribWriter w;
  const auto x = w.add_class(0xc1, {{.key = 1, .type_key = 2, .size = 4}});
  const auto files = w.build();
  auto parsed = parse_attribute_database_file(files.database);
  ASSERT_TRUE(parsed.ok());
  const std::vector<std::size_t> lengths = {files.database.size()};
  auto map = build_pointer_fixup_map(*parsed, lengths);
  ASSERT_TRUE(map.ok());
  const std::vector<std::span<const std::uint8_t>> pages = {files.database};
  ASSERT_TRUE(read_class_definitions(parsed->exports[0], pages, *map).ok());

  // A definition count that runs the table off the page.
  auto big = files.database;
  const auto count = be32(1000);
  std::copy(count.begin(), count.end(), big.begin() + x + 12);
  const std::vector<std::span<const std::uint8_t>> big_pages = {big};
  auto overrun = read_class_definitions(parsed->exports[0], big_pages, *map);
  ASSERT_FALSE(overrun.ok());
  EXPECT_EQ(overrun.error(), AttributeFileError::invalid_chunk_payload(chunk_tag("ExpN")));

  // No fix-up on the table pointer.
  AttributeFixupMap empty;
  auto unrelocated = read_class_definitions(parsed->exports[0], pages, empty);
  ASSERT_FALSE(unrelocated.ok());
  EXPECT_EQ(unrelocated.error(), AttributeFileError::invalid_chunk_payload(chunk_tag("PtrN")));

  auto not_a_class = parsed->exports[0];
  not_a_class.size = 41;
  EXPECT_FALSE(read_class_export(not_a_class, files.database).ok());
}

TEST(AttributeFile, SummaryExportNeedsSixteenBytes) {
  const Bytes page(64, 0x11);
  AttributeExport e{1, kSummaryExportType, 16, 8};
  auto summary = read_summary_export(e, page);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->words[2], 0x11111111u);
  e.size = 15;
  EXPECT_FALSE(read_summary_export(e, page).ok());
}

TEST(AttributeFile, ReadsStringTableTextsWithOffsets) {
  auto bytes = testing::write_string_table({"alpha", "", "beta"});
  bytes.push_back(0xEE);  // after the chunk: not part of the table
  auto table = read_string_table(bytes);
  ASSERT_TRUE(table.ok()) << table.error().message();
  ASSERT_EQ(table->strings.size(), 2u);
  EXPECT_EQ(table->strings[0].offset, 8u);
  EXPECT_EQ(table->strings[0].text, "alpha");
  EXPECT_EQ(table->strings[1].offset, 15u);
  EXPECT_EQ(table->strings[1].text, "beta");
  EXPECT_EQ(table->payload_end, bytes.size() - 1);

  const auto strE = chunk_tag("StrE");
  EXPECT_EQ(read_string_table(write_chunk("StrN", {})).error(),
            AttributeFileError::missing_chunk(strE));
  EXPECT_EQ(read_string_table(Bytes{'S', 't', 'r', 'E', 0}).error(),
            AttributeFileError::invalid_chunk_payload(strE));
  EXPECT_EQ(read_string_table(write_chunk("StrE", Bytes{'a', 'b'})).error(),
            AttributeFileError::invalid_chunk_payload(strE));
  EXPECT_EQ(read_string_table(write_chunk("StrE", {}, 9)).error(),
            AttributeFileError::invalid_chunk_payload(strE));
  EXPECT_EQ(read_string_table(write_chunk("StrE", Bytes{'o', 'k', 0, 0xE2, 0x82, 0})).error(),
            AttributeFileError::invalid_utf8_dependency_name({0, std::nullopt}));
}

TEST(AttributeFile, MessagesNameTheVariantAndItsFields) {
  const struct {
    AttributeFileError error;
    const char* text;
  } cases[] = {
      {AttributeFileError::missing_chunk(chunk_tag("Vers")),
       "invalid Quendal chunk file: MissingChunk(\"Vers\")"},
      {AttributeFileError::chunk_outside_file(8, 20, 12),
       "invalid Quendal chunk file: ChunkOutsideFile { offset: 8, size: 20, file_size: 12 }"},
      {AttributeFileError::invalid_utf8_dependency_name({3, 1}),
       "invalid Quendal chunk file: InvalidUtf8DependencyName(Utf8Error { valid_up_to: 3, "
       "error_len: Some(1) })"},
      {AttributeFileError::integer_overflow(5), "invalid Quendal chunk file: IntegerOverflow(5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace tarvo2::formats::attrib