#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/stfs_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::stfs {
namespace {

using testing::ScratchDir;
using testing::StfsWriterFile;
using testing::StfsWriterPackage;
using ::testing::ElementsAre;

using Kind = ContentPackageError::Kind;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 4096);
  return out;
}

StfsWriterFile make_file(std::string name, std::vector<std::uint8_t> data,
                         void (*edit)(StfsWriterFile&) = nullptr) {
  StfsWriterFile file;
  file.name = std::move(name);
  file.data = std::move(data);
  if (edit != nullptr) edit(file);
  return file;
}

std::string write_package(const ScratchDir& dir, const StfsWriterPackage& package,
                          std::string_view name = "package") {
  const std::string path = dir.file(name);
  testing::write_bytes_file(path, testing::build_stfs_package(package));
  return path;
}

const StfsFileEntry& entry_named(const StfsPackage& package, std::string_view name) {
  for (const StfsFileEntry& e : package.entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + std::string(name));
}

std::vector<std::uint8_t> read_entry(const StfsPackage& package, std::string_view name) {
  auto source = open_stfs_entry(package, entry_named(package, name));
  EXPECT_TRUE(source.ok()) << source.error().message();
  auto reader = open_stfs_file(*source);
  EXPECT_TRUE(reader.ok());
  auto bytes = reader->read_to_end();
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return *bytes;
}

TEST(StfsPackage, BlockOffsetsSkipTheHashTables) {
  struct Case {
    std::uint32_t block;
    std::uint64_t compact, wide;  // in blocks after the data base
  };
  const Case cases[] = {{0, 1, 2}, {169, 170, 171}, {170, 173, 176}, {28900, 29074, 29248}};
  for (const Case& c : cases) {
    EXPECT_EQ(stfs_block_offset(0xA000, 0, c.block), 0xA000 + 4096 * c.compact) << c.block;
    EXPECT_EQ(stfs_block_offset(0xA000, 1, c.block), 0xA000 + 4096 * c.wide) << c.block;
  }
}

class StfsLayout : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(StfsLayout, ReadsHeaderTableAndFiles) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.separation = GetParam();
  spec.magic = {'L', 'I', 'V', 'E'};
  spec.content_type = 0x2;
  spec.title_id = 0x12345678;
  spec.files = {
      make_file("content", {}, [](StfsWriterFile& f) { f.directory = true; }),
      make_file("small.qar", pattern(100, 1), [](StfsWriterFile& f) { f.parent = 0; }),
      make_file("big.qar", pattern(3 * 4096 + 5, 2)),
      make_file("empty", {}),
  };
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  EXPECT_EQ(package->layout_shift, GetParam() & 1 ? 0u : 1u);
  EXPECT_EQ(package->data_base, 0xA000u);
  EXPECT_THAT(package->magic, ElementsAre('L', 'I', 'V', 'E'));
  EXPECT_EQ(package->content_type, 2u);
  EXPECT_EQ(package->title_id, 0x12345678u);
  ASSERT_EQ(package->entries.size(), 4u);
  const StfsFileEntry& content = package->entries[0];
  EXPECT_TRUE(content.is_directory);
  EXPECT_EQ(content.parent, -1);
  const StfsFileEntry& small = package->entries[1];
  EXPECT_EQ(small.name, "small.qar");
  EXPECT_EQ(small.size, 100u);
  EXPECT_EQ(small.parent, 0);
  EXPECT_EQ(small.allocated_blocks, 1u);
  EXPECT_EQ(small.first_block, 1u);
  EXPECT_TRUE(package->entries[2].consecutive);

  EXPECT_EQ(read_entry(*package, "small.qar"), pattern(100, 1));
  EXPECT_EQ(read_entry(*package, "big.qar"), pattern(3 * 4096 + 5, 2));
  EXPECT_TRUE(read_entry(*package, "empty").empty());
}

