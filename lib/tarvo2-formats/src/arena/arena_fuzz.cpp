// Arena files from the user's disk: splitting, the header and dictionary, the
// section manifest and every object lookup must answer with a value or an
// error, never read out of bounds.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::arena;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto resources = split_arena_file(std::span<const std::uint8_t>(data, size));
  if (!resources) {
    (void)resources.error().message();
    return 0;
  }
  auto arena = parse_arena_header(*resources);
  if (!arena) {
    (void)arena.error().message();
    return 0;
  }
  std::size_t touched = 0;
  for (const ArenaObject& object : arena->dictionary) {
    auto bytes = arena_object_bytes(*resources, object);
    if (!bytes) __builtin_trap();  // the header parse vouched for every range
    if (!bytes->empty()) touched += (*bytes)[bytes->size() - 1];
  }
  auto sections = parse_arena_subreference_table(*arena, resources->at(0));
  if (sections) {
    for (std::uint32_t i = 0; i < 1024; ++i) {
      if (auto id = external_arena_id(*sections, static_cast<std::uint16_t>(i))) touched += *id;
    }
    touched += sections->subreferences.size();
  } else {
    (void)sections.error().message();
  }
  for (std::uint32_t raw : {0u, 1u, 0x00400000u, 0x003FFFFFu}) {
    if (local_arena_object(*arena, ObjectId{raw})) ++touched;
  }
  return touched == 0xFFFFFFFF ? 1 : 0;
}
