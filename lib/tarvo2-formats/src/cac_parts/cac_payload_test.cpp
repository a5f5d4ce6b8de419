#include "lib/tarvo2-formats/src/cac_parts/cac_payload.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/cac_parts/cac_backend.hpp"
#include "lib/tarvo2-formats/testing/cac_record_writer.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using skater_profile::kCacTag;
using skater_profile::ProfileSaveDocument;
using testing::SaveSection;
using Bytes = std::vector<std::uint8_t>;
using Tuples = std::vector<Bytes>;

constexpr std::uint32_t kOtherChunkTag = 0x12345678;
constexpr std::uint32_t kOtherSectionTag = 0x0BADF00D;

CacRecord record_with_recipe(Bytes recipe) {
  testing::CacRecordFixture f;
  f.recipe = std::move(recipe);
  f.owned_counts[3] = 2;
  f.closet = testing::closet_bytes(1, {4, 5, 6});
  auto record = decode_cac_record(testing::cac_record_bytes(f));
  EXPECT_TRUE(record) << record.error().message();
  return *record;
}

SaveSection backend(std::uint32_t version, Tuples tuples) {
  return {kCacBackendSectionTag, version, std::move(tuples)};
}

ProfileSaveDocument document_of(std::vector<Bytes> chunks_after_version) {
  ProfileSaveDocument document;
  document.chunks.push_back(testing::save_version_chunk());
  for (Bytes& chunk : chunks_after_version) document.chunks.push_back(std::move(chunk));
  return document;
}

Bytes cac_chunk(std::vector<SaveSection> sections) {
  return testing::save_chunk(kCacTag, sections);
}

Bytes other_chunk() {
  const SaveSection sections[] = {{kOtherSectionTag, 3, {{1, 2, 3}, {}}}};
  return testing::save_chunk(kOtherChunkTag, sections);
}

// The tuples of the first backend section the document holds.
Tuples backend_tuples(const ProfileSaveDocument& document) {
  auto section =
      skater_profile::read_memcard_tuples(document.chunks, kCacTag, kCacBackendSectionTag);
  EXPECT_TRUE(section && section->has_value());
  if (!section || !section->has_value()) return {};
  EXPECT_EQ((*section)->version, kCacBackendVersion);
  return (*section)->tuples;
}

TEST(CacPayload, ReadsTheRecordFromTheFirstCacChunkThatHoldsIt) {
  const CacRecord stored = record_with_recipe({1, 2, 3});
  const Bytes encoded = *encode_cac_record(stored);
  const SaveSection unknown{kOtherSectionTag, 1, {{9}}};
  // The first CAC chunk has no backend section; the search goes on.
  auto found = parse_cac_payload(document_of(
      {cac_chunk({unknown}), other_chunk(), cac_chunk({unknown, backend(7, {{1}, encoded})})}));
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, stored);

  for (const ProfileSaveDocument& empty :
       {document_of({other_chunk()}), document_of({cac_chunk({unknown})}),
        document_of({cac_chunk({backend(7, {{0}, {0, 0, 0, 2}})})})}) {
    auto none = parse_cac_payload(empty);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(none->has_value());
  }
}

TEST(CacPayload, ReportsMalformedSavesAndSections) {
  Bytes cut_chunk = cac_chunk({backend(7, {{1}})});
  cut_chunk.resize(cut_chunk.size() - 4);
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"three-byte chunk", {Bytes{0, 0, 0}}, "truncated u32"},
      {"section running past its chunk", {cut_chunk}, "truncated memcard chunk"},
      {"backend version 6", {cac_chunk({backend(6, {{1}})})}, "unsupported CAC backend version"},
      {"two-byte flag", {cac_chunk({backend(7, {{1, 1}})})}, "invalid CAC valid tuple"},
      {"record that does not decode",
       {cac_chunk({backend(7, {{1}, {0, 0, 0, 4}})})},
       "unsupported CACRecord version"},
  };
  for (const Case& c : cases) {
    auto read = parse_cac_payload(document_of(c.chunks));
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message(), c.message) << c.what;
  }
}

