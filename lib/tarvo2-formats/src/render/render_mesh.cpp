#include "lib/tarvo2-formats/src/render/render_mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::render {

namespace {

using E = RenderObjectError;

constexpr std::uint32_t kMaxLink = 0x3FFFFF;

base::ErrValue<E> truncated(std::uint64_t offset, std::uint64_t required, std::uint64_t actual) {
  return arena::variant_err<E>(E::Truncated{offset, required, actual});
}

RenderResult<void> check_header(Bytes bytes, std::size_t size) {
  if (bytes.size() < size) return truncated(0, size, bytes.size());
  return base::Ok{};
}

// A table of `count` records of `size` bytes at the offset stored at
// `field`, required to be present when the count is not zero.
RenderResult<void> check_table(Bytes bytes, std::size_t field, std::uint64_t count,
                               std::uint64_t size) {
  if (count == 0) return base::Ok{};
  const std::uint32_t offset = base::load_u32_be(bytes, field);
  if (offset == 0) return arena::variant_err<E>(E::MissingOffset{field});
  const std::uint64_t end = offset + count * size;
  if (end > bytes.size()) return truncated(offset, end, bytes.size());
  return base::Ok{};
}

std::optional<std::uint32_t> link(std::uint32_t word) {
  return word == 0 ? std::nullopt : std::optional<std::uint32_t>(word);
}

std::optional<ArenaPointer> arena_pointer(std::uint32_t word) {
  if (word == 0) return std::nullopt;
  const auto kind = (word & (1u << 23)) != 0 ? ArenaPointer::Kind::ArenaObject : ArenaPointer::Kind::Inline;
  return ArenaPointer{kind, word};
}

float be_f32(Bytes b, std::size_t at) { return std::bit_cast<float>(base::load_u32_be(b, at)); }
std::int16_t be_i16(Bytes b, std::size_t at) {
  return static_cast<std::int16_t>(base::load_u16_be(b, at));
}

// Signed normalised values never go below -1: the most negative code would.
float snorm(std::int32_t value, float scale) {
  return std::max(static_cast<float>(value) / scale, -1.0f);
}

std::int32_t sign_extend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return static_cast<std::int32_t>((value ^ sign) - sign);
}

std::optional<std::uint16_t> format_size(std::uint32_t format) {
  switch (format) {
    case kVertexFloat2:
    case kVertexHalf4:
    case kVertexShort4N:
      return 8;
    case kVertexHalf2:
    case kVertexShort2N:
    case kVertexHend3N:
    case kVertexUByte4:
    case kVertexShort2:
    case kVertexStrideOnly:
      return 4;
    case kVertexFloat3:
      return 12;
    default:
      return std::nullopt;
  }
}

// The vertices of one stream's buffer.
struct VertexData {
  Bytes blob;
  std::uint16_t stride = 0;
  std::uint64_t count = 0;
};

RenderResult<VertexData> vertex_data(const VertexBufferHeader& header, Bytes blob,
                                     std::uint16_t stride) {
  if (stride == 0 || header.size % stride != 0) {
    return arena::variant_err<E>(E::InvalidVertexStride{header.size, stride});
  }
  if (blob.size() < header.size) return truncated(0, header.size, blob.size());
  return VertexData{blob, stride, header.size / stride};
}

// Decodes `size` bytes of every vertex at the element's offset; the count is
// bounded by the blob, so the list is reserved whole.
template <typename T, typename Decode>
RenderResult<std::vector<T>> read_vertices(const VertexData& data, std::uint16_t offset,
                                           std::uint64_t size, Decode decode) {
  std::vector<T> out;
  out.reserve(data.count);
  for (std::uint64_t i = 0; i < data.count; ++i) {
    const std::uint64_t start = i * data.stride + offset;
    const std::uint64_t end = start + size;
    if (end > data.blob.size()) return truncated(start, end, data.blob.size());
    out.push_back(decode(data.blob.subspan(start, size)));
  }
  return out;
}