TEST_P(StfsLayout, ConsecutiveFileReadsInRunsAroundHashTables) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.separation = GetParam();
  const auto data = pattern(5 * 4096, 3);
  spec.files = {make_file("run", data, [](StfsWriterFile& f) { f.blocks = {168, 169, 170, 171, 172}; })};
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  auto reader = open_stfs_file(*open_stfs_entry(*package, package->entries[0]));
  ASSERT_TRUE(reader.ok());

  std::vector<std::uint8_t> buffer(8 * 4096);
  EXPECT_EQ(reader->read(buffer).value_or(0), 2 * 4096u);  // blocks 168-169
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 2 * 4096, buffer.begin()));
  EXPECT_EQ(reader->read(buffer).value_or(0), 3 * 4096u);  // 170-172, past the tables
  EXPECT_TRUE(std::equal(data.begin() + 2 * 4096, data.end(), buffer.begin()));
  EXPECT_EQ(reader->read(buffer).value_or(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, StfsLayout, ::testing::Values(1, 0));

TEST(StfsPackage, FollowsFragmentedFilesThroughHashEntries) {
  ScratchDir dir;
  StfsWriterPackage spec;  // compact layout
  const auto data = pattern(3 * 4096 - 10, 4);
  spec.files = {make_file("frag", data, [](StfsWriterFile& f) { f.blocks = {175, 2, 171}; }),
                make_file("after", pattern(10, 5), [](StfsWriterFile& f) { f.blocks = {3}; })};
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  auto source = open_stfs_entry(*package, package->entries[0]);
  ASSERT_TRUE(source.ok()) << source.error().message();
  ASSERT_NE(source->blocks, nullptr);
  EXPECT_THAT(*source->blocks, ElementsAre(175, 2, 171));

  auto reader = open_stfs_file(*source);
  std::vector<std::uint8_t> buffer(3 * 4096);
  EXPECT_EQ(reader->read(buffer).value_or(0), 4096u);  // one block per read
  ASSERT_TRUE(reader->seek(disc::SeekFrom::start(4090)).ok());
  std::vector<std::uint8_t> across(20);
  ASSERT_TRUE(reader->read_exact(across).ok());
  EXPECT_TRUE(std::equal(across.begin(), across.end(), data.begin() + 4090));
  EXPECT_EQ(read_entry(*package, "frag"), data);
  EXPECT_EQ(read_entry(*package, "after"), pattern(10, 5));
}

TEST(StfsPackage, WideLayoutRefusesFragmentedFiles) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.separation = 0;
  spec.files = {make_file("two", pattern(5000, 1), [](StfsWriterFile& f) { f.blocks = {4, 2}; }),
                make_file("one", pattern(50, 2), [](StfsWriterFile& f) { f.consecutive = false; })};
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  auto two = open_stfs_entry(*package, package->entries[0]);
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message(), "content package file two is fragmented");
  EXPECT_EQ(read_entry(*package, "one"), pattern(50, 2));
}

