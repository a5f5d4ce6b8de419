#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace tarvo2::formats::qar {
namespace {

using namespace testing;  // NOLINT: fixture writers
using Bytes = std::vector<std::uint8_t>;

std::vector<QarFixtureEntry> three_entries() {
  return {raw_entry("data\\db\\skater.bin", "skater"), raw_entry("readme.txt", "r"),
          raw_entry("data\\db\\Board.bin", "board!")};
}

struct LayoutCase {
  const char* name;
  QarWriterOptions options;
  ArchiveTocKind kind;
};

TEST(ArchiveToc, ParsesEveryLayoutAsWritten) {
  const LayoutCase cases[] = {
      {"QAR width 4", {QarLayout::kNamed, '4'}, ArchiveTocKind::kQar},
      {"QAR width F", {QarLayout::kNamed, 'F'}, ArchiveTocKind::kQar},
      {"QAR width 2", {QarLayout::kNamed, '2'}, ArchiveTocKind::kQar},
      {"QAR width 8", {QarLayout::kNamed, '8'}, ArchiveTocKind::kQar},
      {"KQ 16-byte units", {QarLayout::kKq, '4', 0}, ArchiveTocKind::kKq},
      {"KQ 64-byte units, wide records", {QarLayout::kKq, '4', 0x10200}, ArchiveTocKind::kKq},
  };
  const auto entries = three_entries();
  for (const auto& c : cases) {
    const WrittenQar qar = write_qar(entries, c.options);
    auto toc = parse_archive_toc(qar.bytes);
    ASSERT_TRUE(toc.ok()) << c.name << ": " << toc.error().message();
    EXPECT_EQ(toc->kind, c.kind) << c.name;
    EXPECT_EQ(toc->table_length, qar.table_length) << c.name;
    ASSERT_EQ(toc->entries.size(), 3u) << c.name;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const auto& e = toc->entries[i];
      ASSERT_NE(e.name(), nullptr);
      EXPECT_EQ(*e.name(), entries[i].name) << c.name;
      EXPECT_EQ(e.index, i);
      EXPECT_EQ(e.stored_size, entries[i].stored.size()) << c.name;
      EXPECT_EQ(e.unpacked_size, e.stored_size) << c.name;
      const Bytes at(qar.bytes.begin() + static_cast<std::ptrdiff_t>(e.offset),
                     qar.bytes.begin() + static_cast<std::ptrdiff_t>(e.offset + e.stored_size));
      EXPECT_EQ(at, entries[i].stored) << c.name << " entry " << i;
    }
  }
}

TEST(ArchiveToc, Qos4IsSortedByHashStablyAndFillsUnpackedSizes) {
  std::vector<QarFixtureEntry> entries = {
      {"b", Bytes(100, 1), 0, 0x30},
      {"first twin", Bytes(5, 2), 9, 0x10},
      {"a", Bytes(3, 3), 0, 0xFFFFFFF0},
      {"second twin", Bytes(6, 4), 0, 0x10},
  };
  const WrittenQar qar = write_qar(entries, {QarLayout::kQos4});
  auto toc = parse_archive_toc(qar.bytes);
  ASSERT_TRUE(toc.ok()) << toc.error().message();
  EXPECT_EQ(toc->kind, ArchiveTocKind::kQos4);
  EXPECT_EQ(toc->header_value, 0x01020304u);  // as the bytes stand, not swapped
  std::vector<std::uint32_t> order;
  for (const auto& e : toc->entries) order.push_back(e.index);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 0, 2}));
  EXPECT_EQ(toc->entries[0].unpacked_size, 9u);
  EXPECT_EQ(toc->entries[2].unpacked_size, 100u);  // 0 in the table: the stored size

  const ArchiveTocEntry* twin = find_archive_entry_by_hash(*toc, 0x10);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->index, 1u);
  EXPECT_EQ(find_archive_entry_by_hash(*toc, 0x11), nullptr);
}

TEST(ArchiveToc, Qos4TableLengthMustHoldItsRecords) {
  WrittenQar qar = write_qar(three_entries(), {QarLayout::kQos4});
  ASSERT_EQ(qar.table_length, 16u + 16 * 3);
  ASSERT_TRUE(parse_archive_toc(qar.bytes).ok());
  store_be(qar.bytes, 12, 16 + 16 * 3 - 1, 4);
  auto toc = parse_archive_toc(qar.bytes);
  ASSERT_FALSE(toc.ok());
  EXPECT_EQ(toc.error().message(), "EntryTableOverflow");
}

TEST(ArchiveToc, KqOffsetUnitsAndFolderNames) {
  const auto entries = three_entries();
  for (const std::uint32_t flags : {0u, 0x200u}) {
    WrittenQar qar = write_qar(entries, {QarLayout::kKq, '4', flags});
    store_be(qar.bytes, 48, 3, 4);  // first entry's offset in units
    auto toc = parse_archive_toc(qar.bytes);
    ASSERT_TRUE(toc.ok()) << toc.error().message();
    EXPECT_EQ(toc->entries[0].offset, flags != 0 ? 192u : 48u);
    EXPECT_EQ(toc->kq_flags, flags);
    EXPECT_EQ(toc->header_value, 0x1234u);
  }

  // A folder index past the folder table leaves the bare name; `/` in stored
  // names becomes `\`.
  WrittenQar qar = write_qar(std::vector{raw_entry("dir\\x.bin", "x")}, {QarLayout::kKq});
  const std::size_t names_at = base::load_u32_be(qar.bytes, 12);
  qar.bytes[names_at + 1] = 7;  // folder 7 of 1
  qar.bytes[names_at + 3] = '/';
  auto toc = parse_archive_toc(qar.bytes);
  ASSERT_TRUE(toc.ok()) << toc.error().message();
  EXPECT_EQ(*toc->entries[0].name(), "x\\bin");
}

