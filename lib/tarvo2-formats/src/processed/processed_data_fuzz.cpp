// Processed game data from the user's disk: record tables, AI path blobs and
// world-stream sections and payloads. The first byte picks the reader; every
// reader must answer with a value or an error, never read out of bounds or
// allocate beyond what the input can describe.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-formats/src/ai_path/path_records.hpp"
#include "lib/tarvo2-formats/src/processed/collision_cluster.hpp"
#include "lib/tarvo2-formats/src/processed/record_tables.hpp"
#include "lib/tarvo2-formats/src/world_stream/collection_bounds.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_assets.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_resource.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::processed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (selector % 10) {
    case 0:
      (void)parse_named_entry_table(bytes);
      break;
    case 1:
      if (auto table = parse_dmo_instance_record_table(bytes)) {
        for (std::uint64_t i = 0; i <= instance_record_count(*table); ++i) {
          (void)instance_record_at(*table, i);
        }
      }
      break;
    case 2:
      (void)parse_dmo_embedded_data(bytes);
      break;
    case 3:
      (void)parse_trigger_table(bytes);
      break;
    case 4:
      (void)parse_pair_list(bytes);
      break;
    case 5:
      if (auto paths = ai_path::parse_path_records(bytes); !paths) (void)paths.error().message();
      break;
    case 6:
      if (auto section = world_stream::parse_cspa_section(bytes)) {
        stream_xml::StreamTileMap tiles;
        if (!section->records.empty()) tiles.tiles[section->records[0].key] = {0, 1, 2, 1000};
        (void)world_stream::stream_collections_for_point(tiles, section->records, {5, 0, 5}, 300.0f, 8);
      }
      break;
    case 7:
      (void)world_stream::parse_stream_assets(bytes, selector / 10u);
      break;
    case 8:
      if (auto resource = world_stream::read_stream_resource(bytes)) {
        (void)arena::parse_arena_header(resource->resources);
      }
      (void)world_stream::parse_texture_toc_object(bytes);
      break;
    case 9:
      if (auto cluster = collision_cluster_view(bytes, 0)) {
        (void)collision_cluster_unit_data(*cluster, selector);
      }
      (void)find_named_record_value(bytes, 0);
      break;
  }
  return 0;
}
