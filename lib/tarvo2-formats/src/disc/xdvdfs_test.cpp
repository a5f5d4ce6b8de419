#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::disc {
namespace {

using testing::ScratchDir;
using testing::XdvdfsImageWriter;
using testing::XdvdfsItem;
using testing::XdvdfsRawEntry;
using testing::XdvdfsTable;
using ::testing::ElementsAre;
using ::testing::FieldsAre;

constexpr std::uint8_t kDir = 0x10;

base::Result<DiscImage, std::string> open_image(const std::string& path) {
  auto file = HostFile::open_read(path);
  EXPECT_TRUE(file.ok());
  return find_xdvdfs_volume(std::move(*file), path);
}

std::vector<std::string> names_of(const DiscDirectory& dir) {
  std::vector<std::string> out;
  for (const DiscListEntry& e : list_disc_node(dir)) out.push_back(e.name);
  return out;
}

std::string read_range(const std::string& path, const DiscLookup& found) {
  auto file = HostFile::open_read(path);
  auto bytes = read_image_bytes(*file, found.offset, found.size);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

class XdvdfsPartitionBase : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(XdvdfsPartitionBase, FindsVolumeAndResolvesFilesCaseInsensitively) {
  ScratchDir dir;
  const std::string path = dir.file("disc.iso");
  testing::write_xdvdfs_image(
      path,
      {XdvdfsItem::dir("DATA", {XdvdfsItem::dir("DB", {XdvdfsItem::file("ATTRIB.BIN", "attributes"),
                                                       XdvdfsItem::file("other.bin", "x")})}),
       XdvdfsItem::file("default.xex", "xex")},
      GetParam());
  auto image = open_image(path);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->partition_base, GetParam());
  EXPECT_EQ(image->path, path);

  const std::vector<std::string> attrib{"data", "db", "attrib.bin"};
  DiscLookup found = resolve_disc_path(*image, attrib);
  ASSERT_EQ(found.kind, DiscLookup::Kind::kFile);
  EXPECT_GE(found.offset, GetParam());
  EXPECT_EQ(read_range(path, found), "attributes");
}

// The bases are tried in a fixed order; a volume deep inside the file is
// found after the smaller candidates fail.
INSTANTIATE_TEST_SUITE_P(AllBases, XdvdfsPartitionBase,
                         ::testing::Values(0, 0x18300000, 0xFD90000, 0x2080000));

TEST(Xdvdfs, RejectsFilesWithoutVolume) {
  ScratchDir dir;
  const std::string small = dir.file("small.iso");
  testing::write_bytes_file(small, std::vector<std::uint8_t>(100, 0x41));
  auto image = open_image(small);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "not an Xbox disc image (no XDVDFS volume)");

  XdvdfsImageWriter writer;
  writer.set_magic("MICROSOFT*XBOX*MEDIX");
  writer.write(dir.file("magic.iso"));
  EXPECT_EQ(open_image(dir.file("magic.iso")).error(), "not an Xbox disc image (no XDVDFS volume)");
}

TEST(Xdvdfs, ResolvesPathsInsideTheTree) {
  ScratchDir dir;
  const std::string path = dir.file("disc.iso");
  testing::write_xdvdfs_image(
      path, {XdvdfsItem::dir("DATA", {XdvdfsItem::dir("DB", {XdvdfsItem::file("ATTRIB.BIN", "a")})})});
  auto image = open_image(path);
  ASSERT_TRUE(image.ok());
  using Kind = DiscLookup::Kind;
  struct Case {
    std::vector<std::string> components;
    Kind kind;
  };
  const Case cases[] = {
      {{}, Kind::kDirectory},
      {{"data"}, Kind::kDirectory},
      {{"data", "db", "attrib.bin"}, Kind::kFile},
      {{"data", "db", "attrib.bin", "x"}, Kind::kNotFound},
      {{"data", "missing"}, Kind::kNotFound},
      {{"DATA"}, Kind::kNotFound},  // components arrive lower-cased
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_disc_path(*image, c.components).kind, c.kind)
        << ::testing::PrintToString(c.components);
  }
}

