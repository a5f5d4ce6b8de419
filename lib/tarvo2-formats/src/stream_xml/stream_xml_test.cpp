#include "lib/tarvo2-formats/src/stream_xml/stream_xml.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo2::formats::stream_xml {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint64_t key(int x, int z) {
  return stream_tile_key("Sim", static_cast<float>(x), static_cast<float>(z));
}

std::string tile(std::string_view centre, const std::vector<std::string>& neighbours) {
  std::string out = "<StreamTile>";
  if (!centre.empty()) out += fmt::format("<Center>{}</Center>", centre);
  for (const auto& n : neighbours) out += fmt::format("<Tile>{}</Tile>", n);
  return out + "</StreamTile>";
}

std::string tiles_doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- tiles -->\n<StreamTiles>\n" + body +
         "\n</StreamTiles>\n";
}

TEST(StreamTileKey, RoundsHalfUpAndHashesTheNameWithFnv1) {
  EXPECT_EQ(stream_tile_name("Sim", 499.5f, 900.4f), "cSim_500_900_high");
  EXPECT_EQ(stream_tile_key("Sim", 499.5f, 900.4f), 0x823c4449fb3163b4ull);
  EXPECT_EQ(stream_tile_name("Sim", -0.4f, 0.0f), "cSim_0_0_high");
  EXPECT_EQ(stream_tile_name("Pres", -0.6f, -1.5f), "cPres_-1_-1_high");
  EXPECT_EQ(stream_tile_name("Tex", 1e10f, -123456792.0f), "cTex_10000000000_-123456790_high");
}

TEST(StreamXml, BuildsEachTileListOwnCollectionFirstWithoutRepeats) {
  // Catalogue: 0 = (0,0), 1 = (500,900), 2 = (600,900), 3 = (500,1000), 4 = (500,900) again.
  const std::vector<std::uint64_t> catalogue = {key(0, 0), key(500, 900), key(600, 900),
                                                key(500, 1000), key(500, 900)};
  std::string doc = tiles_doc(
      tile("500, 900", {"600,900", " 499.6 ,\n 900 ", "600,900", "1,1", "500,1000"}) +
      tile("", {"500,900"}) +                 // no Center: keyed at (0, 0)
      tile("7,7", {"0,0"}) +                  // centre names no collection: no list
      tile("600,900", {"500,1000"}) + tile("600,900", {"0,0"}));  // later tile replaces
  auto map = parse_stream_xml(bytes(doc), "Sim", catalogue, StreamCapacityMode::kNative);
  ASSERT_TRUE(map) << map.error().message();
  ASSERT_TRUE(map->default_collections);
  EXPECT_EQ(*map->default_collections, (std::vector<std::size_t>{1, 2, 3}));
  const std::map<std::uint64_t, std::vector<std::size_t>> expected = {
      {key(500, 900), {1, 2, 3}}, {key(0, 0), {0, 1}}, {key(600, 900), {2, 0}}};
  EXPECT_EQ(map->tiles, expected);
}

TEST(StreamXml, FirstTileWithoutMatchLeavesNoDefaultAndEmptyDocumentsAreEmpty) {
  const std::vector<std::uint64_t> catalogue = {key(500, 900)};
  auto map = parse_stream_xml(bytes(tiles_doc(tile("1,1", {}) + tile("500,900", {}))), "Sim",
                              catalogue, StreamCapacityMode::kWide);
  ASSERT_TRUE(map);
  EXPECT_FALSE(map->default_collections);
  EXPECT_EQ(map->tiles.size(), 1u);

  auto empty = parse_stream_xml(bytes("<StreamTiles></StreamTiles>"), "Sim", {},
                                StreamCapacityMode::kWide);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->default_collections);
  EXPECT_TRUE(empty->tiles.empty());
}

TEST(StreamXml, NativeModeCapsListsAtSixteenAndExaminesSixteenVectors) {
  std::vector<std::uint64_t> catalogue;
  for (int i = 0; i <= 20; ++i) catalogue.push_back(key(i, 0));
  auto names = [](std::vector<int> xs) {
    std::vector<std::string> out;
    for (int x : xs) out.push_back(fmt::format("{},0", x));
    return out;
  };
  struct Case {
    std::vector<int> neighbours;
    bool native_ok;
    std::size_t wide_size;
  };
  const Case cases[] = {
      // 16 distinct others: the 16th would be the 17th entry.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, 17},
      // 15 distinct fill the list; repeats and the own cell after it are fine.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 3}, true, 16},
      // A 17th vector is never examined in native mode.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 20}, true, 17},
  };
  for (const auto& c : cases) {
    std::string doc = tiles_doc(tile("0,0", names(c.neighbours)));
    auto native = parse_stream_xml(bytes(doc), "Sim", catalogue, StreamCapacityMode::kNative);
    EXPECT_EQ(native.has_value(), c.native_ok);
    if (!native) {
      EXPECT_EQ(native.error().message(), "Stream XML exceeds native collection capacity");
    }
    auto wide = parse_stream_xml(bytes(doc), "Sim", catalogue, StreamCapacityMode::kWide);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->tiles.at(key(0, 0)).size(), c.wide_size);
  }
}

