#include "lib/tarvo2-formats/src/render/render_mesh.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/render_mesh_writer.hpp"

namespace tarvo2::formats::render {
namespace {

using E = RenderObjectError;
using K = VertexSemantic::Kind;
using testing::MeshElementSpec;
using testing::RenderMeshSpec;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Three vertices. Stream 0 (stride 16): SHORT4N position with its fourth
// value, HEND3N normal, two half-float texture coordinates. Stream 1
// (stride 12): float2 texture coordinates and a byte colour.
RenderMeshSpec triangle() {
  RenderMeshSpec spec;
  spec.elements = {{0, 0, kVertexShort4N, 0, 0},
                   {0, 8, kVertexHend3N, 3, 0},
                   {0, 12, kVertexHalf2, 5, 0},
                   {1, 0, kVertexFloat2, 5, 1},
                   {1, 8, kVertexUByte4, 10, 2}};
  const std::int16_t positions[3][4] = {{32767, 0, -32768, 7}, {0, 16384, 0, 8}, {-32767, -1, 1, 9}};
  spec.streams.resize(2);
  for (int v = 0; v < 3; ++v) {
    for (const std::int16_t p : positions[v]) testing::put_i16(spec.streams[0], p);
    testing::put_hend3n(spec.streams[0], 1023, -1024, v == 0 ? -512 : 511);
    testing::put_u16(spec.streams[0], 0x3C00);  // 1.0
    testing::put_u16(spec.streams[0], 0xB800);  // -0.5
    testing::put_f32(spec.streams[1], 0.25f * static_cast<float>(v));
    testing::put_f32(spec.streams[1], -2.0f);
    for (std::uint8_t b = 0; b < 4; ++b) spec.streams[1].push_back(static_cast<std::uint8_t>(16 * v + b));
  }
  spec.indices = {0, 1, 2, 2, 1, 0};
  spec.draws = {{4, 0, 0, 3}, {4, 0, 3, 3}};
  spec.vertex_count = 3;
  return spec;
}

RenderResult<DecodedRenderMesh> decode(const testing::RenderMeshFixture& f) {
  const auto record = parse_optimized_render_mesh(f.record);
  if (!record) return base::Err(record.error());
  return parse_mesh_helpers(*record, f.dictionary, f.sections);
}

TEST(RenderMesh, DecodesPositionsAttributesIndicesAndDraws) {
  const auto f = testing::render_mesh(triangle());
  const auto mesh = decode(f);
  ASSERT_TRUE(mesh) << mesh.error().message();

  ASSERT_EQ(mesh->positions.size(), 3u);
  EXPECT_EQ(bits(mesh->positions[0][0]), bits(1.0f));
  EXPECT_EQ(bits(mesh->positions[0][2]), bits(-1.0f));  // -32768 stops at -1
  EXPECT_EQ(bits(mesh->positions[1][1]), bits(16384.0f / 32767.0f));
  EXPECT_EQ(bits(mesh->positions[2][0]), bits(-1.0f));
  EXPECT_EQ(mesh->position_format, kVertexShort4N);

  ASSERT_EQ(mesh->attributes.size(), 4u);
  const VertexAttribute& normal = mesh->attributes[0];
  EXPECT_EQ(normal.semantic, (VertexSemantic{K::Normal, 0, 3}));
  const auto& n = std::get<Float3Values>(normal.values).values;
  EXPECT_EQ(bits(n[0][0]), bits(1.0f));
  EXPECT_EQ(bits(n[0][1]), bits(-1.0f));  // -1024 / 1023 stops at -1
  EXPECT_EQ(bits(n[0][2]), bits(-1.0f));
  EXPECT_EQ(bits(n[1][2]), bits(1.0f));
  const auto& uv0 = std::get<Float2Values>(mesh->attributes[1].values).values;
  EXPECT_EQ(uv0[2], (std::array<float, 2>{1.0f, -0.5f}));
  EXPECT_EQ(mesh->attributes[2].semantic, (VertexSemantic{K::TextureCoordinate, 1, 5}));
  EXPECT_EQ(std::get<Float2Values>(mesh->attributes[2].values).values[2],
            (std::array<float, 2>{0.5f, -2.0f}));
  EXPECT_EQ(mesh->attributes[3].semantic, (VertexSemantic{K::Other, 2, 10}));
  EXPECT_EQ(std::get<UnsignedByte4Values>(mesh->attributes[3].values).values[1],
            (std::array<std::uint8_t, 4>{16, 17, 18, 19}));

  EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
  ASSERT_EQ(mesh->draws.size(), 2u);
  EXPECT_EQ(mesh->draws[1], (IslandDrawParameters{4, 0, 3, 3}));

  const auto record = parse_optimized_render_mesh(f.record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bounding_box[1], 0x3F800001u);
  EXPECT_EQ(record->vertex_count, 3u);
  EXPECT_FALSE(record->material);
  const auto w = read_position_w_indices(*record, f.dictionary, f.sections);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(*w, (std::vector<std::uint32_t>{7, 8, 9}));
  // Without a mapping element the mapping is the positions' fourth value.
  const auto mapping = read_vertex_index_mapping(*record, f.dictionary, f.sections);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(*mapping, *w);
}

TEST(RenderMesh, IndexWidthFollowsBothHighFlagBits) {
  const std::pair<std::uint8_t, std::uint32_t> cases[] = {{0xC0, 32}, {0x80, 16}, {0x40, 16}, {0x00, 16}};
  for (const auto& [flags, width] : cases) {
    RenderMeshSpec spec = triangle();
    spec.index_flags = flags;
    spec.index_link_in_record = false;  // found through the mesh helper
    const auto mesh = decode(testing::render_mesh(spec));
    ASSERT_TRUE(mesh) << int{flags} << ": " << mesh.error().message();
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0})) << width;
    EXPECT_EQ((IndexBufferHeader{flags, 0, 0, 0}.index_bits()), width);
  }
}

