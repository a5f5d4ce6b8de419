#include "lib/tarvo2-formats/src/stream_xml/stream_xml.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/xml/text_values.hpp"
#include "lib/tarvo2-formats/src/xml/xml_event_reader.hpp"

namespace tarvo2::formats::stream_xml {

using base::Err;
using base::Result;

namespace {

struct Vec2 {
  float x = 0.0f;
  float z = 0.0f;
};

// The next start tag, end tag or end of input. Blank text, comments and the
// declaration are passed over; every other construct is unsupported content.
Result<xml::XmlEvent, StreamXmlFault> next_structural(xml::XmlEventReader& reader) {
  for (;;) {
    auto event = reader.next();
    if (!event) return Err(StreamXmlFault::kMalformed);
    switch (event->kind) {
      case xml::XmlEventKind::kStartTag:
      case xml::XmlEventKind::kEndTag:
      case xml::XmlEventKind::kEndOfInput:
        return *event;
      case xml::XmlEventKind::kComment:
      case xml::XmlEventKind::kDeclaration:
        break;
      case xml::XmlEventKind::kText:
        if (!xml::is_xml_whitespace(event->text)) return Err(StreamXmlFault::kUnsupportedContent);
        break;
      default:
        return Err(StreamXmlFault::kUnsupportedContent);
    }
  }
}

// The whole text of the element `name` just opened, as "x, z".
Result<Vec2, StreamXmlFault> read_vector(xml::XmlEventReader& reader, std::string_view name) {
  auto text = reader.read_element_text(name);
  if (!text) return Err(StreamXmlFault::kInvalidVector);
  if (!base::is_valid_utf8(*text)) return Err(StreamXmlFault::kInvalidEncoding);
  std::size_t comma = text->find(',');
  if (comma == std::string_view::npos) return Err(StreamXmlFault::kInvalidVector);
  auto x = xml::parse_decimal_f32(xml::trim_unicode_whitespace(text->substr(0, comma)));
  if (!x) return Err(StreamXmlFault::kInvalidX);
  auto z = xml::parse_decimal_f32(xml::trim_unicode_whitespace(text->substr(comma + 1)));
  if (!z) return Err(StreamXmlFault::kInvalidZ);
  if (!std::isfinite(*x) || !std::isfinite(*z)) return Err(StreamXmlFault::kNonfinite);
  return Vec2{*x, *z};
}

// A whole-valued float as a whole number in its shortest exact-enough form:
// 500 as "500", 1e10 as "10000000000".
std::string whole_number_text(float value) {
  if (value == 0.0f) return "0";
  std::string shortest = fmt::format("{}", value);
  std::size_t e = shortest.find('e');
  std::string mantissa = shortest.substr(0, e);
  if (mantissa.ends_with(".0")) mantissa.resize(mantissa.size() - 2);
  if (e == std::string::npos) return mantissa;
  int exponent = std::stoi(shortest.substr(e + 1));
  std::string out;
  if (mantissa.starts_with('-')) {
    out = "-";
    mantissa.erase(0, 1);
  }
  std::size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  int fraction_digits = 0;
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    fraction_digits = static_cast<int>(mantissa.size() - dot - 1);
  }
  out += digits;
  // Whole values never need fewer zeros than their fraction digits.
  for (int i = fraction_digits; i < exponent; ++i) out += '0';
  return out;
}

float round_half_up(float v) { return std::floor(v + 0.5f); }

class CollectionIndex {
 public:
  explicit CollectionIndex(std::span<const std::uint64_t> keys) {
    first_.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) first_.try_emplace(keys[i], i);
  }
  std::optional<std::size_t> find(std::uint64_t key) const {
    auto it = first_.find(key);
    if (it == first_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::uint64_t, std::size_t> first_;
};

}  // namespace

std::string_view StreamXmlError::message() const {
  switch (fault) {
    case StreamXmlFault::kMalformed: return "malformed Stream XML";
    case StreamXmlFault::kUnsupportedElement: return "unsupported Stream XML element";
    case StreamXmlFault::kUnsupportedContent: return "unsupported Stream XML content";
    case StreamXmlFault::kUnbalanced: return "unbalanced Stream XML";
    case StreamXmlFault::kIncomplete: return "incomplete Stream XML";
    case StreamXmlFault::kInvalidVector: return "invalid Stream XML vector";
    case StreamXmlFault::kInvalidEncoding: return "invalid Stream XML encoding";
    case StreamXmlFault::kInvalidX: return "invalid Stream XML X";
    case StreamXmlFault::kInvalidZ: return "invalid Stream XML Z";
    case StreamXmlFault::kNonfinite: return "nonfinite Stream XML vector";
    case StreamXmlFault::kCapacityExceeded:
      return "Stream XML exceeds native collection capacity";
  }
  return "malformed Stream XML";
}

std::string_view BoundaryXmlError::message() const {
  switch (fault) {
    case StreamXmlFault::kMalformed: return "malformed Boundary XML";
    case StreamXmlFault::kUnsupportedElement: return "unsupported Boundary element";
    case StreamXmlFault::kUnsupportedContent: return "unsupported Boundary content";
    case StreamXmlFault::kUnbalanced: return "unbalanced Boundary XML";
    case StreamXmlFault::kIncomplete: return "incomplete Boundary XML";
    case StreamXmlFault::kInvalidVector: return "invalid Boundary point";
    case StreamXmlFault::kInvalidEncoding: return "invalid Boundary encoding";
    case StreamXmlFault::kInvalidX: return "invalid Boundary X";
    case StreamXmlFault::kInvalidZ: return "invalid Boundary Z";
    case StreamXmlFault::kNonfinite: return "nonfinite Boundary point";
    case StreamXmlFault::kCapacityExceeded: break;
  }
  return "malformed Boundary XML";
}

std::string stream_tile_name(std::string_view kind, float x, float z) {
  return fmt::format("c{}_{}_{}_high", kind, whole_number_text(round_half_up(x)),
                     whole_number_text(round_half_up(z)));
}

std::uint64_t stream_tile_key(std::string_view kind, float x, float z) {
  return base::fnv1_64(stream_tile_name(kind, x, z));
}

Result<StreamTileMap, StreamXmlError> parse_stream_xml(std::span<const std::uint8_t> document,
                                                       std::string_view kind,
                                                       std::span<const std::uint64_t> collection_keys,
                                                       StreamCapacityMode mode) {
  const bool native = mode == StreamCapacityMode::kNative;
  const std::size_t examined = native ? kNativeStreamTileCapacity : kWideStreamTileVectors;
  const CollectionIndex index(collection_keys);

  StreamTileMap map;
  xml::XmlEventReader reader(document);
  std::vector<std::string_view> open;  // at most StreamTiles, StreamTile
  bool seen_root = false;
  bool first_tile = true;
  Vec2 centre;
  std::vector<Vec2> neighbours;  // only the ones that will be examined

  auto finish_tile = [&]() -> Result<void, StreamXmlFault> {
    std::uint64_t own_key = stream_tile_key(kind, centre.x, centre.z);
    std::optional<std::size_t> own = index.find(own_key);
    bool was_first = first_tile;
    first_tile = false;
    if (!own) return base::Ok{};
    std::vector<std::size_t> list{*own};
    for (const Vec2& v : neighbours) {
      std::optional<std::size_t> found = index.find(stream_tile_key(kind, v.x, v.z));
      if (!found || std::find(list.begin(), list.end(), *found) != list.end()) continue;
      if (native && list.size() >= kNativeStreamTileCapacity) {
        return Err(StreamXmlFault::kCapacityExceeded);
      }
      list.push_back(*found);
    }
    if (was_first) map.default_collections = list;
    map.tiles[own_key] = std::move(list);
    return base::Ok{};
  };

  auto run = [&]() -> Result<void, StreamXmlFault> {
    for (;;) {
      xml::XmlEvent event = TARVO2_TRY(next_structural(reader));
      if (event.kind == xml::XmlEventKind::kEndOfInput) {
        if (!seen_root || !open.empty()) return Err(StreamXmlFault::kIncomplete);
        return base::Ok{};
      }
      if (event.kind == xml::XmlEventKind::kEndTag) {
        if (open.empty() || open.back() != event.name) return Err(StreamXmlFault::kUnbalanced);
        open.pop_back();
        if (event.name == "StreamTile") TARVO2_TRY(finish_tile());
        continue;
      }
      switch (open.size()) {
        case 0:
          if (event.name != "StreamTiles" || seen_root) {
            return Err(StreamXmlFault::kUnsupportedElement);
          }
          seen_root = true;
          open.push_back(event.name);
          break;
        case 1:
          if (event.name != "StreamTile") return Err(StreamXmlFault::kUnsupportedElement);
          centre = Vec2{};
          neighbours.clear();
          open.push_back(event.name);
          break;
        default:
          if (event.name == "Center") {
            centre = TARVO2_TRY(read_vector(reader, event.name));
          } else if (event.name == "Tile") {
            Vec2 v = TARVO2_TRY(read_vector(reader, event.name));
            if (neighbours.size() < examined) neighbours.push_back(v);
          } else {
            return Err(StreamXmlFault::kUnsupportedElement);
          }
          break;
      }
    }
  };

  auto outcome = run();
  if (!outcome) return Err(StreamXmlError{outcome.error()});
  return map;
}

Result<std::vector<BoundaryPoint>, BoundaryXmlError> parse_boundary_xml(
    std::span<const std::uint8_t> document) {
  xml::XmlEventReader reader(document);
  std::vector<BoundaryPoint> points;
  bool inside = false;
  bool seen = false;
  auto run = [&]() -> Result<void, StreamXmlFault> {
    for (;;) {
      xml::XmlEvent event = TARVO2_TRY(next_structural(reader));
      switch (event.kind) {
        case xml::XmlEventKind::kEndOfInput:
          if (inside || !seen) return Err(StreamXmlFault::kIncomplete);
          return base::Ok{};
        case xml::XmlEventKind::kEndTag:
          if (!inside || event.name != "Boundary") return Err(StreamXmlFault::kUnbalanced);
          inside = false;
          break;
        default:
          if (!inside) {
            if (event.name != "Boundary" || seen) return Err(StreamXmlFault::kUnsupportedElement);
            inside = seen = true;
          } else if (event.name == "Point") {
            Vec2 v = TARVO2_TRY(read_vector(reader, event.name));
            points.push_back(BoundaryPoint{v.x, v.z});
          } else {
            return Err(StreamXmlFault::kUnsupportedElement);
          }
          break;
      }
    }
  };
  auto outcome = run();
  if (!outcome) return Err(BoundaryXmlError{outcome.error()});
  return points;
}

}  // namespace tarvo2::formats::stream_xml