#pragma once

// Readers of the world stream's two small XML documents:
// - the stream-tile file (".xss"): for each tile of the city grid, which
//   neighbouring collections must be resident together with the tile's own;
// - the boundary file: a list of 2D points.
// Both accept only their narrow vocabulary; anything else is an error with a
// fixed text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::stream_xml {

enum class StreamXmlFault {
  kMalformed,           // the XML itself cannot be read
  kUnsupportedElement,  // an element not allowed where it stands, or a second root
  kUnsupportedContent,  // non-blank text or a construct outside the vocabulary
  kUnbalanced,          // an end tag that closes nothing or the wrong element
  kIncomplete,          // no root, or elements left open at the end
  kInvalidVector,       // vector text unreadable or without a comma
  kInvalidEncoding,     // vector text not UTF-8
  kInvalidX,
  kInvalidZ,
  kNonfinite,
  kCapacityExceeded,    // native capacity mode: a tile list past 16 entries
};

struct StreamXmlError {
  StreamXmlFault fault;
  std::string_view message() const;  // "invalid Stream XML vector", ...
  bool operator==(const StreamXmlError&) const = default;
};

struct BoundaryXmlError {
  StreamXmlFault fault;  // never kCapacityExceeded
  std::string_view message() const;  // "invalid Boundary point", ...
  bool operator==(const BoundaryXmlError&) const = default;
};

// A tile's list of collection indices: its own collection first, then the
// neighbours its Tile vectors name, each once, in document order.
struct StreamTileMap {
  // The list of the document's first tile, when its centre named a collection.
  std::optional<std::vector<std::size_t>> default_collections;
  // Lists by the name key of the tile's own collection.
  std::map<std::uint64_t, std::vector<std::size_t>> tiles;
};

enum class StreamCapacityMode {
  kWide,    // up to 64 tile vectors examined per tile, lists unbounded
  kNative,  // up to 16 tile vectors examined per tile, lists of at most 16
};

inline constexpr std::size_t kNativeStreamTileCapacity = 16;
inline constexpr std::size_t kWideStreamTileVectors = 64;

// The 64-bit name key (FNV-1) of the collection of `kind` holding the cell at
// (x, z): "c<kind>_<x>_<z>_high" with both rounded half up.
std::uint64_t stream_tile_key(std::string_view kind, float x, float z);
// The same name as text, e.g. "cSim_500_900_high".
std::string stream_tile_name(std::string_view kind, float x, float z);

// `collection_keys`: the name keys of the stream kind's collections in
// catalogue order; a collection is named by its index there.
base::Result<StreamTileMap, StreamXmlError> parse_stream_xml(
    std::span<const std::uint8_t> document, std::string_view kind,
    std::span<const std::uint64_t> collection_keys, StreamCapacityMode mode);

struct BoundaryPoint {
  float x = 0.0f;
  float z = 0.0f;
};

base::Result<std::vector<BoundaryPoint>, BoundaryXmlError> parse_boundary_xml(
    std::span<const std::uint8_t> document);

}  // namespace tarvo2::formats::stream_xml