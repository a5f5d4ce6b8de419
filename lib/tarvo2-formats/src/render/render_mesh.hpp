#pragma once

// Render mesh geometry: the group of resource-arena objects that make up one
// mesh (an optimized render mesh record, its vertex descriptor, a mesh helper
// listing vertex and index buffers, the buffer headers and the raw big-endian
// data blobs), decoded into native values. Indices and draw ranges are
// checked against the data they index.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"
#include "lib/tarvo2-formats/src/render/render_object_error.hpp"

namespace tarvo2::formats::render {

template <typename T>
using RenderResult = base::Result<T, RenderObjectError>;
using Bytes = std::span<const std::uint8_t>;

// Arena object types of mesh data.
inline constexpr std::uint32_t kVertexDescriptorType = 0x000200E9;
inline constexpr std::uint32_t kMeshHelperType = 0x00020081;
inline constexpr std::uint32_t kVertexBufferHeaderType = 0x000200EA;
inline constexpr std::uint32_t kIndexBufferHeaderType = 0x000200EB;
inline constexpr std::uint32_t kDataBlobType = 0x00010031;
inline constexpr std::uint32_t kOptimizedRenderMeshType = 0x00EB0023;

// Vertex format codes.
inline constexpr std::uint32_t kVertexFloat2 = 0x2C23A5;
inline constexpr std::uint32_t kVertexHalf2 = 0x2C235F;
inline constexpr std::uint32_t kVertexShort2N = 0x2C2159;
inline constexpr std::uint32_t kVertexFloat3 = 0x2A23B9;
inline constexpr std::uint32_t kVertexHend3N = 0x2A2190;
inline constexpr std::uint32_t kVertexHalf4 = 0x1A2360;
inline constexpr std::uint32_t kVertexShort4N = 0x1A215A;
inline constexpr std::uint32_t kVertexUByte4 = 0x1A2286;
inline constexpr std::uint32_t kVertexShort2 = 0x2C2359;
// Counted for strides only; never decoded.
inline constexpr std::uint32_t kVertexStrideOnly = 0x2C83A4;

// Usage 26 marks the element that maps render vertices to source vertices.
inline constexpr std::uint8_t kVertexIndexMappingType = 26;

// An island pointer: inline data when bit 23 is clear, an arena object
// reference when it is set. Either keeps the whole word.
struct ArenaPointer {
  enum class Kind : std::uint8_t { Inline, ArenaObject };
  Kind kind = Kind::Inline;
  std::uint32_t word = 0;
  bool operator==(const ArenaPointer&) const = default;
};

struct IslandDrawParameters {
  std::uint32_t primitive_type = 0;  // 4 = triangle list
  std::int32_t base_vertex = 0;
  std::uint32_t start_index = 0;
  std::uint32_t index_count = 0;
  bool operator==(const IslandDrawParameters&) const = default;
};

struct BlendShapeEntry {
  std::uint64_t key = 0;
  std::array<std::uint32_t, 2> words{};
  bool operator==(const BlendShapeEntry&) const = default;
};

inline constexpr std::size_t kOptimizedRenderMeshSize = 96;

struct OptimizedRenderMeshData {
  std::array<std::uint32_t, 8> bounding_box{};
  std::uint32_t vertex_count = 0;
  std::optional<std::uint32_t> material;
  std::optional<std::uint32_t> vertex_descriptor;
  std::optional<std::uint32_t> mesh_helper;
  std::optional<std::uint32_t> index_buffer;
  std::optional<std::uint32_t> vertex_buffer;
  std::uint32_t island_count = 0;
  std::optional<ArenaPointer> island_areas;
  std::optional<ArenaPointer> island_bounding_boxes;
  std::optional<std::uint32_t> island_draw_parameters_offset;
  std::vector<IslandDrawParameters> island_draw_parameters;
  std::uint32_t remap_index_count = 0;
  std::optional<std::uint32_t> remap_table_offset;
  std::vector<std::uint16_t> remap_indices;
  std::optional<std::uint32_t> blend_shape_names_offset;
  std::vector<BlendShapeEntry> blend_shapes;
};

struct VertexElement {
  std::uint16_t stream = 0;
  std::uint16_t offset = 0;  // inside one vertex of the stream
  std::uint32_t format = 0;
  std::uint8_t method = 0;
  std::uint8_t usage = 0;
  std::uint8_t usage_index = 0;
  std::uint8_t element_type = 0;
  std::uint32_t element_class = 0;
  bool operator==(const VertexElement&) const = default;
};

struct VertexDescriptor {
  std::vector<VertexElement> elements;
  std::uint32_t word = 0;
  std::uint16_t value_10 = 0;
  std::uint16_t value_12 = 0;
};

struct MeshHelper {
  std::vector<std::uint32_t> index_buffers;
  std::vector<std::uint32_t> vertex_buffers;  // by stream
};

struct VertexBufferHeader {
  std::uint32_t data_link = 0;
  std::uint8_t kind = 0;
  std::uint32_t size = 0;  // bytes
  std::uint32_t word_36 = 0;
};

struct IndexBufferHeader {
  std::uint8_t flags = 0;
  std::uint32_t data_link = 0;
  std::uint32_t word_28 = 0;
  std::uint32_t index_count = 0;
  // 32-bit indices when both 0x80 and 0x40 of the flags are set.
  std::uint32_t index_bits() const { return (flags & 0xC0) == 0xC0 ? 32 : 16; }
};

struct Float2Values {
  std::vector<std::array<float, 2>> values;
  bool operator==(const Float2Values&) const = default;
};
struct Float3Values {
  std::vector<std::array<float, 3>> values;
  bool operator==(const Float3Values&) const = default;
};
struct Float4Values {
  std::vector<std::array<float, 4>> values;
  bool operator==(const Float4Values&) const = default;
};
struct UnsignedByte4Values {
  std::vector<std::array<std::uint8_t, 4>> values;
  bool operator==(const UnsignedByte4Values&) const = default;
};
struct SignedShort2Values {
  std::vector<std::array<std::int16_t, 2>> values;
  bool operator==(const SignedShort2Values&) const = default;
};
using VertexAttributeValues = std::variant<Float2Values, Float3Values, Float4Values,
                                           UnsignedByte4Values, SignedShort2Values>;

struct VertexAttribute {
  VertexAttributeValues values;
  std::uint32_t format = 0;
  VertexSemantic semantic;
};

struct DecodedRenderMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<VertexAttribute> attributes;  // descriptor order, position left out
  std::vector<std::uint32_t> indices;
  std::vector<IslandDrawParameters> draws;
  std::uint32_t position_format = 0;
};

