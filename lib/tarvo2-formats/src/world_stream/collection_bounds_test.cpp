#include "lib/tarvo2-formats/src/world_stream/collection_bounds.hpp"

#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/arena_writer.hpp"

namespace tarvo2::formats::world_stream {

void PrintTo(const StreamTableError& error, std::ostream* os) {
  *os << error.debug_form();
}

namespace {

using testing::BeBuffer;
using SE = StreamTableError;

TEST(CollectionNames, NameTheCellThatHoldsThePoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, z;
    const char* name;
  };
  const Case cases[] = {
      {523.0f, 900.0f, "cSim_500_900_high"},
      {-523.0f, 0.0f, "cSim_-500_100_high"},
      {-400.0f, 199.9f, "cSim_-500_100_high"},
      {-0.5f, 200.0f, "cSim_100_300_high"},  // truncation makes -0.5 a 0
      {nan, 3e9f, "cSim_100_2147483700_high"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collection_name_at("Sim", {c.x, 0.0f, c.z}), c.name) << c.x << "," << c.z;
  }
}

TEST(CollectionNames, GridOffsetDependsOnTheKindAndTheSign) {
  EXPECT_EQ(collection_grid_for_kind("TeX"), (CollectionGrid{100, 0}));
  EXPECT_EQ(collection_grid_for_kind("Sim"), (CollectionGrid{100, 50}));
  EXPECT_EQ(collection_grid_for_kind("Texture"), (CollectionGrid{100, 50}));
  EXPECT_EQ(collection_name_on_grid("Pres", {523.0f, 0.0f, -523.0f}, 100, 50),
            "cPres_550_-550_high");
  EXPECT_EQ(collection_name_on_grid("Tex", {523.0f, 0.0f, -523.0f}, 100, 0), "cTex_500_-500_high");
  EXPECT_EQ(collection_name_on_grid("Tex", {-2147483648.0f, 0.0f, 0.0f}, 100, 50),
            "cTex_-2147483650_50_high");
}

// A CSPA section whose records are given by (key, flag, min, max).
struct BoxFixture {
  std::uint64_t key;
  std::uint8_t flag;
  StreamPoint min, max;
};

BeBuffer cspa_bytes(std::initializer_list<BoxFixture> boxes) {
  BeBuffer b;
  b.put_bytes(0, std::vector<std::uint8_t>{'C', 'S', 'P', 'A'});
  b.put_u32(4, 0x99);
  b.put_u64(8, 0x1234567890);
  b.put_u32(16, static_cast<std::uint32_t>(boxes.size()));
  b.resize(24);
  std::size_t at = 24;
  for (const BoxFixture& box : boxes) {
    b.put_u64(at, box.key);
    b.put_u8(at + 8, box.flag);
    const float floats[8] = {box.min.x, box.min.y, box.min.z, 1.0f,
                             box.max.x, box.max.y, box.max.z, 1.0f};
    for (std::size_t k = 0; k < 8; ++k) b.put_f32(at + 16 + 4 * k, floats[k]);
    b.put_f32(at + 76, 7.5f);
    at += 80;
  }
  return b;
}

std::vector<StreamCollectionBounds> bounds_of(std::initializer_list<BoxFixture> boxes) {
  auto section = parse_cspa_section(cspa_bytes(boxes).span());
  if (!section) ADD_FAILURE() << section.error().debug_form();
  return section ? section->records : std::vector<StreamCollectionBounds>{};
}

TEST(CspaSection, ReadsRecordsAndRejectsMalformedSections) {
  const BeBuffer good = cspa_bytes({{0xAB, 0, {0, 0, 0}, {10, 20, 30}}, {0xCD, 1, {}, {}}});
  auto section = parse_cspa_section(good.span());
  ASSERT_TRUE(section) << section.error().debug_form();
  EXPECT_EQ(section->section_value, 0x99u);
  EXPECT_EQ(section->section_id, 0x1234567890u);
  ASSERT_EQ(section->records.size(), 2u);
  EXPECT_EQ(section->records[0].key, 0xABu);
  EXPECT_EQ(section->records[0].max_z(), 30.0f);
  EXPECT_EQ(section->records[0].floats[15], 7.5f);
  EXPECT_EQ(section->records[1].flag, 1);

  auto empty = parse_cspa_section(cspa_bytes({}).span());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());

