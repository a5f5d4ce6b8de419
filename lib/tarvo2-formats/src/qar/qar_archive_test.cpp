#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/qar/chunked_entry.hpp"
#include "lib/tarvo2-formats/src/qar/read_hook.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-formats/testing/vlorex_encoder.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::qar {
namespace {

using namespace testing;  // NOLINT: fixture writers
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 5));
  return b;
}

const Bytes kBig = pattern(5000);

std::vector<QarFixtureEntry> mixed_entries() {
  return {raw_entry("data\\raw.txt", "raw bytes"),
          packed_entry("data\\packed.txt", "packed packed packed packed bytes"),
          {"data\\chunked.bin", chunkref_bytes(kBig, 1024), 5000, std::nullopt},
          {"data\\rawchunks.bin", chunkref_bytes(kBig, 700, true), 5000, std::nullopt}};
}

MountedArchive mount(const WrittenQar& qar, std::string path = "mem.qar") {
  auto archive = open_archive(memory_source(std::move(path), qar.bytes));
  if (!archive) throw std::runtime_error(archive.error().message());
  return std::move(*archive);
}

TEST(QarArchive, ReadsRawPackedAndChunkedEntriesInEveryLayout) {
  for (const QarLayout layout : {QarLayout::kQos4, QarLayout::kNamed, QarLayout::kKq}) {
    const MountedArchive archive = mount(write_qar(mixed_entries(), {layout}));
    const std::pair<const char*, Bytes> expected[] = {
        {"data/raw.txt", bytes_of("raw bytes")},
        {"data\\packed.txt", bytes_of("packed packed packed packed bytes")},
        {"data\\chunked.bin", kBig},
        {"data/rawchunks.bin", kBig},
    };
    for (const auto& [path, bytes] : expected) {
      auto read = read_archive_entry(archive, path);
      ASSERT_TRUE(read.ok()) << path << ": " << read.error().message();
      EXPECT_EQ(*read, bytes) << path;
    }
    auto missing = read_archive_entry(archive, "data/none.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "QAR entry not found: data\\none.txt");
  }
}

TEST(QarArchive, OnlyHashKeyedEntriesMustMatchTheirUnpackedSize) {
  QarFixtureEntry wrong = packed_entry("data\\x.txt", "twelve bytes");
  wrong.unpacked_size = 13;
  QarFixtureEntry raw = raw_entry("data\\y.txt", "0123456789");
  raw.unpacked_size = 11;
  const std::vector<QarFixtureEntry> entries = {wrong, raw};

  const MountedArchive hashed = mount(write_qar(entries, {QarLayout::kQos4}));
  for (const char* path : {"data\\x.txt", "data\\y.txt"}) {
    auto read = read_archive_entry(hashed, path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().message(), path[5] == 'x'
                                          ? "QAR entry expected 13 unpacked bytes, got 12"
                                          : "QAR entry expected 11 unpacked bytes, got 10");
  }
  const MountedArchive named = mount(write_qar(entries, {QarLayout::kKq}));
  EXPECT_EQ(*read_archive_entry(named, "data\\x.txt"), bytes_of("twelve bytes"));
}

TEST(QarArchive, RangeReadsReportLengthAndStorage) {
  const MountedArchive archive = mount(write_qar(mixed_entries(), {QarLayout::kQos4}));
  struct Case {
    const char* path;
    std::uint64_t start, end;
    std::uint64_t logical_length;
    StorageKind kind;
  };
  const Case cases[] = {
      {"data\\raw.txt", 4, 9, 9, StorageKind::kRaw},
      {"data\\raw.txt", 0, 0, 9, StorageKind::kRaw},
      {"data\\packed.txt", 0, 0, 33, StorageKind::kPacked},
      {"data\\packed.txt", 7, 13, 33, StorageKind::kPacked},
      {"data\\chunked.bin", 1000, 3100, 5000, StorageKind::kChunked},
      {"data\\rawchunks.bin", 4990, 5000, 5000, StorageKind::kChunked},
  };
  for (const auto& c : cases) {
    const ArchiveTocEntry* entry = archive.find_entry(c.path);
    ASSERT_NE(entry, nullptr);
    auto range = read_archive_entry_range(archive, *entry, c.start, c.end);
    ASSERT_TRUE(range.ok()) << c.path << ": " << range.error().message();
    EXPECT_EQ(range->logical_length, c.logical_length) << c.path;
    EXPECT_EQ(range->kind, c.kind) << c.path;
    const Bytes whole = *read_archive_entry_data(archive, *entry);
    EXPECT_EQ(range->bytes, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(c.start),
                                  whole.begin() + static_cast<std::ptrdiff_t>(c.end)))
        << c.path;
  }

  const ArchiveTocEntry& raw = *archive.find_entry("data\\raw.txt");
  EXPECT_EQ(read_archive_entry_range(archive, raw, 5, 10).error().message(),
            "QAR logical range 5..10 is outside 9 bytes");
  EXPECT_EQ(read_archive_entry_range(archive, raw, 5, 4).error().message(),
            "QAR logical range is reversed: 5..4");
}

