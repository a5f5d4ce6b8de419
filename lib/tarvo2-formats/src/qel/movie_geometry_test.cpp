#include "lib/tarvo2-formats/src/qel/movie_geometry.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/qel_writer.hpp"

namespace tarvo2::formats::qel {
namespace {

using testing::GeometryBytes;
using testing::store_be;
using testing::write_movie_geometry;

GeoVertex vertex(float x, float y) { return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)}; }

GeoElement element(std::uint32_t kind, std::size_t vertex_count) {
  GeoElement e;
  e.kind = kind;
  e.words = {0x3F800000, 0x3F000000, 0, 0x3F800000};  // opaque colour
  e.word20 = 7;
  e.six_words = {1, 2, 3, 4, 5, 6};
  for (std::size_t i = 0; i < vertex_count; ++i) {
    e.vertices.push_back(vertex(static_cast<float>(i), 2.0f * static_cast<float>(i)));
  }
  return e;
}

MovieGeometry sample_geometry() {
  MovieGeometry g;
  g.shapes = {
      {12, {element(0, 0), element(0, 4), element(1, 6)}},
      {13, {element(2, 6), element(3, 6)}},
      {12, {}},
  };
  return g;
}

QelAssetError parse_error(const std::vector<std::uint8_t>& bytes) {
  auto parsed = parse_render_geometry(bytes);
  if (parsed) {
    ADD_FAILURE() << "parsed";
    return {};
  }
  return parsed.error();
}

TEST(MovieGeometry, ReadsShapesOfEveryElementKindInFileOrder) {
  const MovieGeometry geometry = sample_geometry();
  auto parsed = parse_render_geometry(write_movie_geometry(geometry).bytes);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, geometry);
  ASSERT_EQ(parsed->shapes[0].elements[1].vertices.size(), 4u);  // two segments
  EXPECT_EQ(parsed->shapes[0].elements[2].vertices.size(), 6u);  // two triangles
}

TEST(MovieGeometry, FindsTheFirstShapeWithAnId) {
  const MovieGeometry geometry = sample_geometry();
  EXPECT_EQ(find_shape(geometry, 12), &geometry.shapes[0]);
  EXPECT_EQ(find_shape(geometry, 13), &geometry.shapes[1]);
  EXPECT_EQ(find_shape(geometry, 14), nullptr);
}

TEST(MovieGeometry, RefusesBadHeaders) {
  EXPECT_EQ(parse_error({'T', 'r'}), (QelAssetError{QelAssetError::Bounds{0, 3}}));
  EXPECT_EQ(parse_error({'T', 'r', 'x', 0, 0, 0, 0, 0}), (QelAssetError{QelAssetError::Magic{"GEO"}}));
  EXPECT_EQ(parse_error({'T', 'r', 'v', 0, 0, 0}), (QelAssetError{QelAssetError::Bounds{4, 4}}));
  EXPECT_EQ(parse_error({'T', 'r', 'v', 0, 0, 0, 0, 2, 0, 0, 0}), (QelAssetError{QelAssetError::Bounds{8, 8}}));
  EXPECT_TRUE(parse_render_geometry(std::vector<std::uint8_t>{'T', 'r', 'v', 9, 0, 0, 0, 0}));
}

TEST(MovieGeometry, ChecksKindsUnitCountsAndPointers) {
  const GeometryBytes base = write_movie_geometry(sample_geometry());
  const std::uint32_t segments = base.element_offsets[0];  // kind 0 with no units
  const std::uint32_t triangles = base.element_offsets[2];
  const std::uint32_t quad = base.element_offsets[3];
  const std::uint32_t size = static_cast<std::uint32_t>(base.bytes.size());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    QelAssetError expected;
  };
  const Case cases[] = {
      {"kind 4", triangles, 4, {QelAssetError::Unsupported{triangles, "geometry element", 4}}},
      {"triangles without units", triangles + 48, 0, {QelAssetError::Invalid{triangles, "triangle count", 0}}},
      {"quad of one triangle", quad + 48, 1, {QelAssetError::Invalid{quad, "triangle count", 1}}},
      {"quad of three triangles", quad + 48, 3, {QelAssetError::Invalid{quad, "triangle count", 3}}},
      {"vertices past the end", segments + 48, 1000, {QelAssetError::Bounds{segments + 52, 16000}}},
      {"element pointer 0", base.shape_offsets[1] + 8, 0, {QelAssetError::NullTable{}}},
      {"element past the end", base.shape_offsets[1] + 8, size - 2, {QelAssetError::Bounds{size - 2, 4}}},
      {"elements past the end", base.shape_offsets[2] + 4, 1, {QelAssetError::Bounds{base.shape_offsets[2] + 8, 4}}},
      // A null first shape fails although the shapes after it are valid.
      {"shape pointer 0", 8, 0, {QelAssetError::NullTable{}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = base.bytes;
    store_be(bytes, c.at, c.value, 4);
    EXPECT_EQ(parse_error(bytes), c.expected) << c.name << ": " << parse_error(bytes).message();
  }
}

// Element pointers may share one element record; a small file naming the same
// large element thousands of times is refused rather than decoded.
TEST(MovieGeometry, RefusesSharedElementsThatWouldDecodeFarBeyondTheFileSize) {
  MovieGeometry geometry;
  geometry.shapes = {{1, {element(1, 3000)}}, {2, {}}};
  const GeometryBytes written = write_movie_geometry(geometry);
  // The second shape is written last; give it 2000 pointers to the first
  // shape's element.
  std::vector<std::uint8_t> file = written.bytes;
  store_be(file, written.shape_offsets[1] + 4, 2000, 4);
  for (int i = 0; i < 2000; ++i) testing::append_be(file, written.element_offsets[0], 4);
  const QelAssetError error = parse_error(file);
  const auto* invalid = std::get_if<QelAssetError::Invalid>(&error.value);
  ASSERT_NE(invalid, nullptr) << error.message();
  EXPECT_EQ(invalid->field, "decoded size");
}

}  // namespace
}  // namespace tarvo2::formats::qel