TEST(Xdvdfs, ListsEntriesInKeyOrderWithStoredNames) {
  ScratchDir dir;
  const std::string path = dir.file("disc.iso");
  testing::write_xdvdfs_image(path, {XdvdfsItem::file("b.txt", "b"), XdvdfsItem::dir("Media", {}),
                                     XdvdfsItem::file("A.TXT", "a"), XdvdfsItem::file("_x", "")});
  auto image = open_image(path);
  ASSERT_TRUE(image.ok());
  EXPECT_THAT(list_disc_node(image->root),
              ElementsAre(FieldsAre("_x", false), FieldsAre("A.TXT", false),
                          FieldsAre("b.txt", false), FieldsAre("Media", true)));
}

XdvdfsItem nested(int levels, XdvdfsItem leaf) {
  for (int i = 0; i < levels; ++i) leaf = XdvdfsItem::dir("d", {std::move(leaf)});
  return leaf;
}

TEST(Xdvdfs, AcceptsDirectoriesDownTo32LevelsBelowTheRoot) {
  ScratchDir dir;
  // The innermost directory lies `levels` levels below the root table.
  testing::write_xdvdfs_image(dir.file("ok.iso"), {nested(32, XdvdfsItem::file("f", "x"))});
  auto ok = open_image(dir.file("ok.iso"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  std::vector<std::string> components(32, "d");
  components.push_back("f");
  EXPECT_EQ(resolve_disc_path(*ok, components).kind, DiscLookup::Kind::kFile);

  testing::write_xdvdfs_image(dir.file("deep.iso"), {nested(33, XdvdfsItem::file("f", "x"))});
  EXPECT_EQ(open_image(dir.file("deep.iso")).error(), "the disc image's directories nest too deep");
}

TEST(Xdvdfs, EmptyTablesAreEmptyDirectories) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  writer.set_root(writer.add_directory({XdvdfsItem::dir("empty", {})}));
  writer.write(dir.file("disc.iso"));
  auto image = open_image(dir.file("disc.iso"));
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->root.entries.size(), 1u);
  EXPECT_TRUE(std::get<DiscDirectory>(image->root.entries[0].node).entries.empty());

  XdvdfsImageWriter empty_root;
  empty_root.write(dir.file("blank.iso"));
  auto blank = open_image(dir.file("blank.iso"));
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->root.entries.empty());
}

TEST(Xdvdfs, FirstRecordedEntryWinsAmongEqualKeys) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  std::uint32_t left_data = writer.allocate({'L'});
  std::uint32_t right_data = writer.allocate({'R'});
  // The right subtree is taken before the left one.
  writer.set_root(writer.add_raw_table({
      {0, XdvdfsRawEntry{5, 12, left_data, 1, 0, "root"}},
      {20, XdvdfsRawEntry{0, 0, left_data, 1, 0, "data.bin"}},
      {48, XdvdfsRawEntry{0, 0, right_data, 1, 0, "DATA.BIN"}},
  }));
  writer.write(dir.file("disc.iso"));
  auto image = open_image(dir.file("disc.iso"));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_THAT(names_of(image->root), ElementsAre("DATA.BIN", "root"));
  EXPECT_EQ(read_range(dir.file("disc.iso"), resolve_disc_path(*image, std::vector<std::string>{"data.bin"})),
            "R");
}

TEST(Xdvdfs, HiddenDuplicateDirectoryIsStillWalked) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  // The losing directory's table lies past the image's end: the walk of its
  // subtree fails the whole image.
  writer.set_root(writer.add_raw_table({
      {0, XdvdfsRawEntry{0, 6, 40, 0, 0, "same"}},
      {24, XdvdfsRawEntry{0, 0, 5000, 64, kDir, "SAME"}},
  }));
  writer.write(dir.file("disc.iso"));
  EXPECT_EQ(open_image(dir.file("disc.iso")).error(),
            "the disc image ends early (failed to fill whole buffer)");
}

