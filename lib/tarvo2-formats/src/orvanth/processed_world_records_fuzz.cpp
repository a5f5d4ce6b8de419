// Processed world records from the user's data: Orvanth instance, trigger,
// spline, location, grab and indicator objects, the world stream's tagged
// sections and irradiance probes. The first byte picks the reader; each
// must answer with a value or an error, never read out of bounds or
// allocate more than the input describes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-formats/src/irradiance/irradiance.hpp"
#include "lib/tarvo2-formats/src/orvanth/orvanth_grab.hpp"
#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"
#include "lib/tarvo2-formats/src/orvanth/visual_indicator.hpp"
#include "lib/tarvo2-formats/src/world_stream/sfil_section.hpp"
#include "lib/tarvo2-formats/src/world_stream/tagged_tables.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::orvanth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (selector % 11) {
    case 0:
      if (auto d = parse_dmo_instance_data(bytes)) {
        (void)dmo_instance_record_offset(*d, d->instances.size());
      } else {
        (void)orvanth_error_message(d.error());
      }
      break;
    case 1:
      (void)parse_trigger_instance_data(bytes);
      break;
    case 2:
      if (auto t = parse_trigger_record_table(bytes)) {
        for (std::uint64_t i = 0; i <= trigger_record_count(*t) && i < 64; ++i) {
          (void)trigger_record_at(*t, i);
        }
      }
      break;
    case 3:
      (void)parse_dmo_spline_data(bytes);
      break;
    case 4:
      if (auto d = parse_location_descriptor(bytes)) {
        for (const auto& location : d->locations) (void)location_sublocations(*d, location);
      }
      break;
    case 5:
      if (auto g = parse_grab_data(bytes)) {
        (void)grab_record_by_address(*g, g->record_table_offset + 80);
      }
      break;
    case 6:
      (void)parse_visual_indicator_data(bytes);
      break;
    case 7:
      if (auto s = world_stream::parse_sfil_section(bytes, selector)) {
        (void)s->entries.size();
      } else {
        (void)s.error().message();
      }
      break;
    case 8:
      (void)world_stream::parse_atoc_section(bytes);
      break;
    case 9:
      (void)world_stream::parse_cmap_section(bytes);
      break;
    default:
      (void)irradiance::parse_irradiance(bytes);
      break;
  }
  return 0;
}
