#pragma once

// World-stream collections: the names of grid-cell collections, the
// collection bounds section (`CSPA`), and the spatial queries over it (the
// collections near a point, and the collections that stream with a point).
// Coordinates are the game's: x and z horizontal, y vertical.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/stream_xml/stream_xml.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_file_error.hpp"

namespace tarvo2::formats::world_stream {

struct StreamPoint {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct CollectionGrid {
  std::int32_t cell_size = 0;
  std::int32_t offset = 0;
  bool operator==(const CollectionGrid&) const = default;
};

// (100, 0) for the texture stream (`tex` in any letter case), else (100, 50).
CollectionGrid collection_grid_for_kind(std::string_view kind);

// "c<kind>_<x>_<z>_high" of the 200-unit grid cell that holds the point.
std::string collection_name_at(std::string_view kind, StreamPoint point);

// The collection name on a grid of `cell_size` (not 0) with `offset`.
std::string collection_name_on_grid(std::string_view kind, StreamPoint point,
                                    std::int32_t cell_size, std::int32_t offset);

// One record of a bounds section.
struct StreamCollectionBounds {
  // min (x, y, z, w), max (x, y, z, w), then eight further floats as read.
  std::array<float, 16> floats{};
  std::uint64_t key = 0;
  std::uint8_t flag = 0;  // non-zero: left out of spatial queries

  float min_x() const { return floats[0]; }
  float min_y() const { return floats[1]; }
  float min_z() const { return floats[2]; }
  float max_x() const { return floats[4]; }
  float max_y() const { return floats[5]; }
  float max_z() const { return floats[6]; }
};

struct CspaSection {
  std::vector<StreamCollectionBounds> records;
  std::uint64_t section_id = 0;
  std::uint32_t section_value = 0;
};

base::Result<CspaSection, StreamTableError> parse_cspa_section(std::span<const std::uint8_t> bytes);

// One collection found by a spatial query.
struct StreamEntryHit {
  std::size_t index = 0;  // in the bounds list
  std::uint64_t key = 0;
  StreamPoint centre;
  float distance = 0.0f;  // horizontal, query point to centre
  std::int32_t cell_code = 0;
};

// The hit for bounds record `index`; none when the index is past the list.
std::optional<StreamEntryHit> stream_entry_hit(std::span<const StreamCollectionBounds> bounds,
                                               std::size_t index, StreamPoint point);

// Collections whose boxes overlap the box of horizontal radius `radius` (and
// 8000 units up and down) around the point, nearest first, at most
// `max_count`.
std::vector<StreamEntryHit> find_stream_entries_near(std::span<const StreamCollectionBounds> bounds,
                                                     StreamPoint point, float radius,
                                                     std::size_t max_count);

// The collections that belong with a point: the listed collections of the
// tile the point stands in (the tile map's lists index the bounds list), or
// else the plain radius query.
std::vector<StreamEntryHit> stream_collections_for_point(
    const stream_xml::StreamTileMap& tile_map, std::span<const StreamCollectionBounds> bounds,
    StreamPoint point, float radius, std::size_t max_count);

}  // namespace tarvo2::formats::world_stream