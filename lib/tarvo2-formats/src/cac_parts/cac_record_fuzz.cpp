// Arbitrary bytes as the profile save's create-a-character record: a record
// that decodes (and has room left for encoding) encodes back to the very
// same bytes; its closet is read and its customisations replaced by
// themselves without change. With TARVO2_FUZZ_SEED_DIR set, the first run
// writes seed records built by the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/cac_parts/cac_record.hpp"

#include "lib/tarvo2-formats/testing/cac_record_writer.hpp"
#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::cac_parts;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR");
  if (dir == nullptr) return 0;
  testing::CacRecordFixture dressed;
  dressed.recipe = testing::recipe_bytes(testing::sample_recipe());
  dressed.owned_counts[2] = 3;
  dressed.closet =
      testing::closet_bytes(1, testing::customization_bytes(*testing::sample_recipe().customization));
  testing::CacRecordFixture bare;
  bare.closet = testing::closet_bytes(0, {});
  const auto seeds = {testing::cac_record_bytes(dressed), testing::cac_record_bytes(bare)};
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(std::string(dir) + "/record" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = decode_cac_record(std::span<const std::uint8_t>(data, size));
  if (!record) return 0;
  if (owned_part_count(*record) < kCacOwnedSlotCapacity) {
    const auto encoded = encode_cac_record(*record);
    if (!encoded || encoded->size() != size || std::memcmp(encoded->data(), data, size) != 0)
      std::abort();
  }
  if (const auto customizations = read_closet(*record)) {
    const std::vector<std::uint8_t> before = record->closet;
    if (!replace_customizations(*record, *customizations) || record->closet != before) std::abort();
  }
  return 0;
}
