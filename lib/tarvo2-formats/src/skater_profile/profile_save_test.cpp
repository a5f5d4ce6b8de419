#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/skater_profile/memcard_crc.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

namespace tarvo2::formats::skater_profile {
namespace {

namespace fs = std::filesystem;
using testing::be32;
using testing::bytes_of;
using testing::save_chunk;
using testing::save_image;
using testing::save_section_bytes;
using testing::save_version_chunk;
using testing::SaveSection;

constexpr std::uint32_t kUnknownChunk = 0x12345678;

// A save as the original game might leave it: a header, unknown chunks with
// unknown sections around the ones this system edits.
std::vector<Bytes> sample_chunks() {
  const SaveSection unlock[] = {{0xA1A1A1A1, 7, {be32(1), bytes_of("xyz")}},
                                {0xA2A2A2A2, 2, {}}};
  const SaveSection profile[] = {
      {kSettingsSectionTag, 3, {be32(0x3F800000), {1}, {0}}},
      {0xBEEFBEEF, 1, {bytes_of("kept as it is")}},
      {kMusicPlayerSectionTag, 2, {be32(5), be32(0), be32(0), be32(1), {0}}}};
  return {save_version_chunk(), save_chunk(kUnlockablesTag, unlock),
          save_chunk(kSkaterProfileTag, profile), save_chunk(kUnknownChunk, {})};
}

const std::uint8_t kHeader16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes sample_image() { return save_image(sample_chunks(), kHeader16); }

ProfileSaveDocument parsed(const Bytes& image) {
  auto document = parse_profile_save(image);
  if (!document) ADD_FAILURE() << message(document.error());
  return document ? *document : ProfileSaveDocument{};
}

TEST(MemcardCrc, MatchesBitwiseBzip2CrcXoredWithTheLastWord) {
  std::vector<Bytes> inputs = {{}, {1}, {1, 2, 3}, {'a', 'b', 'c', 0, 0, 0, 0}};
  // Lengths around the eight-byte step, with a nonzero last word.
  for (std::size_t n = 4; n < 40; ++n) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + n);
    inputs.push_back(data);
  }
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(memcard_crc32(data), testing::reference_save_checksum(data));
  }
  EXPECT_EQ(memcard_crc32(inputs[3]), 0x648CBB73u);
  EXPECT_EQ(testing::bitwise_crc32_bzip2(bytes_of("123456789")), 0xFC891918u);
}

TEST(MemcardCrc, ZeroResultIsStoredAsAllOnes) {
  Bytes data = bytes_of("some data");
  const std::uint32_t crc = testing::bitwise_crc32_bzip2(data);
  for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(crc >> shift));
  EXPECT_EQ(memcard_crc32(data), 0xFFFFFFFFu);
}

TEST(ProfileSave, RoundTripKeepsEveryByte) {
  Bytes image = sample_image();
  // Header words of the root and of an unknown chunk that this system does
  // not interpret survive too.
  testing::store_be(image, 0x18, 0xCAFEF00D, 4);
  testing::store_be(image, 0x20, 0x01020304, 4);
  testing::refresh_save_checksum(image);
  const ProfileSaveDocument document = parsed(image);
  ASSERT_EQ(document.chunks.size(), 4u);
  EXPECT_EQ(document.chunks, sample_chunks());
  auto written = encode_profile_save(document);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, image);
  EXPECT_EQ(parsed(*written), document);
}

TEST(ProfileSave, NewDocumentIsTheSaveVersionChunkAlone) {
  const ProfileSaveDocument document = new_profile_save_document();
  EXPECT_EQ(document.chunks, std::vector<Bytes>{save_version_chunk()});
  auto image = encode_profile_save(document);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, save_image(std::vector<Bytes>{save_version_chunk()}));
}

