// Arbitrary bytes as a character recipe and as a customisation block: what
// reads must write back to the very bytes it was read from, and read again
// to the same record. With TARVO2_FUZZ_SEED_DIR set, the first run writes
// seed recipes built by the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"

#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::cac_parts;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR");
  if (dir == nullptr) return 0;
  CharacterRecipe plain = testing::sample_recipe();
  plain.customization.reset();
  plain.has_customization = 0;
  const auto seeds = {testing::recipe_bytes(testing::sample_recipe()), testing::recipe_bytes(plain),
                      testing::customization_bytes(*testing::sample_recipe().customization)};
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(std::string(dir) + "/recipe" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto parsed = parse_recipe_file(bytes)) {
    if (parsed->used > size) std::abort();
    const auto written = write_recipe_file(parsed->recipe);
    if (!written || written->size() != parsed->used ||
        std::memcmp(written->data(), data, parsed->used) != 0)
      std::abort();
    const auto again = load_character_recipe(*written);
    if (!again || !(*again == parsed->recipe)) std::abort();
  } else {
    (void)parsed.error().message();
    (void)parsed.error().debug_form();
  }
  if (const auto block = parse_customization_block(bytes)) {
    std::vector<std::uint8_t> out;
    if (!write_customization_block(block->customization, out) || out.size() != block->used ||
        std::memcmp(out.data(), data, out.size()) != 0)
      std::abort();
  }
  return 0;
}
