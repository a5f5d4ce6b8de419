#include "lib/tarvo2-formats/src/qel/movie_geometry.hpp"

#include <algorithm>

#include "lib/tarvo2-formats/src/qel/qel_fields.hpp"

namespace tarvo2::formats::qel {

using base::Result;

namespace {

constexpr std::uint32_t kMaxElementKind = 3;
constexpr std::uint64_t kVerticesOffset = 52;

std::uint64_t vertices_per_unit(std::uint32_t kind) { return kind == 0 ? 2 : 3; }

bool unit_count_allowed(std::uint32_t kind, std::uint32_t count) {
  switch (kind) {
    case 0: return true;
    case 1: return count >= 1;
    default: return count == 2;  // one textured quad
  }
}

// Element records may be shared by many element pointers, so the decoded
// geometry is not bounded by the file's size alone: elements and vertices
// decoded in all are capped at four per byte of the file (plus room for
// small files), far above what unshared records can hold.
class GeometryReader {
 public:
  explicit GeometryReader(QelBytes bytes) : bytes_(bytes), budget_(4 * std::uint64_t{bytes.size()} + 65536) {}

  Result<GeoElement, QelAssetError> element(std::uint64_t at);

 private:
  Result<void, QelAssetError> take(std::uint64_t offset, std::uint64_t amount) {
    if (amount > budget_) return qel_err(QelAssetError::Invalid{offset, "decoded size", amount});
    budget_ -= amount;
    return base::Ok();
  }

  QelBytes bytes_;
  std::uint64_t budget_;
};

Result<GeoElement, QelAssetError> GeometryReader::element(std::uint64_t at) {
  GeoElement out;
  out.kind = TARVO2_TRY(read_qel_word(bytes_, at));
  if (out.kind > kMaxElementKind) {
    return qel_err(QelAssetError::Unsupported{at, "geometry element", out.kind});
  }
  const std::uint32_t units = TARVO2_TRY(read_qel_word(bytes_, at + 48));
  if (!unit_count_allowed(out.kind, units)) {
    return qel_err(QelAssetError::Invalid{at, "triangle count", units});
  }
  const std::uint64_t vertex_count = std::uint64_t{units} * vertices_per_unit(out.kind);
  TARVO2_TRY(check_qel_range(bytes_, at + kVerticesOffset, 8 * vertex_count));
  TARVO2_TRY(take(at, 1 + vertex_count));
  out.vertices.reserve(static_cast<std::size_t>(vertex_count));
  for (std::uint64_t i = 0; i < vertex_count; ++i) {
    const std::uint64_t vertex = at + kVerticesOffset + 8 * i;
    out.vertices.push_back(GeoVertex{TARVO2_TRY(read_qel_word(bytes_, vertex)),
                                     TARVO2_TRY(read_qel_word(bytes_, vertex + 4))});
  }
  for (std::size_t i = 0; i < out.words.size(); ++i) {
    out.words[i] = TARVO2_TRY(read_qel_word(bytes_, at + 4 + 4 * i));
  }
  out.word20 = TARVO2_TRY(read_qel_word(bytes_, at + 20));
  out.six_words = TARVO2_TRY(read_qel_words6(bytes_, at + 24));
  return out;
}

}  // namespace

Result<MovieGeometry, QelAssetError> parse_render_geometry(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3) return qel_err(QelAssetError::Bounds{0, 3});
  if (bytes[0] != 'T' || bytes[1] != 'r' || bytes[2] != 'v') return qel_err(QelAssetError::Magic{"GEO"});
  const std::uint32_t shape_count = TARVO2_TRY(read_qel_word(bytes, 4));
  TARVO2_TRY(check_qel_range(bytes, 8, 4 * std::uint64_t{shape_count}));

  GeometryReader reader(bytes);
  MovieGeometry geometry;
  geometry.shapes.reserve(shape_count);
  for (std::uint32_t s = 0; s < shape_count; ++s) {
    const std::uint32_t shape_at = TARVO2_TRY(read_qel_word(bytes, 8 + 4 * std::uint64_t{s}));
    if (shape_at == 0) return qel_err(QelAssetError::NullTable{});
    GeoShape shape;
    shape.id = TARVO2_TRY(read_qel_word(bytes, shape_at));
    const std::uint32_t element_count = TARVO2_TRY(read_qel_word(bytes, std::uint64_t{shape_at} + 4));
    const std::uint64_t pointers_at = std::uint64_t{shape_at} + 8;
    TARVO2_TRY(check_qel_range(bytes, pointers_at, 4 * std::uint64_t{element_count}));
    shape.elements.reserve(element_count);
    for (std::uint32_t e = 0; e < element_count; ++e) {
      const std::uint32_t element_at = TARVO2_TRY(read_qel_word(bytes, pointers_at + 4 * std::uint64_t{e}));
      if (element_at == 0) return qel_err(QelAssetError::NullTable{});
      shape.elements.push_back(TARVO2_TRY(reader.element(element_at)));
    }
    geometry.shapes.push_back(std::move(shape));
  }
  return geometry;
}

const GeoShape* find_shape(const MovieGeometry& geometry, std::uint32_t id) {
  const auto it = std::find_if(geometry.shapes.begin(), geometry.shapes.end(),
                               [id](const GeoShape& shape) { return shape.id == id; });
  return it == geometry.shapes.end() ? nullptr : &*it;
}

}  // namespace tarvo2::formats::qel