// Counts the bytes a read takes from its source.
class CountingSource final : public ArchiveDataSource {
 public:
  explicit CountingSource(Bytes bytes) : inner_(memory_source("count.qar", std::move(bytes))) {}
  const std::string& path() const override { return inner_->path(); }
  base::Result<std::unique_ptr<GameDataReader>, disc::IoError> open() const override {
    class Reader final : public GameDataReader {
     public:
      Reader(std::unique_ptr<GameDataReader> inner, std::uint64_t& total)
          : inner_(std::move(inner)), total_(total) {}
      std::uint64_t size() const override { return inner_->size(); }
      base::Result<void, disc::IoError> read_exact_at(std::uint64_t offset,
                                                std::span<std::uint8_t> out) override {
        total_ += out.size();
        return inner_->read_exact_at(offset, out);
      }

     private:
      std::unique_ptr<GameDataReader> inner_;
      std::uint64_t& total_;
    };
    auto inner = TARVO2_TRY(inner_->open());
    return std::unique_ptr<GameDataReader>(std::make_unique<Reader>(std::move(inner), read_));
  }
  std::uint64_t read() const { return read_; }

 private:
  std::shared_ptr<const ArchiveDataSource> inner_;
  mutable std::uint64_t read_ = 0;
};

TEST(QarArchive, RangeReadOfARawEntryReadsOnlyTheRange) {
  const Bytes data = pattern(100000);
  const auto source = std::make_shared<CountingSource>(
      write_qar(std::vector<QarFixtureEntry>{{"big.bin", data, 0, std::nullopt}},
                {QarLayout::kQos4})
          .bytes);
  auto archive = open_archive(source);
  ASSERT_TRUE(archive.ok());
  const std::uint64_t before = source->read();
  auto range = read_archive_entry_range(*archive, archive->toc().entries[0], 50000, 50100);
  ASSERT_TRUE(range.ok()) << range.error().message();
  EXPECT_EQ(range->bytes, Bytes(data.begin() + 50000, data.begin() + 50100));
  EXPECT_EQ(source->read() - before, 2u + 100u);  // the storage peek, then the range
}

TEST(QarArchive, RangeReadOfRawEntryOverflowingTheOffsetFails) {
  WrittenQar qar = write_qar(std::vector{raw_entry("a", "abcdef")}, {QarLayout::kNamed, '8'});
  for (int i = 0; i < 8; ++i) qar.bytes[16 + static_cast<std::size_t>(i)] = 0xFF;
  const MountedArchive archive = mount(qar);
  auto range = read_archive_entry_range(archive, archive.toc().entries[0], 1, 2);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error().message(), "QAR archive offset overflow: 18446744073709551615 + 1");
}