// The bytes of the dictionary object that `link` names, which must be of
// `expected_type`.
RenderResult<Bytes> resolve_arena_object(const arena::ResourceArena& dictionary,
                                         const arena::ArenaResources& sections, std::uint32_t link,
                                         std::uint32_t expected_type);

RenderResult<OptimizedRenderMeshData> parse_optimized_render_mesh(Bytes bytes);
RenderResult<VertexDescriptor> parse_vertex_descriptor(Bytes bytes);
RenderResult<MeshHelper> parse_mesh_helper(Bytes bytes);
RenderResult<VertexBufferHeader> parse_vertex_buffer_header(Bytes bytes);
RenderResult<IndexBufferHeader> parse_index_buffer_header(Bytes bytes);

// The first element with usage 0 and usage index 0.
std::optional<VertexElement> find_position_element(const VertexDescriptor& descriptor);
VertexSemantic vertex_semantic(std::uint8_t usage, std::uint8_t usage_index);

// Stream index to stride: the largest end of the stream's elements.
RenderResult<std::map<std::uint16_t, std::uint16_t>> vertex_stream_strides(
    const VertexDescriptor& descriptor);

RenderResult<std::vector<std::array<float, 3>>> decode_positions(const VertexBufferHeader& header,
                                                                 Bytes data,
                                                                 const VertexElement& element,
                                                                 std::uint16_t stride);
RenderResult<VertexAttribute> decode_vertex_attribute(const VertexBufferHeader& header, Bytes data,
                                                      const VertexElement& element,
                                                      std::uint16_t stride);
RenderResult<std::vector<std::uint32_t>> decode_indices(const IndexBufferHeader& header, Bytes data);
RenderResult<void> check_mesh_draws(std::span<const std::uint32_t> indices,
                                    std::uint64_t vertex_count,
                                    std::span<const IslandDrawParameters> draws,
                                    std::uint32_t header_index_count);

RenderResult<DecodedRenderMesh> parse_mesh_helpers(const OptimizedRenderMeshData& mesh,
                                                   const arena::ResourceArena& dictionary,
                                                   const arena::ArenaResources& sections);

// The fourth 16-bit value of every vertex's SHORT4N position.
RenderResult<std::vector<std::uint32_t>> read_position_w_indices(
    const OptimizedRenderMeshData& mesh, const arena::ResourceArena& dictionary,
    const arena::ArenaResources& sections);

// Every vertex's source-vertex index: from the last mapping element, or the
// position's fourth value when there is none.
RenderResult<std::vector<std::uint32_t>> read_vertex_index_mapping(
    const OptimizedRenderMeshData& mesh, const arena::ResourceArena& dictionary,
    const arena::ArenaResources& sections);

float half_to_f32(std::uint16_t half);

}  // namespace tarvo2::formats::render