TEST(ProfileSave, ImageWhoseChecksumComputesToZeroReadsBack) {
  // The last word of the image is part of the checksummed bytes: choose it
  // so that the sum comes out zero.
  Bytes image = save_image(std::vector<Bytes>{save_version_chunk()});
  const std::uint32_t crc = testing::bitwise_crc32_bzip2(
      std::span<const std::uint8_t>(image).subspan(4, image.size() - 8));
  testing::store_be(image, image.size() - 4, crc, 4);
  testing::refresh_save_checksum(image);
  EXPECT_EQ(base::load_u32_be(image, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(parse_profile_save(image));
}

TEST(ProfileSave, ParseFailures) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> patch;
    bool refresh_checksum;
    const char* error;
  };
  const Case cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }, false,
       "SKATER.P must contain 0x400004 bytes"},
      {"one byte long", [](Bytes& b) { b.push_back(0); }, false,
       "SKATER.P must contain 0x400004 bytes"},
      {"flipped bit in the zero fill", [](Bytes& b) { b[0x300000] ^= 0x10; }, false,
       "SKATER.P CRC mismatch"},
      {"flipped bit in a tuple", [](Bytes& b) { b[0x24 + 16 + 20] ^= 0x01; }, false,
       "SKATER.P CRC mismatch"},
      {"damaged checksum", [](Bytes& b) { b[3] ^= 0x80; }, false, "SKATER.P CRC mismatch"},
      {"root tag", [](Bytes& b) { b[0x14] = 0; }, true, "SKATER.P root chunk missing"},
      {"root flag", [](Bytes& b) { b[0x20] = 0; }, true, "SKATER.P root chunk missing"},
      {"root length", [](Bytes& b) { testing::store_be(b, 0x1C, 0x3FFFE1, 4); }, true,
       "SKATER.P root exceeds buffer"},
      {"no chunk", [](Bytes& b) { testing::store_be(b, 0x1C, 0, 4); }, true,
       "save version absent"},
      {"empty save-version chunk", [](Bytes& b) { testing::store_be(b, 0x24 + 8, 0, 4); }, true,
       "save version tuple absent"},
      {"save-version section tag", [](Bytes& b) { b[0x24 + 16] = 0; }, true,
       "unsupported memcard save version"},
      {"save-version value", [](Bytes& b) { b[0x24 + 16 + 16 + 7] = 2; }, true,
       "unsupported memcard save version"},
      {"chunk past the root", [](Bytes& b) { testing::store_be(b, 0x1C, 60, 4); }, true,
       "truncated memcard chunk"},
      {"eleven bytes after the last chunk",
       [](Bytes& b) { testing::store_be(b, 0x1C, base::load_u32_be(b, 0x1C) + 11, 4); }, true,
       "truncated u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = save_image(std::vector<Bytes>{save_version_chunk(), save_chunk(kUnknownChunk, {})});
    c.patch(image);
    if (c.refresh_checksum) testing::refresh_save_checksum(image);
    auto document = parse_profile_save(image);
    ASSERT_FALSE(document);
    EXPECT_EQ(message(document.error()), c.error);
  }
}

TEST(ProfileSave, RootPayloadMayFillTheWholeBuffer) {
  // An unknown chunk that brings the payload to exactly 0x3FFFE0 bytes.
  const Bytes version = save_version_chunk();
  Bytes filler = testing::save_container_bytes(kUnknownChunk, Bytes(0x3FFFE0 - version.size() - 16, 0xAB));
  Bytes image = save_image(std::vector<Bytes>{version, filler});
  const ProfileSaveDocument document = parsed(image);
  auto written = encode_profile_save(document);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, image);

  ProfileSaveDocument bigger = document;
  bigger.chunks.push_back(save_chunk(kUnknownChunk, {}));
  auto refused = encode_profile_save(bigger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "SKATER.P exceeds fixed native buffer");
}

TEST(ReadMemcardChunk, SplitsWholeChunksAndReportsShortOnes) {
  Bytes one(20, 0);
  testing::store_be(one, 8, 1, 4);  // length 1 occupies 16 + 4 bytes
  Bytes range = one;
  range.insert(range.end(), one.begin(), one.end());
  auto chunks = read_memcard_chunk(range);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(*chunks, (std::vector<Bytes>{one, one}));

  auto short_chunk = read_memcard_chunk(std::span<const std::uint8_t>(one).first(19));
  ASSERT_FALSE(short_chunk);
  EXPECT_EQ(message(short_chunk.error()), "truncated memcard chunk");
  range.resize(20 + 11);
  auto short_word = read_memcard_chunk(range);
  ASSERT_FALSE(short_word);
  EXPECT_EQ(message(short_word.error()), "truncated u32");
}

TEST(ReadMemcardTuples, ReadsTuplesAndVersionOrNothing) {
  const ProfileSaveDocument document = parsed(sample_image());
  auto unlock = read_memcard_tuples(document.chunks, kUnlockablesTag, 0xA1A1A1A1);
  ASSERT_TRUE(unlock && *unlock);
  EXPECT_EQ(**unlock, (MemcardSection{7, {be32(1), bytes_of("xyz")}}));
  // A section with no tuples is 21 long and occupies 40 bytes.
  EXPECT_EQ(save_section_bytes({0xA2A2A2A2, 2, {}}).size(), 40u);
  auto empty = read_memcard_tuples(document.chunks, kUnlockablesTag, 0xA2A2A2A2);
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ(**empty, (MemcardSection{2, {}}));

  for (auto [chunk, section] : {std::pair{kUnlockablesTag, 0x99u}, std::pair{kCacTag, 0xA1A1A1A1u},
                                // The save-version chunk at index 0 is never found by tag.
                                std::pair{kCacTag, kSaveVersionSectionTag}}) {
    auto absent = read_memcard_tuples(document.chunks, chunk, section);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
  }
}

