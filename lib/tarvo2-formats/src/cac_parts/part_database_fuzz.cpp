// Arbitrary bytes as a character part database; a parsed database is walked
// through every lookup, and joined with itself. With TARVO2_FUZZ_SEED_DIR
// set, the first run writes seed databases built by the fixture writer into
// that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"
#include "lib/tarvo2-formats/src/cac_parts/part_database_join.hpp"

#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::cac_parts;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR");
  if (dir == nullptr) return 0;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::uint32_t version : {7u, 9u}) {
    testing::PartDatabaseFixture f;
    f.version = version;
    f.strings = {"0", "style7", "long loose", "female", "board_d", "x_stampable_", "normal"};
    for (std::uint64_t i = 0; i < 4; ++i) {
      CacPartRecord r = testing::part_record(i, i + 1);
      r.string_slots[26] = static_cast<std::uint16_t>(4 + i % 2);
      r.string_slots[17] = 2;
      r.string_slots[13] = 3;
      f.records.push_back(r);
    }
    f.categories[part_category::kHair] = {0, 2};
    f.categories[part_category::kZuredBoard] = {2, 2};
    f.categories[part_category::kHat] = {1, 3};
    seeds.push_back(testing::part_database_bytes(f));
  }
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(std::string(dir) + "/parts" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto db = parse_part_database(std::span<const std::uint8_t>(data, size));
  if (!db) {
    (void)db.error().message();
    return 0;
  }
  for (std::size_t k = 0; k <= kPartCategoryCount; ++k) {
    for (const CacPartRecord& rec : character_part_category(*db, k)) {
      if (find_part(*db, k, rec.id) == nullptr) std::abort();
      for (std::uint32_t number = 0; number < 56; ++number) (void)part_attribute(*db, rec, number);
    }
  }
  for (std::size_t i = 0; i < db->records.size(); ++i) {
    if (is_joined_part(*db, i)) std::abort();
  }
  // Joined with itself, every part is already there: only the game's
  // records remain, in category order.
  const auto joined = join_part_databases(*db, *db, kSequelJoinedCategories);
  if (!joined) std::abort();
  std::size_t in_ranges = 0;
  for (std::size_t k = 0; k < kPartCategoryCount; ++k) in_ranges += db->category_ranges[k].size();
  if (joined->records.size() != in_ranges || joined->strings != db->strings) std::abort();
  return 0;
}