TEST(StreamXml, RejectsEverythingOutsideTheVocabularyWithItsOwnText) {
  struct Case {
    std::string_view doc;
    std::string_view message;
  };
  const Case cases[] = {
      {"<StreamTiles><StreamTile></StreamTiles>", "unbalanced Stream XML"},
      {"<StreamTiles></StreamTile>", "unbalanced Stream XML"},
      {"<StreamTiles></StreamTiles></StreamTiles>", "unbalanced Stream XML"},
      {"<StreamTiles></StreamTiles><StreamTiles></StreamTiles>", "unsupported Stream XML element"},
      {"<Tiles></Tiles>", "unsupported Stream XML element"},
      {"<StreamTiles><Tile>1,2</Tile></StreamTiles>", "unsupported Stream XML element"},
      {"<StreamTiles><StreamTile><center>1,2</center></StreamTile></StreamTiles>",
       "unsupported Stream XML element"},
      {"<StreamTiles><StreamTile><Tile/></StreamTile></StreamTiles>",
       "unsupported Stream XML content"},
      {"<StreamTiles>x</StreamTiles>", "unsupported Stream XML content"},
      {"<StreamTiles><![CDATA[ ]]></StreamTiles>", "unsupported Stream XML content"},
      {"<?pi?><StreamTiles></StreamTiles>", "unsupported Stream XML content"},
      {"<!DOCTYPE StreamTiles><StreamTiles></StreamTiles>", "unsupported Stream XML content"},
      {"<StreamTiles>&amp;</StreamTiles>", "unsupported Stream XML content"},
      {"<StreamTiles><!-- x", "malformed Stream XML"},
      {"", "incomplete Stream XML"},
      {"<!-- only a comment -->", "incomplete Stream XML"},
      {"<StreamTiles><StreamTile>", "incomplete Stream XML"},
      {"<StreamTiles><StreamTile><Center>1 2</Center>", "invalid Stream XML vector"},
      {"<StreamTiles><StreamTile><Center>1,2", "invalid Stream XML vector"},
      {"<StreamTiles><StreamTile><Center>1,\xFF</Center>", "invalid Stream XML encoding"},
      {"<StreamTiles><StreamTile><Tile>a,2</Tile>", "invalid Stream XML X"},
      {"<StreamTiles><StreamTile><Center>1,2,3</Center>", "invalid Stream XML Z"},
      {"<StreamTiles><StreamTile><Center>1,&#50;</Center>", "invalid Stream XML Z"},
      {"<StreamTiles><StreamTile><Center>1,<b/>2</Center>", "invalid Stream XML Z"},
      {"<StreamTiles><StreamTile><Tile>inf,2</Tile>", "nonfinite Stream XML vector"},
      {"<StreamTiles><StreamTile><Tile>1,NaN</Tile>", "nonfinite Stream XML vector"},
  };
  for (const auto& c : cases) {
    auto map = parse_stream_xml(bytes(c.doc), "Sim", std::vector<std::uint64_t>{key(1, 2)},
                                StreamCapacityMode::kWide);
    ASSERT_FALSE(map) << c.doc;
    EXPECT_EQ(map.error().message(), c.message) << c.doc;
  }
}

TEST(BoundaryXml, ReadsPointsInDocumentOrder) {
  auto points = parse_boundary_xml(
      bytes("<?xml version=\"1.0\"?>\n<Boundary>\n <Point>1.5, -2</Point>\n"
            " <!-- edge --> <Point attr=\"x\">\t-0,3e2</Point>\n</Boundary>\n"));
  ASSERT_TRUE(points) << points.error().message();
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ((*points)[0].x, 1.5f);
  EXPECT_EQ((*points)[0].z, -2.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>((*points)[1].x), 0x80000000u);
  EXPECT_EQ((*points)[1].z, 300.0f);

  auto empty = parse_boundary_xml(bytes("<Boundary></Boundary>"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(BoundaryXml, RejectsEverythingOutsideTheVocabularyWithItsOwnText) {
  struct Case {
    std::string_view doc;
    std::string_view message;
  };
  const Case cases[] = {
      {"<Boundary></Boundary><Boundary></Boundary>", "unsupported Boundary element"},
      {"<Boundary><Boundary>", "unsupported Boundary element"},
      {"<Point>1,2</Point>", "unsupported Boundary element"},
      {"<Boundary><Point/></Boundary>", "unsupported Boundary content"},
      {"<Boundary>1,2</Boundary>", "unsupported Boundary content"},
      {"<Boundary></Point>", "unbalanced Boundary XML"},
      {"</Boundary>", "unbalanced Boundary XML"},
      {"<Boundary", "malformed Boundary XML"},
      {"", "incomplete Boundary XML"},
      {"<Boundary><Point>1,2</Point>", "incomplete Boundary XML"},
      {"<Boundary><Point>12</Point>", "invalid Boundary point"},
      {"<Boundary><Point>\xC3,1</Point>", "invalid Boundary encoding"},
      {"<Boundary><Point>,1</Point>", "invalid Boundary X"},
      {"<Boundary><Point>1,</Point>", "invalid Boundary Z"},
      {"<Boundary><Point>1e39,1</Point>", "nonfinite Boundary point"},
  };
  for (const auto& c : cases) {
    auto points = parse_boundary_xml(bytes(c.doc));
    ASSERT_FALSE(points) << c.doc;
    EXPECT_EQ(points.error().message(), c.message) << c.doc;
  }
}

}  // namespace
}  // namespace tarvo2::formats::stream_xml