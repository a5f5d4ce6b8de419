// The sequel's stock JSON documents are the user's files: any text must give
// a record or a failure text, without deep recursion, out-of-bounds reads or
// a crash. The first byte picks the document kind.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/tarvo-data/src/collections/collection_records.hpp"
#include "engine/tarvo-data/src/game_assets_document.hpp"
#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto parsed = tarvo::data::collections::parse_stock_collections(text);
      if (parsed) {
        for (const auto& c : parsed->collections) {
          for (const auto& [name, field] : c.fields) {
            if (field.array)
              (void)tarvo::data::collections::decode_raw_items(field.array->raw_items);
          }
        }
      }
      break;
    }
    case 1:
      (void)tarvo::data::physics_skeleton::parse_physics_skeletons(text);
      break;
    default:
      (void)tarvo::data::parse_game_assets(text);
      break;
  }
  return 0;
}