TEST(QarArchive, EntryBeginningChButNotChunkrefIsRawInRangeReads) {
  const MountedArchive archive =
      mount(write_qar(std::vector{raw_entry("c", "cheese and chunks")}, {QarLayout::kNamed}));
  auto range = read_archive_entry_range(archive, archive.toc().entries[0], 0, 6);
  ASSERT_TRUE(range.ok()) << range.error().message();
  EXPECT_EQ(range->bytes, bytes_of("cheese"));
  EXPECT_EQ(range->kind, StorageKind::kRaw);
  EXPECT_EQ(*read_archive_entry(archive, "c"), bytes_of("cheese and chunks"));
}

TEST(QarArchive, StoredBytesPastTheArchiveAreAnIoErrorWithoutAllocating) {
  WrittenQar qar = write_qar(std::vector{raw_entry("a", "abc")}, {QarLayout::kQos4});
  for (int i = 0; i < 4; ++i) qar.bytes[20 + static_cast<std::size_t>(i)] = 0xFF;  // 4 GiB stored
  const MountedArchive archive = mount(qar);
  auto read = read_archive_entry_data(archive, archive.toc().entries[0]);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "<archive payload>: failed to fill whole buffer");
}

struct ChunkCase {
  const char* name;
  Bytes stored;
  std::string message;
};

TEST(ChunkedEntry, ReportsMalformedChunkLists) {
  const Bytes good = chunkref_bytes(kBig, 1024);
  const Bytes raw = chunkref_bytes(pattern(100), 40, true);
  const ChunkCase cases[] = {
      {"wrong tag", patched(good, 0, {'C'}),
       "QAR chunked entry is malformed: missing chunkref tag"},
      {"11 bytes", Bytes(good.begin(), good.begin() + 11),
       "QAR chunked entry is malformed: truncated header"},
      {"version 3", patched(good, 8, {0, 0, 0, 3}),
       "QAR chunked entry is malformed: unsupported version"},
      {"no room for the counts", Bytes(good.begin(), good.begin() + 20),
       "QAR chunked entry is malformed: truncated header"},
      {"record header past the end", Bytes(good.begin(), good.begin() + 44),
       "QAR chunked entry is malformed: truncated header"},
      {"chunk data past the end", Bytes(good.begin(), good.begin() + 60),
       "QAR chunked entry is malformed: chunk outside entry"},
      // Total 90 of 100 raw bytes: the third chunk overshoots.
      {"raw chunks past the total", patched(raw, 12, {0, 0, 0, 90}),
       "QAR entry expected 90 unpacked bytes, got 100"},
      {"fewer chunks than the total", patched(raw, 20, {0, 0, 0, 2}),
       "QAR entry expected 100 unpacked bytes, got 80"},
      // A packed chunk must give min(remaining, chunk size) bytes.
      {"packed chunk of the wrong size", patched(good, 16, {0, 0, 4, 1}),
       "QAR entry expected 1025 unpacked bytes, got 1024"},
      {"packed chunk that is not a stream", patched(good, 48, {0x10, 0xFA}),
       "invalid Vlorex stream: InvalidSignature(4346)"},
  };
  for (const auto& c : cases) {
    auto out = assemble_chunked_entry(c.stored);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().message(), c.message) << c.name;
  }
  EXPECT_EQ(*assemble_chunked_entry(good), kBig);
}

