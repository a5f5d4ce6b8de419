#include "lib/tarvo2-formats/src/disc/host_path.hpp"

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::disc {
namespace {

using testing::bytes_of;
using testing::ScratchDir;
using testing::XdvdfsItem;
using ::testing::ElementsAre;
using ::testing::FieldsAre;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An image holding DATA\ATTRIB.BIN, DATA\DB\ and readme.txt.
std::string write_game_image(const ScratchDir& dir, std::string_view name = "disc.iso") {
  const std::string path = dir.file(name);
  testing::write_xdvdfs_image(
      path, {XdvdfsItem::dir("DATA", {XdvdfsItem::file("ATTRIB.BIN", "0123456789"),
                                      XdvdfsItem::dir("DB", {XdvdfsItem::file("x.bin", "x")})}),
             XdvdfsItem::file("readme.txt", "hello")});
  return path;
}

TEST(HostPath, RecognisesIsoExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/disc.iso", true}, {"C:\\GAMES\\DISC.ISO", true}, {"disc.Iso", true},
      {"/a/.iso", false},    {"/a/disc.iso.bak", false},    {"/a/disc.iso/..", false},
      {"/a/disciso", false}, {"/a/disc.iso/", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(has_iso_extension(path), expected) << path;
}

TEST(HostPath, ReadsFilesThroughImageIgnoringCaseAndSeparators) {
  ScratchDir dir;
  write_game_image(dir, "Disc.iso");
  for (const std::string& path : {dir.path() + "/DISC.ISO\\DATA\\Attrib.bin",
                                  dir.path() + "/disc.iso/data/attrib.BIN",
                                  dir.path() + "\\Disc.iso\\data\\.\\db\\..\\attrib.bin"}) {
    auto bytes = read_host_file(path);
    ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.error().message();
    EXPECT_EQ(text_of(*bytes), "0123456789");
    EXPECT_TRUE(game_path_exists(path));
    EXPECT_FALSE(host_path_is_directory(path));
    EXPECT_EQ(host_file_length(path).value_or(0), 10u);
  }
}

TEST(HostPath, SplitsAtTheFirstIsoComponent) {
  ScratchDir dir;
  testing::write_xdvdfs_image(dir.file("a.iso"), {XdvdfsItem::dir("b.iso", {XdvdfsItem::file("c", "inner")})});
  auto through = open_disc_image_path(dir.path() + "/a.iso/B.ISO/C");
  ASSERT_TRUE(through.has_value());
  EXPECT_EQ(through->image->path, dir.file("a.iso"));
  EXPECT_THAT(through->components, ElementsAre("b.iso", "c"));
  EXPECT_EQ(text_of(*read_host_file(dir.path() + "/a.iso/b.iso/c")), "inner");

  // Climbing out of the image leaves the image behind.
  EXPECT_FALSE(open_disc_image_path(dir.path() + "/a.iso/../other.bin").has_value());
  EXPECT_FALSE(open_disc_image_path(dir.path() + "/plain/file.bin").has_value());
}

TEST(HostPath, ImagePathIsTheImageRoot) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  EXPECT_TRUE(host_path_is_directory(image));
  EXPECT_FALSE(game_path_exists(image));
  EXPECT_TRUE(host_path_is_directory(image + "/data/db"));

  // A file named like an image that is none is an ordinary host file.
  const std::string fake = dir.file("notes.iso");
  testing::write_bytes_file(fake, bytes_of("plain text"));
  EXPECT_TRUE(game_path_exists(fake));
  EXPECT_FALSE(host_path_is_directory(fake));
  EXPECT_EQ(text_of(*read_host_file(fake)), "plain text");
  EXPECT_EQ(read_host_file(fake + "/inner").error().kind, IoErrorKind::kNotADirectory);
}

TEST(HostPath, FailedImageIsNotRetriedUntilOpenedExplicitly) {
  ScratchDir dir;
  const std::string path = dir.file("late.iso");
  testing::write_bytes_file(path, bytes_of("not yet an image"));
  EXPECT_FALSE(lookup_disc_path(path + "/readme.txt").has_value());

  // Now a valid image lies there, but the path is remembered as failed.
  write_game_image(dir, "late.iso");
  EXPECT_FALSE(lookup_disc_path(path + "/readme.txt").has_value());
  EXPECT_FALSE(game_path_exists(path + "/readme.txt"));

  ASSERT_TRUE(open_disc_image(path).ok());
  EXPECT_TRUE(game_path_exists(path + "/readme.txt"));
}

TEST(HostPath, ExplicitOpenReportsWhyTheImageFailed) {
  ScratchDir dir;
  const std::string missing = dir.file("missing.iso");
  EXPECT_EQ(open_disc_image(missing).error(),
            missing + ": No such file or directory (os error 2)");
  const std::string junk = dir.file("junk.iso");
  testing::write_bytes_file(junk, std::vector<std::uint8_t>(100, 0));
  EXPECT_EQ(open_disc_image(junk).error(), "not an Xbox disc image (no XDVDFS volume)");
}

TEST(HostPath, ErrorsInsideImageHaveTheirKindsAndTexts) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  const std::string missing = image + "/data/nothing.bin";
  const std::string folder = image + "/data";
  const std::string file = image + "/readme.txt";

  auto open_missing = open_host_file(missing);
  ASSERT_FALSE(open_missing.ok());
  EXPECT_EQ(open_missing.error().error.kind, IoErrorKind::kNotFound);
  EXPECT_EQ(open_missing.error().message(), missing + ": " + missing + " is not in the disc image");

  auto open_folder = open_host_file_plain(folder);
  EXPECT_EQ(open_folder.error().kind, IoErrorKind::kIsADirectory);
  EXPECT_EQ(open_folder.error().message(), folder + " is a directory");

  auto list_file = list_host_directory(file);
  EXPECT_EQ(list_file.error().kind, IoErrorKind::kNotADirectory);
  EXPECT_EQ(list_file.error().message(), file + " is a file");

  EXPECT_EQ(list_host_directory(missing).error().message(), missing + " is not in the disc image");
  EXPECT_EQ(host_file_length(folder).error().message(), folder + " is not a file in the disc image");
  EXPECT_EQ(host_file_length(missing).error().kind, IoErrorKind::kNotFound);
}

TEST(HostPath, ReadOptionalTurnsOnlyNotFoundIntoNone) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  EXPECT_FALSE(read_optional_host_file(dir.file("missing.bin"))->has_value());
  EXPECT_FALSE(read_optional_host_file(image + "/data/missing.bin")->has_value());
  EXPECT_EQ(text_of(**read_optional_host_file(image + "/readme.txt")), "hello");
  EXPECT_EQ(read_optional_host_file(image + "/data").error().kind, IoErrorKind::kIsADirectory);
}