template <std::size_t N>
std::array<float, N> floats(Bytes b) {
  std::array<float, N> v{};
  for (std::size_t k = 0; k < N; ++k) v[k] = be_f32(b, 4 * k);
  return v;
}
template <std::size_t N>
std::array<float, N> halves(Bytes b) {
  std::array<float, N> v{};
  for (std::size_t k = 0; k < N; ++k) v[k] = half_to_f32(base::load_u16_be(b, 2 * k));
  return v;
}
template <std::size_t N>
std::array<float, N> snorm16(Bytes b) {
  std::array<float, N> v{};
  for (std::size_t k = 0; k < N; ++k) v[k] = snorm(be_i16(b, 2 * k), 32767.0f);
  return v;
}

// One attribute's values of every vertex, wrapped in their list type.
template <typename Values, typename Decode>
RenderResult<VertexAttributeValues> attribute_values(const VertexData& data, std::uint16_t offset,
                                                     std::uint64_t size, Decode decode) {
  using T = typename decltype(Values::values)::value_type;
  return VertexAttributeValues{Values{TARVO2_TRY(read_vertices<T>(data, offset, size, decode))}};
}

std::array<float, 3> hend3n(Bytes b) {
  const std::uint32_t w = base::load_u32_be(b, 0);
  return {snorm(sign_extend(w & 0x7FF, 11), 1023.0f), snorm(sign_extend((w >> 11) & 0x7FF, 11), 1023.0f),
          snorm(sign_extend(w >> 22, 10), 511.0f)};
}

struct Stream {
  VertexBufferHeader header;
  VertexData data;
};

// The stream's stride and its buffer, resolved through the mesh helper.
RenderResult<Stream> resolve_stream(const arena::ResourceArena& dictionary,
                                    const arena::ArenaResources& sections, const MeshHelper& helper,
                                    const std::map<std::uint16_t, std::uint16_t>& strides,
                                    std::uint16_t stream) {
  const auto stride = strides.find(stream);
  if (stride == strides.end() || stream >= helper.vertex_buffers.size()) {
    return arena::variant_err<E>(E::MissingVertexStream{stream});
  }
  const Bytes header_bytes = TARVO2_TRY(resolve_arena_object(
      dictionary, sections, helper.vertex_buffers[stream], kVertexBufferHeaderType));
  Stream s;
  s.header = TARVO2_TRY(parse_vertex_buffer_header(header_bytes));
  const Bytes blob =
      TARVO2_TRY(resolve_arena_object(dictionary, sections, s.header.data_link, kDataBlobType));
  s.data = TARVO2_TRY(vertex_data(s.header, blob, stride->second));
  return s;
}

RenderResult<VertexDescriptor> resolve_descriptor(const OptimizedRenderMeshData& mesh,
                                                  const arena::ResourceArena& dictionary,
                                                  const arena::ArenaResources& sections) {
  if (!mesh.vertex_descriptor) return arena::variant_err<E>(E::MissingMeshLink{"vertex descriptor"});
  const Bytes bytes = TARVO2_TRY(
      resolve_arena_object(dictionary, sections, *mesh.vertex_descriptor, kVertexDescriptorType));
  return parse_vertex_descriptor(bytes);
}

RenderResult<MeshHelper> resolve_helper(const OptimizedRenderMeshData& mesh,
                                        const arena::ResourceArena& dictionary,
                                        const arena::ArenaResources& sections) {
  if (!mesh.mesh_helper) return arena::variant_err<E>(E::MissingMeshLink{"mesh helper"});
  const Bytes bytes =
      TARVO2_TRY(resolve_arena_object(dictionary, sections, *mesh.mesh_helper, kMeshHelperType));
  return parse_mesh_helper(bytes);
}

// Smallest and largest index of every range, for draws that may overlap:
// a segment tree answers each draw in logarithmic time, so many draws over
// one large buffer cost no more than the buffer.
class IndexRanges {
 public:
  explicit IndexRanges(std::span<const std::uint32_t> indices) : n_(indices.size()), min_(2 * n_), max_(2 * n_) {
    for (std::size_t i = 0; i < n_; ++i) min_[n_ + i] = max_[n_ + i] = indices[i];
    for (std::size_t i = n_; i-- > 1;) {
      min_[i] = std::min(min_[2 * i], min_[2 * i + 1]);
      max_[i] = std::max(max_[2 * i], max_[2 * i + 1]);
    }
  }
  // Over [begin, end), which is not empty.
  std::pair<std::uint32_t, std::uint32_t> min_max(std::size_t begin, std::size_t end) const {
    std::uint32_t lo = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t hi = 0;
    for (begin += n_, end += n_; begin < end; begin /= 2, end /= 2) {
      if (begin & 1) {
        lo = std::min(lo, min_[begin]);
        hi = std::max(hi, max_[begin++]);
      }
      if (end & 1) {
        lo = std::min(lo, min_[--end]);
        hi = std::max(hi, max_[end]);
      }
    }
    return {lo, hi};
  }