TEST(StfsPackage, RejectsWhatIsNoPackage) {
  ScratchDir dir;
  auto fail = [&](const std::vector<std::uint8_t>& bytes) {
    testing::write_bytes_file(dir.file("f"), bytes);
    auto result = read_stfs_file_table(dir.file("f"));
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error().message();
  };
  std::vector<std::uint8_t> short_file(5000, 0);
  std::copy_n("CON ", 4, short_file.begin());
  EXPECT_EQ(fail(short_file), "not an Xbox 360 content package");

  StfsWriterPackage spec;
  spec.magic = {'C', 'O', 'N', 'X'};
  EXPECT_EQ(fail(testing::build_stfs_package(spec)), "not an Xbox 360 content package");

  const std::string missing = dir.file("missing");
  auto io = read_stfs_file_table(missing);
  EXPECT_EQ(io.error().kind, Kind::kIo);
  EXPECT_EQ(io.error().message(), missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(io.error().source()->kind, disc::IoErrorKind::kNotFound);
}

TEST(StfsPackage, RejectsDamagedHeaders) {
  struct Case {
    const char* what;
    void (*edit)(StfsWriterPackage&);
    const char* message;
  };
  const Case cases[] = {
      {"header size", [](StfsWriterPackage& p) { p.header_size = 0x1610; },
       "invalid content package header: volume descriptor"},
      {"descriptor size", [](StfsWriterPackage& p) { p.descriptor_size = 0x23; },
       "invalid content package header: volume descriptor"},
      {"no table blocks", [](StfsWriterPackage& p) { p.file_table_blocks = 0; },
       "invalid content package header: file table"},
      {"table past allocation", [](StfsWriterPackage& p) { p.allocated_blocks = 0; p.file_table_first_block = 1; },
       "invalid content package header: file table"},
      {"table chain past the file", [](StfsWriterPackage& p) { p.truncate_by = 4096 + 1; },
       "content package file file table lies outside the package"},
      {"table larger than the file", [](StfsWriterPackage& p) { p.file_table_blocks = 0xFFFF; p.allocated_blocks = 0xFFFFFF; },
       "content package file file table lies outside the package"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    StfsWriterPackage spec;
    spec.files = {make_file("a", pattern(10, 0))};
    c.edit(spec);
    auto result = read_stfs_file_table(write_package(dir, spec));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
}

TEST(StfsPackage, RejectsFilesOutsideThePackage) {
  struct Case {
    const char* what;
    StfsWriterFile file;
    std::optional<std::uint32_t> allocated_blocks;
    std::size_t truncate_by;
  };
  const Case cases[] = {
      {"fewer blocks allocated than the size needs",
       make_file("f", pattern(5000, 0), [](StfsWriterFile& f) { f.declared_allocated_blocks = 1; }), {}, 0},
      {"consecutive blocks past the allocated count",
       make_file("f", pattern(5000, 0)), 2, 0},
      {"chain that leaves the package file",
       make_file("f", pattern(5000, 0), [](StfsWriterFile& f) { f.blocks = {3, 900}; }), {}, 4096},
      {"chain past the allocated count",
       make_file("f", pattern(5000, 0), [](StfsWriterFile& f) { f.blocks = {3, 1}; }), 3, 0},
      // Allocation fields agree, but the package file is far too short.
      {"declared size larger than the package",
       make_file("f", pattern(10, 0), [](StfsWriterFile& f) {
         f.declared_size = 0xFFFFFF00;
         f.declared_allocated_blocks = 0xFFFFFF;
       }),
       0xFFFFFFFF, 0},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    StfsWriterPackage spec;
    spec.files = {c.file};
    spec.allocated_blocks = c.allocated_blocks;
    spec.truncate_by = c.truncate_by;
    auto package = read_stfs_file_table(write_package(dir, spec));
    ASSERT_TRUE(package.ok()) << c.what << ": " << package.error().message();
    auto source = open_stfs_entry(*package, package->entries[0]);
    ASSERT_FALSE(source.ok()) << c.what;
    EXPECT_EQ(source.error().message(), "content package file f lies outside the package") << c.what;
  }
}

TEST(StfsPackage, ReadsNamesAndSkipsEmptySlots) {
  ScratchDir dir;
  StfsWriterPackage spec;
  std::string long_name(40, 'n');
  long_name[39] = 'Z';
  spec.files = {make_file(long_name, pattern(1, 0), [](StfsWriterFile& f) { f.name_length = 45; }),
                make_file("gone", {}, [](StfsWriterFile& f) { f.name_length = 0; }),
                make_file("caf\xE9", pattern(1, 0))};
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  ASSERT_EQ(package->entries.size(), 2u);
  EXPECT_EQ(package->entries[0].name, long_name);
  EXPECT_EQ(package->entries[1].name, "caf\xC3\xA9");  // Latin-1 shown as UTF-8
}

TEST(StfsPackage, DecodesDisplayTexts) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.display_names[0] = std::u16string(64, u' ');
  spec.display_names[1] = u"  Map Pack \u00e9\U0001F600 ";
  spec.display_names[2] = u"third";
  spec.descriptions[3] = std::u16string(u"x\xD800y");
  auto package = read_stfs_file_table(write_package(dir, spec));
  ASSERT_TRUE(package.ok()) << package.error().message();
  EXPECT_EQ(package->display_names[0], "");
  EXPECT_EQ(first_display_name(*package), "Map Pack \xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(first_description(*package), "x\xEF\xBF\xBDy");

  StfsWriterPackage none;
  auto blank = read_stfs_file_table(write_package(dir, none, "blank"));
  EXPECT_EQ(first_display_name(*blank), "");
}

TEST(StfsPackage, ReaderSeeksWithoutTouchingTheFile) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.files = {make_file("f", pattern(6000, 9))};
  auto package = read_stfs_file_table(write_package(dir, spec));
  auto reader = open_stfs_file(*open_stfs_entry(*package, package->entries[0]));
  ASSERT_TRUE(reader.ok());
  std::vector<std::uint8_t> buffer(16);
  EXPECT_EQ(*reader->seek(disc::SeekFrom::end(0)), 6000u);
  EXPECT_EQ(reader->read(buffer).value_or(1), 0u);
  EXPECT_EQ(*reader->seek(disc::SeekFrom::start(10)), 10u);
  auto before = reader->seek(disc::SeekFrom::current(-11));
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().kind, disc::IoErrorKind::kInvalidInput);
  EXPECT_EQ(reader->position(), 10u);
  EXPECT_EQ(*reader->seek(disc::SeekFrom::end(-6000 + 4095)), 4095u);
  ASSERT_TRUE(reader->read_exact(std::span(buffer).first(2)).ok());
  const auto data = pattern(6000, 9);
  EXPECT_EQ(buffer[0], data[4095]);
  EXPECT_EQ(buffer[1], data[4096]);
}

TEST(StfsPackage, OpensPackagesInsideDiscImages) {
  ScratchDir dir;
  StfsWriterPackage spec;
  spec.files = {make_file("dlc.qar", pattern(9000, 7))};
  const auto bytes = testing::build_stfs_package(spec);
  testing::write_xdvdfs_image(
      dir.file("disc.iso"),
      {testing::XdvdfsItem::dir("Content", {testing::XdvdfsItem::file("PACK", std::string(bytes.begin(), bytes.end()))})});
  auto package = read_stfs_file_table(dir.file("disc.iso") + "\\content\\pack");
  ASSERT_TRUE(package.ok()) << package.error().message();
  EXPECT_EQ(read_entry(*package, "dlc.qar"), pattern(9000, 7));
}

}  // namespace
}  // namespace tarvo2::formats::stfs