TEST(ArchiveToc, NamesAreDecodedLossily) {
  WrittenQar qar = write_qar(std::vector{raw_entry("ab\xC3(.txt", "x")}, {QarLayout::kNamed});
  auto toc = parse_archive_toc(qar.bytes);
  ASSERT_TRUE(toc.ok());
  EXPECT_EQ(*toc->entries[0].name(), "ab\xEF\xBF\xBD(.txt");
}

struct ErrorCase {
  const char* name;
  Bytes bytes;
  std::string message;
};

Bytes with(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> patch) {
  return patched(std::move(bytes), at, patch);
}

TEST(ArchiveToc, ReportsMalformedTables) {
  const Bytes named = write_qar(three_entries(), {QarLayout::kNamed}).bytes;
  const Bytes empty_named = write_qar({}, {QarLayout::kNamed}).bytes;
  const Bytes kq = write_qar(three_entries(), {QarLayout::kKq}).bytes;
  const Bytes empty_kq = write_qar({}, {QarLayout::kKq}).bytes;  // exactly its 48-byte header
  const ErrorCase cases[] = {
      {"fewer than 16 bytes", Bytes(named.begin(), named.begin() + 15), "TruncatedHeader"},
      {"unknown magic", with(named, 0, {'Z', 'I', 'P', '!'}), "UnknownMagic([90, 73, 80, 33])"},
      {"width character outside 1-9, 4, F", with(empty_named, 3, {'X'}),
       "UnsupportedNamedWidth(88)"},
      {"width 9 with an entry", with(named, 3, {'9'}), "UnsupportedNamedWidth(9)"},
      {"table longer than the bytes", with(named, 12, {0, 0, 0x10, 0}),
       fmt::format("HeaderOutsideFile {{ declared: 4096, actual: {} }}", named.size())},
      {"table shorter than its header", with(named, 12, {0, 0, 0, 15}),
       fmt::format("HeaderOutsideFile {{ declared: 15, actual: {} }}", named.size())},
      {"name reaching the table's end", with(named, 12, {0, 0, 0, 30}),
       "UnterminatedName { entry: 0 }"},
      {"record fields past the bytes",
       with(Bytes(empty_named.begin(), empty_named.end()), 8, {0, 0, 0, 1}), "EntryTableOverflow"},
      {"KQ shorter than its header", Bytes(kq.begin(), kq.begin() + 40), "TruncatedHeader"},
      {"KQ name width below 2", with(kq, 20, {1}), "EntryTableOverflow"},
      {"KQ entry records past the bytes", with(empty_kq, 4, {0, 0, 0, 1}), "TruncatedHeader"},
      {"KQ table past the bytes", with(kq, 16, {0x7F, 0, 0, 0}),
       fmt::format("HeaderOutsideFile {{ declared: {}, actual: {} }}",
                   base::load_u32_be(kq, 12) + 0x7F000000ull, kq.size())},
  };
  for (const auto& c : cases) {
    auto toc = parse_archive_toc(c.bytes);
    ASSERT_FALSE(toc.ok()) << c.name;
    EXPECT_EQ(toc.error().message(), c.message) << c.name;
  }
  // Width 9 is only refused once a record is read.
  EXPECT_TRUE(parse_archive_toc(with(empty_named, 3, {'9'})).ok());
}

TEST(ArchiveToc, NameLookupFoldsCaseAndKeepsTheFirst) {
  const std::vector<QarFixtureEntry> entries = {raw_entry("Data\\A.bin", "first"),
                                                raw_entry("data\\a.BIN", "second"),
                                                raw_entry("data\\a.bin2", "longer")};
  auto toc = parse_archive_toc(write_qar(entries, {QarLayout::kNamed}).bytes);
  ASSERT_TRUE(toc.ok());
  const ArchiveTocEntry* e = find_archive_entry_by_name(*toc, "DATA\\a.bin");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->index, 0u);
  EXPECT_EQ(find_archive_entry_by_name(*toc, "data\\a.bi"), nullptr);
  EXPECT_EQ(archive_name_hash(""), 5381u);
  EXPECT_EQ(archive_name_hash("a"), 5381u * 33 + 'a');
}

TEST(ArchiveToc, HeaderLengthOnlyForKq) {
  const Bytes kq = write_qar(three_entries(), {QarLayout::kKq}).bytes;
  EXPECT_EQ(archive_header_length(kq), write_qar(three_entries(), {QarLayout::kKq}).table_length);
  EXPECT_EQ(archive_header_length(std::span(kq).first(19)), std::nullopt);
  EXPECT_EQ(archive_header_length(write_qar(three_entries(), {QarLayout::kNamed}).bytes),
            std::nullopt);
}

}  // namespace
}  // namespace tarvo2::formats::qar