 private:
  std::size_t n_;
  std::vector<std::uint32_t> min_, max_;
};

// A mapping value as an index: finite, not negative, at most 2^31 - 1.
RenderResult<std::uint32_t> mapping_index(float value) {
  if (!std::isfinite(value) || value < 0.0f || static_cast<double>(value) > 2147483647.0) {
    return arena::variant_err<E>(E::IntegerOverflow{});
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

float half_to_f32(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half >> 15) << 31;
  const std::uint32_t exponent = (half >> 10) & 0x1F;
  std::uint32_t mantissa = half & 0x3FF;
  if (exponent == 0) {
    if (mantissa == 0) return std::bit_cast<float>(sign);
    std::int32_t e = -14;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    mantissa &= 0x3FF;
    return std::bit_cast<float>(sign | static_cast<std::uint32_t>(e + 127) << 23 | mantissa << 13);
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
  return std::bit_cast<float>(sign | (exponent - 15 + 127) << 23 | mantissa << 13);
}

RenderResult<Bytes> resolve_arena_object(const arena::ResourceArena& dictionary,
                                         const arena::ArenaResources& sections, std::uint32_t link,
                                         std::uint32_t expected_type) {
  const arena::ObjectId id{link};
  if (link > kMaxLink || link >= dictionary.dictionary.size()) {
    return arena::variant_err<E>(E::MissingArenaObject{id});
  }
  const arena::ArenaObject& entry = dictionary.dictionary[link];
  if (entry.type != expected_type) {
    return arena::variant_err<E>(E::WrongArenaObjectType{id, expected_type, entry.type});
  }
  if (entry.resource_index >= sections.size() || entry.end < entry.start ||
      entry.end > sections[entry.resource_index].size()) {
    return arena::variant_err<E>(E::MissingArenaObject{id});
  }
  return Bytes(sections[entry.resource_index]).subspan(entry.start, entry.end - entry.start);
}

RenderResult<OptimizedRenderMeshData> parse_optimized_render_mesh(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, kOptimizedRenderMeshSize));
  const std::uint32_t blend_count = base::load_u32_be(bytes, 80);
  TARVO2_TRY(check_table(bytes, 84, blend_count, 16));
  const std::uint32_t remap_count = base::load_u32_be(bytes, 72);
  TARVO2_TRY(check_table(bytes, 76, remap_count, 2));
  const std::uint32_t island_count = base::load_u32_be(bytes, 56);
  TARVO2_TRY(check_table(bytes, 68, island_count, 16));

  // The tables were checked against the record, so their counts are bounded
  // by its length.
  OptimizedRenderMeshData m;
  for (std::size_t k = 0; k < 8; ++k) m.bounding_box[k] = base::load_u32_be(bytes, 4 * k);
  m.vertex_count = base::load_u32_be(bytes, 32);
  m.material = link(base::load_u32_be(bytes, 36));
  m.vertex_descriptor = link(base::load_u32_be(bytes, 40));
  m.mesh_helper = link(base::load_u32_be(bytes, 44));
  m.index_buffer = link(base::load_u32_be(bytes, 48));
  m.vertex_buffer = link(base::load_u32_be(bytes, 52));
  m.island_count = island_count;
  m.island_areas = arena_pointer(base::load_u32_be(bytes, 60));
  m.island_bounding_boxes = arena_pointer(base::load_u32_be(bytes, 64));
  m.island_draw_parameters_offset = link(base::load_u32_be(bytes, 68));
  if (island_count != 0) {
    const std::size_t at = *m.island_draw_parameters_offset;
    m.island_draw_parameters.reserve(island_count);
    for (std::size_t i = 0; i < island_count; ++i) {
      const std::size_t r = at + 16 * i;
      m.island_draw_parameters.push_back(
          {base::load_u32_be(bytes, r), static_cast<std::int32_t>(base::load_u32_be(bytes, r + 4)),
           base::load_u32_be(bytes, r + 8), base::load_u32_be(bytes, r + 12)});
    }
  }
  m.remap_index_count = remap_count;
  m.remap_table_offset = link(base::load_u32_be(bytes, 76));
  if (remap_count != 0) {
    m.remap_indices.reserve(remap_count);
    for (std::size_t i = 0; i < remap_count; ++i) {
      m.remap_indices.push_back(base::load_u16_be(bytes, *m.remap_table_offset + 2 * i));
    }
  }
  m.blend_shape_names_offset = link(base::load_u32_be(bytes, 88));
  if (blend_count != 0) {
    const std::size_t at = base::load_u32_be(bytes, 84);
    m.blend_shapes.reserve(blend_count);
    for (std::size_t i = 0; i < blend_count; ++i) {
      const std::size_t r = at + 16 * i;
      m.blend_shapes.push_back(
          {base::load_u64_be(bytes, r), {base::load_u32_be(bytes, r + 8), base::load_u32_be(bytes, r + 12)}});
    }
  }
  return m;
}