TEST(RenderMesh, HalfFloatsConvertExactly) {
  const std::pair<std::uint16_t, std::uint32_t> cases[] = {
      {0x0000, 0x00000000}, {0x8000, 0x80000000}, {0x3C00, 0x3F800000}, {0xC000, 0xC0000000},
      {0x0001, 0x33800000},  // smallest subnormal, 2^-24
      {0x03FF, 0x387FC000},  // largest subnormal
      {0x7BFF, 0x477FE000},  // 65504
      {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000}, {0x7E01, 0x7FC02000},
  };
  for (const auto& [half, want] : cases) EXPECT_EQ(bits(half_to_f32(half)), want) << std::hex << half;
}

TEST(RenderMesh, RecordTablesNeedTheirOffsets) {
  const auto f = testing::render_mesh(triangle());
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::optional<E> expected;
  };
  const std::uint64_t n = f.record.size();  // 96 + two draws
  const Case cases[] = {
      {"short record", [](auto& b) { b.resize(95); }, E{E::Truncated{0, 96, 95}}},
      {"islands without an offset", [](auto& b) { testing::store_be(b, 68, 0, 4); },
       E{E::MissingOffset{68}}},
      {"no islands, offset ignored",
       [](auto& b) {
         testing::store_be(b, 56, 0, 4);
         testing::store_be(b, 68, 0xFFFFFF, 4);
       },
       std::nullopt},
      {"islands past the end", [](auto& b) { testing::store_be(b, 56, 3, 4); },
       E{E::Truncated{96, 96 + 48, n}}},
      {"remap without an offset", [](auto& b) { testing::store_be(b, 72, 1, 4); },
       E{E::MissingOffset{76}}},
      {"remap past the end",
       [&](auto& b) {
         testing::store_be(b, 72, 17, 4);
         testing::store_be(b, 76, 96, 4);
       },
       E{E::Truncated{96, 96 + 34, n}}},
      {"blend shapes without an offset", [](auto& b) { testing::store_be(b, 80, 1, 4); },
       E{E::MissingOffset{84}}},
      {"blend shapes past the end",
       [](auto& b) {
         testing::store_be(b, 80, 0xFFFFFFFF, 4);
         testing::store_be(b, 84, 8, 4);
       },
       E{E::Truncated{8, 8 + 16ull * 0xFFFFFFFF, n}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = f.record;
    c.damage(bytes);
    const auto record = parse_optimized_render_mesh(bytes);
    if (!c.expected) {
      EXPECT_TRUE(record) << c.name;
      continue;
    }
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error(), *c.expected) << c.name << ": " << record.error().message();
  }

  // Remap indices and blend shapes are read where the offsets point.
  std::vector<std::uint8_t> bytes = f.record;
  testing::store_be(bytes, 72, 2, 4);
  testing::store_be(bytes, 76, 100, 4);
  testing::store_be(bytes, 80, 1, 4);
  testing::store_be(bytes, 84, 96, 4);
  const auto record = parse_optimized_render_mesh(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->remap_indices, (std::vector<std::uint16_t>{0, 0}));  // the first draw's base and start
  ASSERT_EQ(record->blend_shapes.size(), 1u);
  EXPECT_EQ(record->blend_shapes[0].key, 0x0000000400000000ull);
  EXPECT_EQ(record->blend_shapes[0].words, (std::array<std::uint32_t, 2>{0, 3}));
}