TEST(CacPayload, PutIntoASaveWithoutTheSectionAppendsACacChunk) {
  ProfileSaveDocument document = document_of({other_chunk()});
  const ProfileSaveDocument before = document;
  const CacRecord record = record_with_recipe({1, 2, 3});
  ASSERT_TRUE(put_cac_payload(document, record));

  ASSERT_EQ(document.chunks.size(), 3u);
  EXPECT_EQ(document.chunks[0], before.chunks[0]);
  EXPECT_EQ(document.chunks[1], before.chunks[1]);
  EXPECT_EQ(backend_tuples(document), new_cac_backend_tuples(*encode_cac_record(record)));
  auto read = parse_cac_payload(document);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, record);

  // Putting again rewrites that section in place and keeps its later tuples.
  const CacRecord second = record_with_recipe({7, 7, 7, 7});
  ASSERT_TRUE(put_cac_payload(document, second));
  ASSERT_EQ(document.chunks.size(), 3u);
  EXPECT_EQ(backend_tuples(document), new_cac_backend_tuples(*encode_cac_record(second)));
  read = parse_cac_payload(document);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, second);
}

TEST(CacPayload, PutRewritesOnlyTheBackendSection) {
  const SaveSection before_backend{kOtherSectionTag, 2, {{1, 1}, {}, {2}}};
  const SaveSection after_backend{kOtherSectionTag + 1, 5, {{3, 3, 3}}};
  const Bytes other = other_chunk();
  // An unset section: the copy starts right after the flag and stops at the
  // first empty tuple.
  ProfileSaveDocument document = document_of(
      {other,
       cac_chunk({before_backend, backend(7, {{0}, {0, 0, 0, 2}, {8}, {}, {9}}), after_backend}),
       other});
  // Header words the system does not interpret survive the rebuild.
  document.chunks[2][4] = 0xAB;
  document.chunks[2][15] = 0xCD;
  const CacRecord record = record_with_recipe({5});
  ASSERT_TRUE(put_cac_payload(document, record));

  ASSERT_EQ(document.chunks.size(), 4u);
  EXPECT_EQ(document.chunks[1], other);
  EXPECT_EQ(document.chunks[3], other);
  const Bytes encoded = *encode_cac_record(record);
  Bytes expected =
      cac_chunk({before_backend, backend(7, {{1}, encoded, {0, 0, 0, 2}, {8}}), after_backend});
  expected[4] = 0xAB;
  expected[15] = 0xCD;
  EXPECT_EQ(document.chunks[2], expected);
  auto read = parse_cac_payload(document);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, record);
}

TEST(CacPayload, FailedPutLeavesTheDocumentAsItWas) {
  CacRecord too_big = record_with_recipe({1});
  too_big.opaque_block.push_back(0);
  CacRecord stale_slots = record_with_recipe({1});
  stale_slots.owned_parts[0].push_back(empty_part_id());
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    CacRecord record;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"record over capacity, no section yet",
       {other_chunk()},
       too_big,
       "CAC record exceeds native capacity"},
      {"owned parts edited without rebuilding",
       {cac_chunk({backend(7, {{0}})})},
       stale_slots,
       "owned part edits require rebuilding native unused slots"},
      // The first chunk would be rewritten; the second stops the put.
      {"a later section that does not parse",
       {cac_chunk({backend(7, {{0}})}), cac_chunk({backend(6, {{0}})})},
       record_with_recipe({1}),
       "unsupported CAC backend version"},
  };
  for (const Case& c : cases) {
    ProfileSaveDocument document = document_of(c.chunks);
    const ProfileSaveDocument before = document;
    auto put = put_cac_payload(document, c.record);
    ASSERT_FALSE(put) << c.what;
    EXPECT_EQ(put.error().message(), c.message) << c.what;
    EXPECT_EQ(document, before) << c.what;
  }
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