RenderResult<VertexDescriptor> parse_vertex_descriptor(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 16));
  const std::uint16_t count = base::load_u16_be(bytes, 8);
  const std::uint64_t end = 16 + 16ull * count;
  if (bytes.size() < end) return truncated(16, end, bytes.size());
  VertexDescriptor d;
  d.word = base::load_u32_be(bytes, 4);
  d.value_10 = base::load_u16_be(bytes, 10);
  d.value_12 = base::load_u16_be(bytes, 12);
  d.elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 16 + 16 * i;
    d.elements.push_back({base::load_u16_be(bytes, at), base::load_u16_be(bytes, at + 2),
                          base::load_u32_be(bytes, at + 4), bytes[at + 8], bytes[at + 9],
                          bytes[at + 10], bytes[at + 11], base::load_u32_be(bytes, at + 12)});
  }
  return d;
}

RenderResult<MeshHelper> parse_mesh_helper(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 8));
  const std::uint64_t index_count = base::load_u32_be(bytes, 0);
  const std::uint64_t vertex_count = base::load_u32_be(bytes, 4);
  const std::uint64_t end = 8 + 4 * (index_count + vertex_count);
  if (bytes.size() < end) return truncated(8, end, bytes.size());
  MeshHelper h;
  h.index_buffers.reserve(index_count);
  h.vertex_buffers.reserve(vertex_count);
  for (std::size_t i = 0; i < index_count; ++i) h.index_buffers.push_back(base::load_u32_be(bytes, 8 + 4 * i));
  for (std::size_t i = 0; i < vertex_count; ++i) {
    h.vertex_buffers.push_back(base::load_u32_be(bytes, 8 + 4 * (index_count + i)));
  }
  return h;
}

RenderResult<VertexBufferHeader> parse_vertex_buffer_header(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 40));
  const std::uint32_t word = base::load_u32_be(bytes, 24);
  return VertexBufferHeader{word >> 2, static_cast<std::uint8_t>(word & 3),
                            base::load_u32_be(bytes, 32), base::load_u32_be(bytes, 36)};
}

RenderResult<IndexBufferHeader> parse_index_buffer_header(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 36));
  return IndexBufferHeader{bytes[0], base::load_u32_be(bytes, 24), base::load_u32_be(bytes, 28),
                           base::load_u32_be(bytes, 32)};
}

std::optional<VertexElement> find_position_element(const VertexDescriptor& descriptor) {
  for (const VertexElement& e : descriptor.elements) {
    if (e.usage == 0 && e.usage_index == 0) return e;
  }
  return std::nullopt;
}

VertexSemantic vertex_semantic(std::uint8_t usage, std::uint8_t usage_index) {
  using K = VertexSemantic::Kind;
  K kind = K::Other;
  switch (usage) {
    case 0:
      kind = K::Position;
      break;
    case 1:
      kind = K::BlendWeight;
      break;
    case 2:
      kind = K::BlendIndices;
      break;
    case 3:
      kind = K::Normal;
      break;
    case 5:
      kind = K::TextureCoordinate;
      break;
    case 6:
      kind = K::Tangent;
      break;
    case 13:
      kind = K::Sample;
      break;
    default:
      break;
  }
  return VertexSemantic{kind, usage_index, usage};
}