TEST(QarArchive, ReadsTheTableFromASidecarButEntriesFromTheArchive) {
  ScratchDir dir;
  WrittenQar qar = write_qar(mixed_entries(), {QarLayout::kKq});
  write_file(dir.file("Scene.QH"), std::span(qar.bytes).first(qar.table_length));
  std::fill(qar.bytes.begin(), qar.bytes.begin() + 4,
            std::uint8_t{'?'});  // the archive's own table is broken
  write_file(dir.file("scene.qar"), qar.bytes);

  auto archive = open_archive_at_path(dir.file("scene.qar"), true);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  EXPECT_EQ(archive->path(), dir.file("scene.qar"));
  EXPECT_EQ(*read_archive_entry(*archive, "data\\chunked.bin"), kBig);

  auto without = open_archive_at_path(dir.file("scene.qar"), false);
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().message(), "invalid KX QAR archive: UnknownMagic([63, 63, 63, 63])");

  auto missing = open_archive_at_path(dir.file("none.qar"), true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            dir.file("none.qar") + ": No such file or directory (os error 2)");
}

TEST(QarArchive, TableReadsAreBoundedByTheFile) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const Bytes named = write_qar(mixed_entries(), {QarLayout::kNamed}).bytes;
  const Bytes kq = write_qar(mixed_entries(), {QarLayout::kKq}).bytes;
  const Case cases[] = {
      {"table length past the file", patched(named, 12, {0xFF, 0xFF, 0xFF, 0xFF}),
       "t.qar: failed to fill whole buffer"},
      {"table length below the header", patched(named, 12, {0, 0, 0, 8}),
       "invalid KX QAR archive: HeaderOutsideFile { declared: 8, actual: 16 }"},
      {"KQ table below its header", patched(patched(kq, 12, {0, 0, 0, 20}), 16, {0, 0, 0, 1}),
       "invalid KX QAR archive: HeaderOutsideFile { declared: 21, actual: 48 }"},
      {"KQ name table past the file", patched(kq, 16, {0xFF, 0xFF, 0xFF, 0xFF}),
       "t.qar: failed to fill whole buffer"},
      {"shorter than a header", Bytes(named.begin(), named.begin() + 10),
       "t.qar: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    auto archive = open_archive(memory_source("t.qar", c.bytes));
    ASSERT_FALSE(archive.ok()) << c.name;
    EXPECT_EQ(archive.error().message(), c.message) << c.name;
  }
}

TEST(ArchiveError, TextsOfTheRemainingVariants) {
  EXPECT_EQ((ArchiveError{ArchiveError::StoredSizeTooLarge{7}}).message(),
            "QAR entry is too large: 7");
  EXPECT_EQ((ArchiveError{ArchiveError::LogicalRangeTooLarge{9}}).message(),
            "QAR logical range is too large: 9");
}

TEST(ReadHook, FirstInstalledHookSeesEverySuccessfulArchiveRead) {
  static std::mutex mutex;
  static std::vector<ArchiveReadRecord> seen;
  static int second_calls = 0;
  install_read_hook([](const ArchiveReadRecord& r) {
    std::lock_guard lock(mutex);
    seen.push_back(r);
  });
  install_read_hook([](const ArchiveReadRecord&) { ++second_calls; });

  const MountedArchive archive = mount(write_qar(mixed_entries(), {QarLayout::kNamed}), "hook.qar");
  ASSERT_TRUE(read_archive_entry(archive, "data\\packed.txt").ok());
  ASSERT_TRUE(read_archive_entry_range(archive, archive.toc().entries[2], 10, 20).ok());
  ASSERT_FALSE(read_archive_entry_range(archive, archive.toc().entries[2], 10, 9000).ok());

  std::lock_guard lock(mutex);
  std::vector<ArchiveReadRecord> mine;
  for (const auto& r : seen) {
    if (r.archive_path == "hook.qar") mine.push_back(r);
  }
  ASSERT_EQ(mine.size(), 2u);  // the failed read is not reported
  EXPECT_EQ(mine[0].bytes, 33u);
  EXPECT_EQ(*mine[0].entry.name(), "data\\packed.txt");
  EXPECT_EQ(mine[1].bytes, 10u);
  EXPECT_EQ(mine[1].entry.index, 2u);
  EXPECT_EQ(second_calls, 0);
}

}  // namespace
}  // namespace tarvo2::formats::qar