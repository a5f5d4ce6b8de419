#include "lib/tarvo2-formats/src/stream/archive_entry_stream.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/qar_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::formats::stream {
namespace {

using namespace testing;  // NOLINT: fixture writers
using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Archives of both kinds of entry, a loose file and a replacement file: only
// the archive entries are streams.
class ArchiveEntryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_.push_archive_table(
        mounted_qar("base0.qar", {packed_entry("data\\packed.txt", "fifteen bytes!!")}));
    set_.push_archive_table(mounted_qar(
        "base1.qar", {raw_entry("data\\raw15.txt", "fifteen bytes!!")}, QarLayout::kQos4));
    write_file(root_.file("loose/Sub/Loose.TXT"), bytes_of("fifteen bytes!!"));
    set_.set_loose_file_root(root_.file("loose"));
    set_.install_replacement_file("Data\\Replaced.txt", bytes_of("fifteen bytes!!"));
  }

  ScratchDir root_;
  mount::ArchiveTableSet set_;
};

TEST_F(ArchiveEntryStreamTest, StreamsRawEntriesAndUnpacksPackedOnes) {
  auto raw = open_game_file_stream(set_, "data/raw15.txt");
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  auto* reader = std::get_if<EntryReader>(&raw->content);
  ASSERT_NE(reader, nullptr);
  std::string got;
  std::uint8_t buffer[4];
  for (;;) {
    auto n = reader->read(buffer);
    ASSERT_TRUE(n.ok());
    if (*n == 0) break;
    got.append(reinterpret_cast<const char*>(buffer), *n);
  }
  EXPECT_EQ(got, "fifteen bytes!!");

  auto packed = open_game_file_stream(set_, "data\\packed.txt");
  ASSERT_TRUE(packed.ok()) << packed.error().message();
  ASSERT_TRUE(std::holds_alternative<Bytes>(packed->content));
  EXPECT_EQ(text(std::get<Bytes>(packed->content)), "fifteen bytes!!");

  // Only archives are streams.
  EXPECT_EQ(open_game_file_stream(set_, "sub\\loose.txt").error().message(),
            "QAR entry not found: sub\\loose.txt");
  EXPECT_EQ(open_game_file_stream(set_, "data/replaced.txt").error().message(),
            "QAR entry not found: data\\replaced.txt");
}

}  // namespace
}  // namespace tarvo2::formats::stream