TEST(RenderMesh, RejectsInconsistentMeshes) {
  struct Case {
    const char* name;
    std::function<void(RenderMeshSpec&)> change;
    E expected;
  };
  const Case cases[] = {
      {"position with usage index 1", [](auto& s) { s.elements[0].usage_index = 1; },
       {E::MissingPositionElement{}}},
      {"stride-only format decoded", [](auto& s) { s.elements[4].format = kVertexStrideOnly; },
       {E::UnknownVertexFormat{kVertexStrideOnly}}},
      {"unknown format", [](auto& s) { s.elements[4].format = 0x123456; },
       {E::UnknownVertexFormat{0x123456}}},
      {"position in an unsupported format", [](auto& s) { s.elements[0].format = kVertexFloat2; },
       {E::UnsupportedPositionFormat{kVertexFloat2}}},
      {"buffer not a whole number of vertices", [](auto& s) { s.stream_sizes = {std::nullopt, 100}; },
       {E::InvalidVertexStride{100, 12}}},
      {"buffer larger than its blob", [](auto& s) { s.stream_sizes = {std::nullopt, 48}; },
       {E::Truncated{0, 48, 36}}},
      {"stream with fewer vertices",
       [](auto& s) {
         s.streams[1].resize(24);
       },
       {E::VertexAttributeCountMismatch{{K::TextureCoordinate, 1, 5}, 3, 2}}},
      {"stream without a buffer", [](auto& s) { s.streams.pop_back(); },
       {E::MissingVertexStream{1}}},
      {"index past the vertices", [](auto& s) { s.draws.clear(); s.indices[5] = 3; },
       {E::IndexOutsideVertexBuffer{}}},
      {"draw with base vertex -1", [](auto& s) { s.draws[1].base_vertex = -1; },
       {E::IndexOutsideVertexBuffer{}}},
      {"bad index inside a draw", [](auto& s) {
         s.indices = {0, 1, 2, 0, 7, 1, 2, 0};
         s.draws = {{4, 0, 0, 3}, {4, 0, 2, 5}, {4, 0, 5, 3}};
       },
       {E::IndexOutsideVertexBuffer{}}},
      {"draw past the indices", [](auto& s) { s.draws[1].index_count = 4; },
       {E::DrawOutsideIndexBuffer{}}},
      {"draw past the header count", [](auto& s) { s.header_index_count = 5; },
       {E::DrawOutsideIndexBuffer{}}},
      {"draw end past 32 bits", [](auto& s) { s.draws[1].start_index = 0xFFFFFFFF; },
       {E::IntegerOverflow{}}},
  };
  for (const Case& c : cases) {
    RenderMeshSpec spec = triangle();
    c.change(spec);
    const auto mesh = decode(testing::render_mesh(spec));
    ASSERT_FALSE(mesh) << c.name;
    EXPECT_EQ(mesh.error(), c.expected) << c.name << ": " << mesh.error().message();
  }
}

TEST(RenderMesh, VertexReadsStayInsideTheBlob) {
  const VertexBufferHeader header{0, 0, 12, 0};
  const std::vector<std::uint8_t> blob(12);
  const VertexElement uv{0, 8, kVertexFloat2, 0, 5, 0, 0, 0};
  const auto past = decode_vertex_attribute(header, blob, uv, 12);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), (E{E::Truncated{8, 16, 12}}));
  const auto stride = decode_vertex_attribute(VertexBufferHeader{0, 0, 100, 0}, blob, uv, 24);
  ASSERT_FALSE(stride);
  EXPECT_EQ(stride.error(), (E{E::InvalidVertexStride{100, 24}}));
  const auto zero = decode_positions(header, blob, VertexElement{0, 0, kVertexFloat3, 0, 0, 0, 0, 0}, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), (E{E::InvalidVertexStride{12, 0}}));
  const auto short_indices = decode_indices(IndexBufferHeader{0xC0, 0, 0, 4}, blob);
  ASSERT_FALSE(short_indices);
  EXPECT_EQ(short_indices.error(), (E{E::Truncated{0, 16, 12}}));
}

TEST(RenderMesh, StridesAreTheLargestElementEnd) {
  VertexDescriptor d;
  d.elements = {{0, 0, kVertexFloat3, 0, 0, 0, 0, 0},
                {0, 12, kVertexStrideOnly, 0, 1, 0, 0, 0},
                {3, 4, kVertexUByte4, 0, 2, 0, 0, 0}};
  const auto strides = vertex_stream_strides(d);
  ASSERT_TRUE(strides);
  EXPECT_EQ(*strides, (std::map<std::uint16_t, std::uint16_t>{{0, 16}, {3, 8}}));
  d.elements.push_back({1, 0xFFFE, kVertexUByte4, 0, 3, 0, 0, 0});
  const auto wrapped = vertex_stream_strides(d);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), E{E::IntegerOverflow{}});
}