  BeBuffer wrong_tag = good;
  wrong_tag.put_u8(3, 'B');
  struct Case {
    const char* name;
    std::span<const std::uint8_t> bytes;
    SE expected;
  };
  const Case cases[] = {
      {"no tag", good.span().first(3), {SE::Truncated{}}},
      {"wrong tag", wrong_tag.span(), {SE::WrongMagic{{'C', 'S', 'P', 'A'}, {'C', 'S', 'P', 'B'}}}},
      {"no count", good.span().first(19), {SE::Truncated{}}},
      {"records cut", good.span().first(183), {SE::TableOutsideFile{184, 183}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_cspa_section(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(StreamQueries, OverlapIncludesFacesAndSkipsFlaggedCollections) {
  const auto bounds = bounds_of({
      {1, 0, {100, 0, 100}, {200, 10, 200}},     // face at x = 100
      {2, 1, {-50, -50, -50}, {50, 50, 50}},     // holds the point, but flagged
      {3, 0, {-10, 9000, -10}, {10, 9100, 10}},  // above the vertical window
      {4, 0, {-80, 0, -20}, {-60, 0, 20}},
  });
  auto hits = find_stream_entries_near(bounds, {0, 0, 0}, 100.0f, 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].index, 3u);  // centre (-70, 0), nearer than (150, 150)
  EXPECT_EQ(hits[0].key, 4u);
  EXPECT_EQ(hits[0].distance, 70.0f);
  EXPECT_EQ(hits[1].index, 0u);
  EXPECT_EQ(hits[1].centre.x, 150.0f);
  EXPECT_EQ(hits[1].centre.y, 5.0f);

  auto nearest = find_stream_entries_near(bounds, {0, 0, 0}, 100.0f, 1);
  ASSERT_EQ(nearest.size(), 1u);
  EXPECT_EQ(nearest[0].index, 3u);
}

TEST(StreamQueries, EqualDistancesKeepListOrderAndNaNSortsLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto bounds = bounds_of({
      {1, 0, {0, 0, 10}, {10, 0, 20}},
      {2, 0, {10, 0, 0}, {20, 0, 10}},
      {3, 0, {0, 0, 0}, {10, 0, 10}},
      {4, 0, {0, 0, -20}, {10, 0, -10}},
  });
  bounds[2].floats[4] = nan;  // max x NaN: overlaps (min tests pass), centre NaN
  bounds[2].floats[0] = -1e30f;
  auto hits = find_stream_entries_near(bounds, {5, 0, 5}, 50.0f, 10);
  ASSERT_EQ(hits.size(), 3u);
  // NaN comparisons fail the overlap test, so record 2 is left out.
  EXPECT_EQ(hits[0].index, 0u);
  EXPECT_EQ(hits[1].index, 1u);
  EXPECT_EQ(hits[0].distance, hits[1].distance);
  EXPECT_EQ(hits[2].index, 3u);

  auto with_nan = stream_entry_hit(bounds, 2, {5, 0, 5});
  ASSERT_TRUE(with_nan);
  EXPECT_TRUE(std::isnan(with_nan->distance));
  EXPECT_FALSE(stream_entry_hit(bounds, 4, {5, 0, 5}));
}

TEST(StreamQueries, CellCodeRoundsTheCentreAndCombinesItsAxes) {
  struct Case {
    StreamPoint min, max;
    std::int32_t code;
  };
  const Case cases[] = {
      {{1234, 0, -60}, {1235, 0, -52.8f}, 12350000 - 5},  // centre (1234.5, -56.4)
      {{0, 0, 0}, {0, 0, 0}, 0},
      // x rounds to 300000; 300000 * 10000 wraps in 32 bits.
      {{300000, 0, 0}, {300000, 0, 0}, static_cast<std::int32_t>(3000000000u)},
  };
  for (const Case& c : cases) {
    const auto bounds = bounds_of({{9, 0, c.min, c.max}});
    auto hit = stream_entry_hit(bounds, 0, {0, 0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell_code, c.code);
  }
}

TEST(StreamQueries, PointOnAListedTileReturnsThatTilesCollections) {
  const auto bounds = bounds_of({
      {0x10, 0, {0, 0, 0}, {200, 0, 200}},      // tile centre (100, 100)
      {0x20, 0, {200, 0, 0}, {400, 0, 200}},    // (300, 100)
      {0x30, 0, {1000, 0, 0}, {1200, 0, 200}},  // (1100, 100), far away
  });
  stream_xml::StreamTileMap tiles;
  tiles.tiles = {{0x10, {0, 2, 7}}};  // 7 lies past the bounds list

  auto listed = stream_collections_for_point(tiles, bounds, {103, 0, 100}, 150.0f, 10);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].key, 0x10u);
  EXPECT_EQ(listed[1].key, 0x30u);

  auto cut = stream_collections_for_point(tiles, bounds, {103, 0, 100}, 150.0f, 1);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].key, 0x10u);

  // The collection nearest the point is 0x20, which has no tile list: the
  // plain radius query answers.
  auto fallback = stream_collections_for_point(tiles, bounds, {300, 0, 100}, 150.0f, 10);
  ASSERT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback[0].key, 0x20u);
  EXPECT_EQ(fallback[1].key, 0x10u);

  // Six units beyond the listed tile's face is too far for the tile lookup.
  auto beyond = stream_collections_for_point(tiles, bounds, {-6, 0, 100}, 150.0f, 10);
  ASSERT_EQ(beyond.size(), 1u);
  EXPECT_EQ(beyond[0].key, 0x10u);
  auto at_five = stream_collections_for_point(tiles, bounds, {-5, 0, 100}, 150.0f, 10);
  EXPECT_EQ(at_five.size(), 2u);
}

}  // namespace
}  // namespace tarvo2::formats::world_stream