TEST(Xdvdfs, SkipsDamagedAndUnusableEntries) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  std::uint32_t data = writer.allocate({'x'});
  // One entry per 32 bytes; a child field counts 4-byte units.
  auto entry = [&](std::uint16_t left, std::uint16_t right, std::string name) {
    return XdvdfsRawEntry{left, right, data, 1, 0, std::move(name)};
  };
  XdvdfsTable root = writer.add_raw_table({
      {0, entry(0xFFFE, 8, "keep")},  // left child far past the table's end
      {32, entry(0, 16, ".")},
      {64, entry(0, 24, "..")},
      {96, entry(0, 32, "a/b")},
      {128, entry(0, 40, "a\\b")},
      {160, entry(56, 48, "loop")},
      {192, entry(0xFFFF, 0xFFFF, "filler")},
      {224, entry(8, 64, std::string("bad\xff", 4))},  // left points back at "."
      {256, entry(0, 0, "overrun")},
  });
  root.size -= 4;  // the last name now runs past the table's end
  writer.set_root(root);
  writer.write(dir.file("disc.iso"));

  auto image = open_image(dir.file("disc.iso"));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_THAT(names_of(image->root), ElementsAre("bad\xEF\xBF\xBD", "keep", "loop"));
}

TEST(Xdvdfs, TablesPointingBackAtAnAncestorFail) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  // The root's only entry is a directory whose table is the root table itself.
  writer.set_root(writer.add_raw_table({{0, XdvdfsRawEntry{0, 0, 33, 20, kDir, "self"}}}));
  writer.write(dir.file("disc.iso"));
  EXPECT_EQ(open_image(dir.file("disc.iso")).error(), "the disc image's directories nest too deep");
}

TEST(Xdvdfs, TreesThatFanOutWithoutEndFail) {
  ScratchDir dir;
  XdvdfsImageWriter writer;
  // Four levels of 64 directories that all share the next level's table:
  // few bytes on disc, 64^4 entries when walked.
  XdvdfsTable next = writer.add_directory({});
  for (int level = 0; level < 4; ++level) {
    std::vector<XdvdfsItem> fan;
    std::vector<std::pair<std::uint32_t, XdvdfsRawEntry>> raw;
    for (std::uint16_t i = 0; i < 64; ++i) {
      auto right = static_cast<std::uint16_t>(i + 1 < 64 ? (i + 1) * 5 : 0);
      raw.push_back({i * 20u, XdvdfsRawEntry{0, right, next.sector, next.size, kDir,
                                             "d" + std::to_string(1000 + i)}});
    }
    next = writer.add_raw_table(raw);
  }
  writer.set_root(next);
  writer.write(dir.file("disc.iso"));
  EXPECT_EQ(open_image(dir.file("disc.iso")).error(),
            "the disc image's directories hold too many entries");
}

TEST(Xdvdfs, OversizedTablesFailWithoutAllocating) {
  ScratchDir dir;
  XdvdfsImageWriter huge;
  huge.set_root({40, 0xFFFFFFF0u});  // 4 GiB declared in a tiny image
  huge.write(dir.file("huge.iso"));
  EXPECT_EQ(open_image(dir.file("huge.iso")).error(),
            "the disc image ends early (failed to fill whole buffer)");

  // Sparse tables that exist in full but add up past the read budget.
  XdvdfsImageWriter wide;
  const std::uint32_t big = 16u << 20;
  std::vector<std::pair<std::uint32_t, XdvdfsRawEntry>> raw;
  XdvdfsTable sub{1000, big};
  for (std::uint16_t i = 0; i < 8; ++i) {
    auto right = static_cast<std::uint16_t>(i + 1 < 8 ? (i + 1) * 5 : 0);
    raw.push_back({i * 20u, XdvdfsRawEntry{0, right, sub.sector, sub.size, kDir, "d" + std::to_string(i)}});
  }
  wide.set_root(wide.add_raw_table(raw));
  wide.put(1000 + big / 2048 - 1, std::vector<std::uint8_t>(2048, 0xFF));
  wide.write(dir.file("wide.iso"));
  EXPECT_EQ(open_image(dir.file("wide.iso")).error(), "the disc image's directory tables are too large");
}

TEST(Xdvdfs, ReadImageBytesReportsShortReads) {
  ScratchDir dir;
  testing::write_bytes_file(dir.file("f"), std::vector<std::uint8_t>{1, 2, 3, 4});
  auto file = HostFile::open_read(dir.file("f"));
  EXPECT_THAT(*read_image_bytes(*file, 1, 3), ElementsAre(2, 3, 4));
  EXPECT_EQ(read_image_bytes(*file, 2, 3).error(), "the disc image ends early (failed to fill whole buffer)");
  EXPECT_EQ(read_image_bytes(*file, 100, 1).error(), "the disc image ends early (failed to fill whole buffer)");
}

}  // namespace
}  // namespace tarvo2::formats::disc