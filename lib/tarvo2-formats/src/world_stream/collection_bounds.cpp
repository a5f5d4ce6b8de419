#include "lib/tarvo2-formats/src/world_stream/collection_bounds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::world_stream {

namespace {

constexpr std::array<std::uint8_t, 4> kCspaTag = {'C', 'S', 'P', 'A'};
constexpr std::size_t kCspaHeaderSize = 24;
constexpr std::size_t kCspaRecordSize = 80;
constexpr float kQueryHalfHeight = 8000.0f;

// Truncation toward zero, saturating at the 32-bit range; NaN gives 0.
std::int32_t saturate_to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t round_half_up(float v) {
  return saturate_to_i32(std::floor(v + 0.5f));
}

std::string cell_name(std::string_view kind, std::int64_t x, std::int64_t z) {
  return fmt::format("c{}_{}_{}_high", kind, x, z);
}

// Wide arithmetic, so that coordinates near the 32-bit limits name a cell
// instead of overflowing.
std::int64_t cell_coordinate_200(std::int32_t c) {
  std::int64_t q = c / 200;
  if (c < 0) q -= 1;
  return q * 200 + 100;
}

std::int64_t cell_coordinate_on_grid(std::int32_t c, std::int32_t size, std::int32_t offset) {
  const std::int64_t wide = c;
  const std::int64_t remainder = wide % size;  // takes the sign of c
  return c >= 0 ? wide + offset - remainder : wide - offset - remainder;
}

// The total order of floats: negative NaN first, then numbers, positive NaN
// last.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

void sort_and_cut(std::vector<StreamEntryHit>& hits, std::size_t max_count) {
  std::stable_sort(hits.begin(), hits.end(), [](const StreamEntryHit& a, const StreamEntryHit& b) {
    return total_order_key(a.distance) < total_order_key(b.distance);
  });
  if (hits.size() > max_count) hits.resize(max_count);
}

StreamEntryHit make_hit(const StreamCollectionBounds& b, std::size_t index, StreamPoint point) {
  StreamEntryHit hit;
  hit.index = index;
  hit.key = b.key;
  hit.centre = {b.min_x() + (b.max_x() - b.min_x()) * 0.5f,
                b.min_y() + (b.max_y() - b.min_y()) * 0.5f,
                b.min_z() + (b.max_z() - b.min_z()) * 0.5f};
  const float dx = point.x - hit.centre.x;
  const float dz = point.z - hit.centre.z;
  hit.distance = std::sqrt(dx * dx + dz * dz);
  const std::int32_t x = round_half_up(hit.centre.x);
  const std::int32_t z = round_half_up(hit.centre.z);
  hit.cell_code = static_cast<std::int32_t>(static_cast<std::uint32_t>(z / 10) +
                                            static_cast<std::uint32_t>(x) * 10000u);
  return hit;
}

}  // namespace

CollectionGrid collection_grid_for_kind(std::string_view kind) {
  const bool tex = kind.size() == 3 && (kind[0] | 0x20) == 't' && (kind[1] | 0x20) == 'e' &&
                   (kind[2] | 0x20) == 'x';
  return tex ? CollectionGrid{100, 0} : CollectionGrid{100, 50};
}

std::string collection_name_at(std::string_view kind, StreamPoint point) {
  return cell_name(kind, cell_coordinate_200(saturate_to_i32(point.x)),
                   cell_coordinate_200(saturate_to_i32(point.z)));
}

std::string collection_name_on_grid(std::string_view kind, StreamPoint point,
                                    std::int32_t cell_size, std::int32_t offset) {
  if (cell_size == 0) base::panic("collection grid with a cell size of 0");
  return cell_name(kind, cell_coordinate_on_grid(saturate_to_i32(point.x), cell_size, offset),
                   cell_coordinate_on_grid(saturate_to_i32(point.z), cell_size, offset));
}

base::Result<CspaSection, StreamTableError> parse_cspa_section(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return arena::variant_err<StreamTableError>(StreamTableError::Truncated{});
  if (!std::equal(kCspaTag.begin(), kCspaTag.end(), bytes.begin())) {
    StreamTableError::WrongMagic magic{kCspaTag, {}};
    std::copy_n(bytes.begin(), 4, magic.actual.begin());
    return arena::variant_err<StreamTableError>(magic);
  }
  if (bytes.size() < 20) return arena::variant_err<StreamTableError>(StreamTableError::Truncated{});
  CspaSection section;
  section.section_value = base::load_u32_be(bytes, 4);
  section.section_id = base::load_u64_be(bytes, 8);
  const std::uint32_t count = base::load_u32_be(bytes, 16);
  const std::uint64_t required = kCspaHeaderSize + kCspaRecordSize * std::uint64_t{count};
  if (required > bytes.size()) {
    return arena::variant_err<StreamTableError>(StreamTableError::TableOutsideFile{required, bytes.size()});
  }
  section.records.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kCspaHeaderSize + kCspaRecordSize * std::size_t{i};
    StreamCollectionBounds record;
    record.key = base::load_u64_be(bytes, at);
    record.flag = bytes[at + 8];
    for (std::size_t k = 0; k < 16; ++k) {
      record.floats[k] = std::bit_cast<float>(base::load_u32_be(bytes, at + 16 + 4 * k));
    }
    section.records.push_back(record);
  }
  return section;
}

std::optional<StreamEntryHit> stream_entry_hit(std::span<const StreamCollectionBounds> bounds,
                                               std::size_t index, StreamPoint point) {
  if (index >= bounds.size()) return std::nullopt;
  return make_hit(bounds[index], index, point);
}

std::vector<StreamEntryHit> find_stream_entries_near(std::span<const StreamCollectionBounds> bounds,
                                                     StreamPoint point, float radius,
                                                     std::size_t max_count) {
  const float qmin_x = point.x - radius;
  const float qmax_x = point.x + radius;
  const float qmin_y = point.y - kQueryHalfHeight;
  const float qmax_y = point.y + kQueryHalfHeight;
  const float qmin_z = point.z - radius;
  const float qmax_z = point.z + radius;
  std::vector<StreamEntryHit> hits;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const StreamCollectionBounds& b = bounds[i];
    if (b.flag != 0) continue;
    const bool overlaps = b.min_x() <= qmax_x && b.max_x() >= qmin_x && b.min_y() <= qmax_y &&
                          b.max_y() >= qmin_y && b.min_z() <= qmax_z && b.max_z() >= qmin_z;
    if (overlaps) hits.push_back(make_hit(b, i, point));
  }
  sort_and_cut(hits, max_count);
  return hits;
}

std::vector<StreamEntryHit> stream_collections_for_point(
    const stream_xml::StreamTileMap& tile_map, std::span<const StreamCollectionBounds> bounds,
    StreamPoint point, float radius, std::size_t max_count) {
  const auto nearest = find_stream_entries_near(bounds, point, 5.0f, 1);
  if (!nearest.empty() && nearest[0].distance < 1000000000.0f) {
    if (const auto tile = tile_map.tiles.find(nearest[0].key); tile != tile_map.tiles.end()) {
      std::vector<StreamEntryHit> hits;
      hits.reserve(tile->second.size());
      // A tile list naming a collection past the bounds list (a map built
      // against another catalogue) skips that entry.
      for (std::size_t index : tile->second) {
        if (auto hit = stream_entry_hit(bounds, index, point)) hits.push_back(*hit);
      }
      sort_and_cut(hits, max_count);
      return hits;
    }
  }
  return find_stream_entries_near(bounds, point, radius, max_count);
}

}  // namespace tarvo2::formats::world_stream