TEST(RenderMesh, ArenaLinksResolveOnlyToTheirType) {
  const auto f = testing::render_mesh(triangle());
  const std::uint32_t size = static_cast<std::uint32_t>(f.dictionary.dictionary.size());
  struct Case {
    std::uint32_t link;
    std::uint32_t type;
    E expected;
  };
  const Case cases[] = {
      {size, kMeshHelperType, {E::MissingArenaObject{arena::ObjectId{size}}}},
      {0x400000 | f.helper_link, kMeshHelperType, {E::MissingArenaObject{arena::ObjectId{0x400000 | f.helper_link}}}},
      {f.helper_link, kVertexDescriptorType,
       {E::WrongArenaObjectType{arena::ObjectId{f.helper_link}, kVertexDescriptorType, kMeshHelperType}}},
  };
  for (const Case& c : cases) {
    const auto bytes = resolve_arena_object(f.dictionary, f.sections, c.link, c.type);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), c.expected) << bytes.error().message();
  }
  arena::ResourceArena outside = f.dictionary;
  outside.dictionary[f.helper_link].end = f.sections[0].size() + 1;
  EXPECT_FALSE(resolve_arena_object(outside, f.sections, f.helper_link, kMeshHelperType));
  EXPECT_TRUE(resolve_arena_object(f.dictionary, f.sections, f.helper_link, kMeshHelperType));

  auto record = parse_optimized_render_mesh(f.record);
  ASSERT_TRUE(record);
  // The helper lists no index buffer of its own.
  record->index_buffer.reset();
  const auto no_index = parse_mesh_helpers(*record, f.dictionary, f.sections);
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error(), (E{E::MissingMeshLink{"index buffer"}}));
  record->mesh_helper.reset();
  const auto mesh = parse_mesh_helpers(*record, f.dictionary, f.sections);
  ASSERT_FALSE(mesh);
  EXPECT_EQ(mesh.error(), (E{E::MissingMeshLink{"mesh helper"}}));
}

TEST(RenderMesh, VertexIndexMappingComesFromTheLastMappingElement) {
  struct Case {
    std::uint32_t format;
    std::vector<std::uint8_t> value;  // the element's bytes for vertex 1
    std::optional<std::uint32_t> index;
  };
  const auto f32 = [](float v) { return testing::be_f32(v); };
  const Case cases[] = {
      {kVertexFloat3, f32(3.9f), 3},
      {kVertexFloat3, f32(-0.0f), 0},
      {kVertexFloat3, f32(2147483520.0f), 2147483520},
      {kVertexFloat3, f32(2147483648.0f), std::nullopt},
      {kVertexFloat3, f32(-1.0f), std::nullopt},
      {kVertexFloat3, f32(NAN), std::nullopt},
      {kVertexShort2, {0x01, 0x02}, 258},
      {kVertexShort2, {0xFF, 0xFF}, std::nullopt},
      {kVertexUByte4, {200}, 200},
      {kVertexHalf4, {0x45, 0x00}, 5},
      {kVertexHalf4, {0x03, 0xFF}, 0},  // subnormal reads as zero
      {kVertexShort4N, {0x7F, 0xFF}, 1},
  };
  for (const Case& c : cases) {
    RenderMeshSpec spec = triangle();
    // A decoy mapping element first; the last one counts. The float3 element
    // keeps the stride at 16 whatever the mapping's format.
    spec.elements.push_back({2, 0, kVertexUByte4, 1, 0, 26});
    spec.elements.push_back({2, 4, kVertexFloat3, 1, 2, 0});
    spec.elements.push_back({2, 4, c.format, 1, 1, 26});
    spec.streams.emplace_back(3 * 16, 0);
    std::copy(c.value.begin(), c.value.end(), spec.streams[2].begin() + 16 + 4);
    const auto f = testing::render_mesh(spec);
    const auto record = parse_optimized_render_mesh(f.record);
    ASSERT_TRUE(record);
    const auto mapping = read_vertex_index_mapping(*record, f.dictionary, f.sections);
    if (!c.index) {
      ASSERT_FALSE(mapping) << c.format;
      EXPECT_EQ(mapping.error(), E{E::IntegerOverflow{}});
      continue;
    }
    ASSERT_TRUE(mapping) << c.format << ": " << mapping.error().message();
    EXPECT_EQ(*mapping, (std::vector<std::uint32_t>{0, *c.index, 0})) << c.format;
  }

  RenderMeshSpec spec = triangle();
  spec.elements[0].format = kVertexFloat3;
  const auto f = testing::render_mesh(spec);
  const auto record = parse_optimized_render_mesh(f.record);
  ASSERT_TRUE(record);
  const auto w = read_position_w_indices(*record, f.dictionary, f.sections);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), E{E::UnsupportedPositionFormat{kVertexFloat3}});
}

}  // namespace
}  // namespace tarvo2::formats::render