TEST(ReadMemcardTuples, EmptyTupleBeforeTheTerminatorDoesNotEndTheList) {
  const std::vector<Bytes> tuples = {be32(1), {}, bytes_of("after"), {}};
  const SaveSection section{0x51, 1, tuples};
  const std::vector<Bytes> chunks = {save_version_chunk(),
                                     save_chunk(kUnknownChunk, std::span(&section, 1))};
  auto read = read_memcard_tuples(chunks, kUnknownChunk, 0x51);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->tuples, tuples);
}

TEST(ReadMemcardTuples, TupleRunningPastItsSectionFails) {
  Bytes section = save_section_bytes({0x51, 1, {bytes_of("abcd")}});
  testing::store_be(section, 16, 200, 4);
  const std::vector<Bytes> chunks = {save_version_chunk(),
                                     testing::save_container_bytes(kUnknownChunk, section)};
  auto read = read_memcard_tuples(chunks, kUnknownChunk, 0x51);
  ASSERT_FALSE(read);
  EXPECT_EQ(message(read.error()), "truncated memcard tuple");
}

// The byte ranges where two images differ.
std::vector<std::pair<std::size_t, std::size_t>> differing_ranges(const Bytes& a, const Bytes& b) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) continue;
    if (!ranges.empty() && ranges.back().second + 8 >= i) {
      ranges.back().second = i + 1;
    } else {
      ranges.emplace_back(i, i + 1);
    }
  }
  return ranges;
}

TEST(PutMemcardSection, ReplacingASectionChangesOnlyItsBytesAndTheChecksum) {
  const Bytes before = sample_image();
  ProfileSaveDocument document = parsed(before);
  const std::vector<Bytes> tuples = {be32(2), bytes_of("abc")};  // same sizes as before
  ASSERT_TRUE(put_memcard_section(document, kUnlockablesTag, {}, 0xA1A1A1A1, 9, tuples));
  auto after = encode_profile_save(document);
  ASSERT_TRUE(after);
  // Checksum; version word of the section; its two tuples.
  const std::size_t section_at = 0x24 + sample_chunks()[0].size() + 16;
  const auto ranges = differing_ranges(before, *after);
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_LE(ranges.front().second, 4u);
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_GE(ranges[i].first, section_at + 4);
    EXPECT_LE(ranges[i].second, section_at + 16 + 4 + 4 + 4 + 3);
  }
  auto read = read_memcard_tuples(document.chunks, kUnlockablesTag, 0xA1A1A1A1);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, (MemcardSection{9, tuples}));
}

TEST(PutMemcardSection, KeepsUnknownContainerHeaderWords) {
  Bytes chunk = save_chunk(kUnknownChunk, {});
  testing::store_be(chunk, 4, 0x77, 4);
  testing::store_be(chunk, 12, 0x01AABBCC, 4);
  ProfileSaveDocument document = new_profile_save_document();
  document.chunks.push_back(chunk);
  ASSERT_TRUE(put_memcard_section(document, kUnknownChunk, {}, 0x51, 1, {}));
  EXPECT_EQ(base::load_u32_be(document.chunks[1], 4), 0x77u);
  EXPECT_EQ(base::load_u32_be(document.chunks[1], 12), 0x01AABBCCu);
  EXPECT_EQ(base::load_u32_be(document.chunks[1], 8), 40u);
}

std::vector<std::uint32_t> chunk_tags(const ProfileSaveDocument& document) {
  std::vector<std::uint32_t> tags;
  for (const Bytes& c : document.chunks) tags.push_back(base::load_u32_be(c, 0));
  return tags;
}

TEST(PutMemcardSection, NewChunkGoesAfterTheLastOrderTagPresent) {
  constexpr std::uint32_t kNew = 0x4E4E4E4E;
  const std::uint32_t kOrder[] = {kUnlockablesTag, kCacTag};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> present;  // after the save-version chunk
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"only the save version", {}, {kOrder[0], kOrder[1]}, {kCacTag, kNew}},
      {"no order list", {1, 2}, {}, {kCacTag, kNew, 1, 2}},
      {"after CAC", {kCacTag, kUnlockablesTag, 3}, {kOrder[0], kOrder[1]},
       {kCacTag, kCacTag, kNew, kUnlockablesTag, 3}},
      {"after UNLOCKABLES", {kUnlockablesTag, 3}, {kOrder[0], kOrder[1]},
       {kCacTag, kUnlockablesTag, kNew, 3}},
      {"no order tag present", {1, 2}, {kOrder[0], kOrder[1]}, {kCacTag, 1, 2, kNew}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSaveDocument document = new_profile_save_document();
    for (std::uint32_t tag : c.present) document.chunks.push_back(save_chunk(tag, {}));
    ASSERT_TRUE(put_memcard_section(document, kNew, c.order, 0x51, 1, {}));
    EXPECT_EQ(chunk_tags(document), c.expected);
  }
}

