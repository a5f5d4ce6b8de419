#pragma once

// The third file of a UI movie (".geo"): the flat 2D triangle geometry of its
// shapes, looked up by shape id when the movie host draws them. Every word is
// passed through unchanged (the host reads colours and vertices as floats);
// only element kinds and unit counts are checked.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qel/qel_asset_error.hpp"

namespace tarvo2::formats::qel {

struct GeoVertex {
  std::uint32_t x = 0;  // float bits
  std::uint32_t y = 0;
  bool operator==(const GeoVertex&) const = default;
};

struct GeoElement {
  // 0 line segments (2 vertices each), 1 solid triangles (at least one),
  // 2 and 3 textured triangles (exactly one quad of two).
  std::uint32_t kind = 0;
  std::array<std::uint32_t, 4> words{};  // the colour
  std::uint32_t word20 = 0;              // the texture number of kinds 2 and 3
  std::array<std::uint32_t, 6> six_words{};
  std::vector<GeoVertex> vertices;
  bool operator==(const GeoElement&) const = default;
};

struct GeoShape {
  std::uint32_t id = 0;
  std::vector<GeoElement> elements;
  bool operator==(const GeoShape&) const = default;
};

struct MovieGeometry {
  std::vector<GeoShape> shapes;  // file order; ids need not be unique
  bool operator==(const MovieGeometry&) const = default;
};

base::Result<MovieGeometry, QelAssetError> parse_render_geometry(std::span<const std::uint8_t> bytes);

// The first shape with this id, or null.
const GeoShape* find_shape(const MovieGeometry& geometry, std::uint32_t id);

}  // namespace tarvo2::formats::qel