RenderResult<std::map<std::uint16_t, std::uint16_t>> vertex_stream_strides(
    const VertexDescriptor& descriptor) {
  std::map<std::uint16_t, std::uint16_t> strides;
  for (const VertexElement& e : descriptor.elements) {
    const auto size = format_size(e.format);
    if (!size) return arena::variant_err<E>(E::UnknownVertexFormat{e.format});
    const std::uint32_t end = std::uint32_t{e.offset} + *size;
    if (end > 0xFFFF) return arena::variant_err<E>(E::IntegerOverflow{});
    std::uint16_t& stride = strides[e.stream];
    stride = std::max(stride, static_cast<std::uint16_t>(end));
  }
  return strides;
}

RenderResult<std::vector<std::array<float, 3>>> decode_positions(const VertexBufferHeader& header,
                                                                 Bytes data,
                                                                 const VertexElement& element,
                                                                 std::uint16_t stride) {
  using P = std::array<float, 3>;
  if (element.format != kVertexShort4N && element.format != kVertexHalf4 &&
      element.format != kVertexFloat3) {
    return arena::variant_err<E>(E::UnsupportedPositionFormat{element.format});
  }
  const VertexData vertices = TARVO2_TRY(vertex_data(header, data, stride));
  const std::uint64_t size = *format_size(element.format);
  switch (element.format) {
    case kVertexShort4N:
      return read_vertices<P>(vertices, element.offset, size, [](Bytes b) {
        const auto v = snorm16<4>(b);
        return P{v[0], v[1], v[2]};
      });
    case kVertexHalf4:
      return read_vertices<P>(vertices, element.offset, size, [](Bytes b) {
        const auto v = halves<4>(b);
        return P{v[0], v[1], v[2]};
      });
    default:
      return read_vertices<P>(vertices, element.offset, size, floats<3>);
  }
}

RenderResult<VertexAttribute> decode_vertex_attribute(const VertexBufferHeader& header, Bytes data,
                                                      const VertexElement& element,
                                                      std::uint16_t stride) {
  const auto size = format_size(element.format);
  if (!size || element.format == kVertexStrideOnly) {
    return arena::variant_err<E>(E::UnknownVertexFormat{element.format});
  }
  const VertexData vertices = TARVO2_TRY(vertex_data(header, data, stride));
  VertexAttribute attribute;
  attribute.format = element.format;
  attribute.semantic = vertex_semantic(element.usage, element.usage_index);
  const std::uint16_t at = element.offset;
  switch (element.format) {
    case kVertexFloat2:
      attribute.values = TARVO2_TRY((attribute_values<Float2Values>(vertices, at, *size, floats<2>)));
      break;
    case kVertexHalf2:
      attribute.values = TARVO2_TRY((attribute_values<Float2Values>(vertices, at, *size, halves<2>)));
      break;
    case kVertexShort2N:
      attribute.values = TARVO2_TRY((attribute_values<Float2Values>(vertices, at, *size, snorm16<2>)));
      break;
    case kVertexFloat3:
      attribute.values = TARVO2_TRY((attribute_values<Float3Values>(vertices, at, *size, floats<3>)));
      break;
    case kVertexHend3N:
      attribute.values = TARVO2_TRY((attribute_values<Float3Values>(vertices, at, *size, hend3n)));
      break;
    case kVertexHalf4:
      attribute.values = TARVO2_TRY((attribute_values<Float4Values>(vertices, at, *size, halves<4>)));
      break;
    case kVertexShort4N:
      attribute.values = TARVO2_TRY((attribute_values<Float4Values>(vertices, at, *size, snorm16<4>)));
      break;
    case kVertexUByte4:
      attribute.values = TARVO2_TRY((attribute_values<UnsignedByte4Values>(vertices, at, *size, [](Bytes b) { return std::array<std::uint8_t, 4>{b[0], b[1], b[2], b[3]}; })));
      break;
    default:  // kVertexShort2
      attribute.values = TARVO2_TRY((attribute_values<SignedShort2Values>(vertices, at, *size, [](Bytes b) { return std::array<std::int16_t, 2>{be_i16(b, 0), be_i16(b, 2)}; })));
      break;
  }
  return attribute;
}