TEST(HostPath, WindowReadsStayInsideTheFileAndSeekLikeAFile) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  auto reader = open_host_file_plain(image + "/data/attrib.bin");
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(reader->is_window());

  std::vector<std::uint8_t> buffer(64);
  auto read = [&](std::size_t n) {
    auto got = reader->read(std::span(buffer).first(n));
    EXPECT_TRUE(got.ok());
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value_or(0)));
  };
  EXPECT_EQ(read(4), "0123");
  auto back = reader->seek(SeekFrom::current(-10));
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().kind, IoErrorKind::kInvalidInput);
  EXPECT_EQ(back.error().message(), "seek before the file's start");
  EXPECT_EQ(read(2), "45");  // the position stayed at 4

  EXPECT_EQ(*reader->seek(SeekFrom::end(-3)), 7u);
  EXPECT_EQ(read(64), "789");  // never runs into the next file's sectors
  EXPECT_EQ(read(64), "");
  EXPECT_EQ(*reader->seek(SeekFrom::start(100)), 100u);
  EXPECT_EQ(read(8), "");
  EXPECT_EQ(*reader->seek(SeekFrom::start(0)), 0u);
  EXPECT_EQ(*reader->seek(SeekFrom::start(0)), 0u);
  EXPECT_EQ(read(3), "012");
  EXPECT_EQ(reader->length().value_or(0), 10u);
}

TEST(HostPath, FileRunningPastTheImageEndIsAnError) {
  ScratchDir dir;
  testing::XdvdfsImageWriter writer;
  // Declares 4 GiB of data in an image of a few sectors.
  writer.set_root(writer.add_raw_table(
      {{0, testing::XdvdfsRawEntry{0, 0, 33, 0xFFFFFFFFu, 0, "big.bin"}}}));
  writer.write(dir.file("disc.iso"));
  const std::string path = dir.file("disc.iso") + "/big.bin";
  EXPECT_EQ(host_file_length(path).value_or(0), 0xFFFFFFFFu);
  auto bytes = read_host_file(path);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().kind, IoErrorKind::kUnexpectedEof);
}

TEST(HostPath, ListsImageAndHostDirectories) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  EXPECT_THAT(*list_host_directory(image),
              ElementsAre(FieldsAre(image + "/DATA", true), FieldsAre(image + "/readme.txt", false)));
  EXPECT_THAT(*list_host_directory(image + "\\data"),
              ElementsAre(FieldsAre(image + "\\data/ATTRIB.BIN", false),
                          FieldsAre(image + "\\data/DB", true)));

  std::filesystem::create_directories(dir.file("host/Sub"));
  testing::write_bytes_file(dir.file("host/f.txt"), bytes_of("f"));
  auto listing = list_host_directory(dir.file("HOST"));
  ASSERT_TRUE(listing.ok());
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& e : *listing) entries.emplace_back(e.path, e.is_directory);
  std::sort(entries.begin(), entries.end());
  EXPECT_THAT(entries, ElementsAre(std::pair(dir.file("host/Sub"), true),
                                   std::pair(dir.file("host/f.txt"), false)));
  EXPECT_EQ(list_host_directory(dir.file("nothing")).error().kind, IoErrorKind::kNotFound);
}

TEST(HostPath, GamePathsFindHostFilesWhoseCaseDiffers) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("DATA/QAR"));
  testing::write_bytes_file(dir.file("DATA/QAR/Render.qar"), bytes_of("qar"));
  const std::string game_path = dir.path() + "\\data\\qar\\render.qar";
  EXPECT_EQ(text_of(*read_host_file(game_path)), "qar");
  EXPECT_TRUE(game_path_exists(game_path));
  EXPECT_TRUE(host_path_is_directory(dir.path() + "/data/Qar"));
  EXPECT_EQ(host_file_length(game_path).value_or(0), 3u);
  EXPECT_FALSE(game_path_exists(dir.path() + "\\data\\qar\\other.qar"));
  EXPECT_EQ(open_host_file(dir.path() + "/data/none/x").error().error.kind, IoErrorKind::kNotFound);
  EXPECT_EQ(resolve_host_path(game_path), dir.file("DATA/QAR/Render.qar"));
}

TEST(HostPath, ThreadsOpeningOneImageShareIt) {
  ScratchDir dir;
  const std::string image = write_game_image(dir);
  std::shared_ptr<const DiscImage> seen[4];
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot, &image] { slot = open_disc_image_path(image + "/readme.txt")->image; });
  }
  for (auto& t : threads) t.join();
  for (const auto& image_ref : seen) EXPECT_EQ(image_ref.get(), seen[0].get());
}

}  // namespace
}  // namespace tarvo2::formats::disc