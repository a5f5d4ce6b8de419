#include "lib/tarvo2-formats/src/world_stream/stream_resource.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/world_stream/stream_assets.hpp"
#include "lib/tarvo2-formats/testing/arena_writer.hpp"
#include "lib/tarvo2-formats/testing/vlorex_encoder.hpp"

namespace tarvo2::formats::world_stream {

void PrintTo(const arena::CompressedArenaError& error, std::ostream* os) {
  *os << error.debug_form();
}
void PrintTo(const StreamTableError& error, std::ostream* os);
void PrintTo(const processed::ProcessedDataError& error, std::ostream* os) {
  *os << error.debug_form();
}

namespace {

using testing::ArenaWriter;
using testing::BeBuffer;
using testing::vlorex_encode;
using CE = arena::CompressedArenaError;
using SE = StreamTableError;

struct Segment {
  std::vector<std::uint8_t> stored;
  std::uint32_t unpacked_size;
  bool packed;
};

BeBuffer compressed_file(const std::vector<Segment>& segments) {
  BeBuffer b(kSegmentTableSize);
  for (std::size_t k = 0; k < segments.size(); ++k) {
    b.put_u32(16 * k, segments[k].unpacked_size);
    b.put_u32(16 * k + 4, static_cast<std::uint32_t>(segments[k].stored.size()));
    b.put_u32(16 * k + 8, segments[k].packed ? 1 : 0);
    b.put_u32(16 * k + 12, 0xC0DE0000u + static_cast<std::uint32_t>(k));
  }
  for (const Segment& s : segments) b.append_bytes(s.stored);
  return b;
}

TEST(StreamResource, UnpacksSegmentsIntoAnArenaThatParses) {
  ArenaWriter writer;
  writer.add_object(0x00EB0001, std::vector<std::uint8_t>(3, 0x11));
  writer.add_object(0x00010030, std::vector<std::uint8_t>(6, 0x22));
  const arena::ArenaResources resources = writer.resources();
  ASSERT_EQ(resources[1], std::vector<std::uint8_t>(6, 0x22));

  const BeBuffer file = compressed_file({
      {resources[0], static_cast<std::uint32_t>(resources[0].size()), false},
      {vlorex_encode(resources[1]), 6, true},
      {{}, 0, false},
      {{}, 0, false},
      {{}, 0, false},
  });
  auto unpacked = read_stream_resource(file.span());
  ASSERT_TRUE(unpacked) << unpacked.error().message();
  EXPECT_EQ(unpacked->resources, resources);
  EXPECT_EQ(unpacked->table[1].packed, 1u);
  EXPECT_EQ(unpacked->table[1].word_12, 0xC0DE0001u);
  auto arena = arena::parse_arena_header(unpacked->resources);
  ASSERT_TRUE(arena) << arena.error().message();
  EXPECT_EQ(arena->dictionary.size(), 2u);
}

TEST(StreamResource, ReportsEachSegmentFault) {
  const std::vector<Segment> good = {
      {{1, 2, 3}, 3, false}, {vlorex_encode(std::vector<std::uint8_t>(4, 9)), 4, true}, {}, {}, {}};
  const std::uint64_t good_size = compressed_file(good).size();
  struct Case {
    const char* name;
    BeBuffer file;
    CE expected;
  };
  auto with = [&](auto&& edit) {
    BeBuffer b = compressed_file(good);
    edit(b);
    return b;
  };
  const Case cases[] = {
      {"short table", BeBuffer(79), {CE::Table{{vlorex::VlorexError::TruncatedHeader{}}}}},
      {"segments end one byte early",
       with([](BeBuffer& b) { b.append_bytes(std::vector<std::uint8_t>{0}); }),
       {CE::TrailingData{good_size, good_size + 1}}},
      {"segment runs past file",
       with([](BeBuffer& b) { b.put_u32(4, 0xFFFFFFFF); }),
       {CE::SegmentOutsidePayload{0}}},
      {"last segment past file",
       with([](BeBuffer& b) { b.put_u32(68, 1); }),
       {CE::SegmentOutsidePayload{4}}},
      {"stored size differs",
       with([](BeBuffer& b) { b.put_u32(0, 4); }),
       {CE::SegmentSizeMismatch{0, 4, 3}}},
      {"unpacked size differs",
       with([](BeBuffer& b) { b.put_u32(16, 5); }),
       {CE::SegmentSizeMismatch{1, 5, 4}}},
      {"decompressor fails",
       with([](BeBuffer& b) { b.put_u32(8, 1); }),
       {CE::Vlorex{{vlorex::VlorexError::InvalidSignature{0x0102}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_stream_resource(c.file.span());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(StreamResource, ErrorTextsNameTheInnerFailure) {
  const CE table{CE::Table{{vlorex::VlorexError::TruncatedHeader{}}}};
  EXPECT_EQ(table.message(), "invalid Tarvo 2 compressed arena: Table(TruncatedHeader)");
  EXPECT_EQ(table.source_message(),
            std::optional<std::string>("invalid Tarvo 2 stream table: TruncatedHeader"));
  const CE vlorex{CE::Vlorex{{vlorex::VlorexError::SizeMismatch{4, 2}}}};
  EXPECT_EQ(vlorex.message(),
            "invalid Tarvo 2 compressed arena: Vlorex(SizeMismatch { declared: 4, actual: 2 })");
  EXPECT_EQ(
      vlorex.source_message(),
      std::optional<std::string>("invalid Vlorex stream: SizeMismatch { declared: 4, actual: 2 }"));
  const CE mismatch{CE::SegmentSizeMismatch{1, 5, 4}};
  EXPECT_EQ(mismatch.message(),
            "invalid Tarvo 2 compressed arena: SegmentSizeMismatch { index: 1, expected: 5, "
            "actual: 4 }");
  EXPECT_EQ(mismatch.source_message(), std::nullopt);
}

// Asset records: (id, data offset, data length, record size) each.
BeBuffer asset_payload(std::initializer_list<std::array<std::uint64_t, 4>> records,
                       std::size_t total = 0) {
  BeBuffer b;
  std::size_t at = 0;
  for (const auto& r : records) {
    b.put_u64(at, r[0]);
    b.put_u32(at + 8, static_cast<std::uint32_t>(r[2]));
    b.put_u32(at + 12, static_cast<std::uint32_t>(r[1]));
    b.put_u32(at + 16, static_cast<std::uint32_t>(r[3]));
    at += r[3];
  }
  b.resize(std::max(at, total));
  return b;
}

TEST(StreamAssets, WalksRecordsByTheirStride) {
  const BeBuffer payload = asset_payload({{0xA1, 24, 8, 40}, {0xB2, 32, 0, 32}});
  auto assets = parse_stream_assets(payload.span(), 2);
  ASSERT_TRUE(assets) << assets.error().debug_form();
  ASSERT_EQ(assets->assets.size(), 2u);
  EXPECT_EQ(assets->assets[0], (StreamAsset{24, 32, 0xA1, 0, 8, 24, 40}));
  EXPECT_EQ(assets->assets[1].data_start, 72u);
  EXPECT_EQ(assets->assets[1].record_offset, 40u);
  EXPECT_EQ(assets->end_offset, 72u);

  auto none = parse_stream_assets({}, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->assets.empty());

  const BeBuffer largest = asset_payload({{1, 24, 0, kMaxStreamAssetStride}});
  EXPECT_TRUE(parse_stream_assets(largest.span(), 1));
}

TEST(StreamAssets, RejectsRecordsThatLeaveTheirStrideOrThePayload) {
  struct Case {
    const char* name;
    BeBuffer payload;
    std::uint64_t count;
    SE expected;
  };
  const Case cases[] = {
      {"window too small", BeBuffer(24), 1, {SE::AssetParseWindowTooSmall{0, 24}}},
      {"count beyond payload", BeBuffer(49), 3, {SE::AssetCountOutsidePayload{3, 49}}},
      {"zero stride", asset_payload({{1, 24, 0, 0}}, 30), 1, {SE::ZeroAssetStride{0}}},
      {"stride too large",
       asset_payload({{1, 24, 0, kMaxStreamAssetStride + 1}}),
       1,
       {SE::AssetStrideTooLarge{0, kMaxStreamAssetStride + 1, kMaxStreamAssetStride}}},
      {"data offset inside header",
       asset_payload({{1, 23, 1, 40}}),
       1,
       {SE::AssetDataOutsideStride{0}}},
      {"data past stride", asset_payload({{1, 24, 17, 40}}), 1, {SE::AssetDataOutsideStride{0}}},
      {"second window too small",
       asset_payload({{1, 24, 0, 40}}, 64),
       2,
       {SE::AssetParseWindowTooSmall{1, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_stream_assets(c.payload.span(), c.count);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }

  BeBuffer short_payload = asset_payload({{1, 24, 0, 40}});
  short_payload.resize(39);
  auto past = parse_stream_assets(short_payload.span(), 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), (SE{SE::AssetStrideOutsidePayload{0}}));
}

TEST(TextureToc, ReadsHeaderWordsAndEntries) {
  BeBuffer b(80);
  b.put_u32(20, 1);
  b.put_u32(24, 2);
  b.put_u32(40, 5);
  b.put_u32(60, 1);
  b.put_u32(68, 2);
  b.put_u32(72, 80);
  b.put_u32(80, 0xA);
  b.put_u64(88, 0xBB);
  b.put_u32(96 + 4, 0xC);
  b.resize(112);
  auto toc = parse_texture_toc_object(b.span());
  ASSERT_TRUE(toc) << toc.error().debug_form();
  EXPECT_EQ(toc->value_20(), 0x100000002u);
  EXPECT_TRUE(toc->has_word_40());
  EXPECT_FALSE(toc->has_word_44());
  EXPECT_TRUE(toc->flag());
  ASSERT_EQ(toc->entries.size(), 2u);
  EXPECT_EQ(toc->entries[0], (TextureTocEntry{{0xA, 0}, 0xBB}));
  EXPECT_EQ(toc->entries[1].words[1], 0xCu);

  using E = processed::ProcessedDataError;
  auto cut = parse_texture_toc_object(b.span().first(111));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), (E{E::Truncated{80, 112, 111}}));
  b.put_u32(72, 0);
  auto missing = parse_texture_toc_object(b.span());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (E{E::MissingOffset{72}}));
  auto tiny = parse_texture_toc_object(b.span().first(79));
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error(), (E{E::Truncated{0, 80, 79}}));
}

}  // namespace
}  // namespace tarvo2::formats::world_stream