RenderResult<std::vector<std::uint32_t>> decode_indices(const IndexBufferHeader& header, Bytes data) {
  const std::uint64_t width = header.index_bits() / 8;
  const std::uint64_t size = header.index_count * width;
  if (data.size() < size) return truncated(0, size, data.size());
  std::vector<std::uint32_t> indices;
  indices.reserve(header.index_count);
  for (std::size_t i = 0; i < header.index_count; ++i) {
    indices.push_back(width == 4 ? base::load_u32_be(data, 4 * i) : base::load_u16_be(data, 2 * i));
  }
  return indices;
}

RenderResult<void> check_mesh_draws(std::span<const std::uint32_t> indices,
                                    std::uint64_t vertex_count,
                                    std::span<const IslandDrawParameters> draws,
                                    std::uint32_t header_index_count) {
  if (draws.empty()) {
    if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= vertex_count) {
      return arena::variant_err<E>(E::IndexOutsideVertexBuffer{});
    }
    return base::Ok{};
  }
  const IndexRanges ranges(indices);
  for (const IslandDrawParameters& d : draws) {
    const std::uint64_t end = std::uint64_t{d.start_index} + d.index_count;
    if (end > std::numeric_limits<std::uint32_t>::max()) {
      return arena::variant_err<E>(E::IntegerOverflow{});
    }
    if (end > header_index_count || end > indices.size()) {
      return arena::variant_err<E>(E::DrawOutsideIndexBuffer{});
    }
    if (d.index_count == 0) continue;
    const auto [lo, hi] = ranges.min_max(d.start_index, end);
    const std::int64_t first = std::int64_t{d.base_vertex} + lo;
    const std::int64_t last = std::int64_t{d.base_vertex} + hi;
    if (first < 0 || static_cast<std::uint64_t>(last) >= vertex_count) {
      return arena::variant_err<E>(E::IndexOutsideVertexBuffer{});
    }
  }
  return base::Ok{};
}

RenderResult<DecodedRenderMesh> parse_mesh_helpers(const OptimizedRenderMeshData& mesh,
                                                   const arena::ResourceArena& dictionary,
                                                   const arena::ArenaResources& sections) {
  if (!mesh.vertex_descriptor) return arena::variant_err<E>(E::MissingMeshLink{"vertex descriptor"});
  if (!mesh.mesh_helper) return arena::variant_err<E>(E::MissingMeshLink{"mesh helper"});
  const VertexDescriptor descriptor = TARVO2_TRY(resolve_descriptor(mesh, dictionary, sections));
  const MeshHelper helper = TARVO2_TRY(resolve_helper(mesh, dictionary, sections));
  const auto position = find_position_element(descriptor);
  if (!position) return arena::variant_err<E>(E::MissingPositionElement{});
  const auto strides = TARVO2_TRY(vertex_stream_strides(descriptor));

  DecodedRenderMesh out;
  {
    const Stream s = TARVO2_TRY(resolve_stream(dictionary, sections, helper, strides, position->stream));
    out.positions = TARVO2_TRY(decode_positions(s.header, s.data.blob, *position, s.data.stride));
    out.position_format = position->format;
  }
  const std::uint64_t vertex_count = out.positions.size();
  for (const VertexElement& e : descriptor.elements) {
    if (e == *position) continue;
    const Stream s = TARVO2_TRY(resolve_stream(dictionary, sections, helper, strides, e.stream));
    VertexAttribute attribute = TARVO2_TRY(decode_vertex_attribute(s.header, s.data.blob, e, s.data.stride));
    const std::uint64_t count =
        std::visit([](const auto& v) -> std::uint64_t { return v.values.size(); }, attribute.values);
    if (count != vertex_count) {
      return arena::variant_err<E>(E::VertexAttributeCountMismatch{attribute.semantic, vertex_count, count});
    }
    out.attributes.push_back(std::move(attribute));
  }

  std::uint32_t index_link = 0;
  if (mesh.index_buffer) {
    index_link = *mesh.index_buffer;
  } else if (!helper.index_buffers.empty()) {
    index_link = helper.index_buffers.front();
  } else {
    return arena::variant_err<E>(E::MissingMeshLink{"index buffer"});
  }
  const Bytes index_header_bytes =
      TARVO2_TRY(resolve_arena_object(dictionary, sections, index_link, kIndexBufferHeaderType));
  const IndexBufferHeader index_header = TARVO2_TRY(parse_index_buffer_header(index_header_bytes));
  const Bytes index_blob =
      TARVO2_TRY(resolve_arena_object(dictionary, sections, index_header.data_link, kDataBlobType));
  out.indices = TARVO2_TRY(decode_indices(index_header, index_blob));
  TARVO2_TRY(check_mesh_draws(out.indices, vertex_count, mesh.island_draw_parameters,
                              index_header.index_count));
  out.draws = mesh.island_draw_parameters;
  return out;
}

