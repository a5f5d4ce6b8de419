// Feeds arbitrary bytes to the readers of the world stream's XML tables and
// location tables. The
// first byte picks the reader, so one corpus grows inputs for all of them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-formats/src/location/location_table.hpp"
#include "lib/tarvo2-formats/src/stream_xml/stream_xml.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::stream_xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> doc(data + 1, size - 1);
  // A catalogue of the cells around the origin, so that tile lists get built.
  static const std::vector<std::uint64_t> catalogue = [] {
    std::vector<std::uint64_t> keys;
    for (int x = -3; x <= 3; ++x) {
      for (int z = -3; z <= 3; ++z) {
        keys.push_back(stream_tile_key("Sim", static_cast<float>(x), static_cast<float>(z)));
      }
    }
    return keys;
  }();
  switch (data[0] % 4) {
    case 0:
      (void)parse_stream_xml(doc, "Sim", catalogue, StreamCapacityMode::kNative);
      break;
    case 1:
      (void)parse_stream_xml(doc, "Sim", catalogue, StreamCapacityMode::kWide);
      break;
    case 2:
      (void)parse_boundary_xml(doc);
      break;
    default:
      if (auto table = location::parse_location_table(doc); table && !table->locations.empty()) {
        (void)location::find_location(*table, table->locations.back().name);
      }
      break;
  }
  return 0;
}