TEST(PutMemcardSection, RefusesADocumentWithoutTheSaveVersionChunk) {
  ProfileSaveDocument empty;
  auto put = put_memcard_section(empty, kUnknownChunk, {}, 0x51, 1, {});
  ASSERT_FALSE(put);
  EXPECT_EQ(message(put.error()), "save version absent");
  EXPECT_TRUE(empty.chunks.empty());
}

TEST(PutMemcardSection, FailureLeavesTheDocumentAsItWas) {
  ProfileSaveDocument document = new_profile_save_document();
  Bytes broken = save_chunk(kUnknownChunk, {});
  testing::store_be(broken, 8, 12, 4);  // content: twelve bytes that are no chunk
  broken.resize(28, 0);
  testing::store_be(broken, 16 + 8, 500, 4);
  document.chunks.push_back(broken);
  const ProfileSaveDocument before = document;
  auto put = put_memcard_section(document, kUnknownChunk, {}, 0x51, 1, {});
  ASSERT_FALSE(put);
  EXPECT_EQ(message(put.error()), "truncated memcard chunk");
  EXPECT_EQ(document, before);
}

std::vector<std::uint32_t> section_tags(const Bytes& chunk) {
  auto sections = read_memcard_chunk(std::span<const std::uint8_t>(chunk).subspan(16));
  std::vector<std::uint32_t> tags;
  for (const Bytes& s : *sections) tags.push_back(base::load_u32_be(s, 0));
  return tags;
}

TEST(PutProfileSection, KeepsTheThreeSectionsFirstInTheirOrder) {
  ProfileSaveDocument document = parsed(sample_image());
  const Bytes unknown = save_section_bytes({0xBEEFBEEF, 1, {bytes_of("kept as it is")}});
  ASSERT_TRUE(put_profile_section(document, ProfileSection::kMusicPlayer, 2, {}));
  ASSERT_TRUE(put_profile_section(document, ProfileSection::kProfileData, 3, {}));
  EXPECT_EQ(section_tags(document.chunks[2]),
            (std::vector<std::uint32_t>{kSettingsSectionTag, kProfileDataSectionTag,
                                        kMusicPlayerSectionTag, 0xBEEFBEEF}));
  // The unknown section is carried whole.
  const Bytes& chunk = document.chunks[2];
  EXPECT_NE(std::search(chunk.begin(), chunk.end(), unknown.begin(), unknown.end()), chunk.end());
}

TEST(PutProfileSection, NewChunkAfterTheSaveVersionOrRefusedInAnEmptyDocument) {
  ProfileSaveDocument document = new_profile_save_document();
  ASSERT_TRUE(put_profile_section(document, ProfileSection::kMusicPlayer, 2, {}));
  ASSERT_TRUE(put_profile_section(document, ProfileSection::kSettings, 3, {}));
  EXPECT_EQ(chunk_tags(document), (std::vector<std::uint32_t>{kCacTag, kSkaterProfileTag}));
  EXPECT_EQ(section_tags(document.chunks[1]),
            (std::vector<std::uint32_t>{kSettingsSectionTag, kMusicPlayerSectionTag}));

  ProfileSaveDocument empty;
  auto put = put_profile_section(empty, ProfileSection::kSettings, 3, {});
  ASSERT_FALSE(put);
  EXPECT_EQ(message(put.error()), "profile savable absent");
  EXPECT_TRUE(empty.chunks.empty());
}

class ProfileSaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / (std::string("tarvo2-profile-") + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(ProfileSaveFile, ReplacesTheSaveWholeAndLeavesItWhenEncodingFails) {
  const fs::path path = folder_ / "SKATER.P";
  ProfileSaveDocument document = parsed(sample_image());
  ASSERT_TRUE(write_profile_save_file(path, document));
  EXPECT_EQ(contents(path), sample_image());
  EXPECT_FALSE(fs::exists(folder_ / "SKATER.P.tmp"));

  ProfileSaveDocument too_big = document;
  too_big.chunks.push_back(Bytes(kMaxRootChunk, 0));
  auto failed = write_profile_save_file(path, too_big);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SKATER.P exceeds fixed native buffer");
  EXPECT_EQ(contents(path), sample_image());

  auto no_folder = write_profile_save_file(folder_ / "missing" / "SKATER.P", document);
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().message().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace tarvo2::formats::skater_profile