RenderResult<std::vector<std::uint32_t>> read_position_w_indices(
    const OptimizedRenderMeshData& mesh, const arena::ResourceArena& dictionary,
    const arena::ArenaResources& sections) {
  const VertexDescriptor descriptor = TARVO2_TRY(resolve_descriptor(mesh, dictionary, sections));
  const MeshHelper helper = TARVO2_TRY(resolve_helper(mesh, dictionary, sections));
  const auto position = find_position_element(descriptor);
  if (!position) return arena::variant_err<E>(E::MissingPositionElement{});
  if (position->format != kVertexShort4N) {
    return arena::variant_err<E>(E::UnsupportedPositionFormat{position->format});
  }
  const auto strides = TARVO2_TRY(vertex_stream_strides(descriptor));
  const Stream s = TARVO2_TRY(resolve_stream(dictionary, sections, helper, strides, position->stream));
  return read_vertices<std::uint32_t>(s.data, position->offset, 8,
                                      [](Bytes b) { return std::uint32_t{base::load_u16_be(b, 6)}; });
}

RenderResult<std::vector<std::uint32_t>> read_vertex_index_mapping(
    const OptimizedRenderMeshData& mesh, const arena::ResourceArena& dictionary,
    const arena::ArenaResources& sections) {
  const VertexDescriptor descriptor = TARVO2_TRY(resolve_descriptor(mesh, dictionary, sections));
  const auto mapping = std::find_if(descriptor.elements.rbegin(), descriptor.elements.rend(),
                                    [](const VertexElement& e) { return e.element_type == kVertexIndexMappingType; });
  if (mapping == descriptor.elements.rend()) return read_position_w_indices(mesh, dictionary, sections);
  const VertexElement element = *mapping;
  const MeshHelper helper = TARVO2_TRY(resolve_helper(mesh, dictionary, sections));
  const auto strides = TARVO2_TRY(vertex_stream_strides(descriptor));
  const Stream s = TARVO2_TRY(resolve_stream(dictionary, sections, helper, strides, element.stream));
  float (*first)(Bytes) = nullptr;
  switch (element.format) {
    case kVertexShort2:
      first = [](Bytes b) { return static_cast<float>(be_i16(b, 0)); };
      break;
    case kVertexUByte4:
      first = [](Bytes b) { return static_cast<float>(b[0]); };
      break;
    case kVertexHalf4:
      // Subnormal halves read as zero here.
      first = [](Bytes b) {
        const std::uint16_t h = base::load_u16_be(b, 0);
        return (h & 0x7C00) == 0 ? 0.0f : half_to_f32(h);
      };
      break;
    case kVertexFloat3:
      first = [](Bytes b) { return be_f32(b, 0); };
      break;
    case kVertexShort4N:
      first = [](Bytes b) { return static_cast<float>(be_i16(b, 0)) * (1.0f / 32767.0f); };
      break;
    default:
      return arena::variant_err<E>(E::UnknownVertexFormat{element.format});
  }
  const auto values = TARVO2_TRY(read_vertices<float>(s.data, element.offset, *format_size(element.format), first));
  std::vector<std::uint32_t> indices;
  indices.reserve(values.size());
  for (const float v : values) indices.push_back(TARVO2_TRY(mapping_index(v)));
  return indices;
}

}  // namespace tarvo2::formats::render
