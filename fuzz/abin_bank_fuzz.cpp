// Animation banks from the user's sequel data: the wrapper, every record's
// payload, the tree nodes, the catalogue and the physics-skeleton conversion
// must answer with a value or an error, never read out of bounds or allocate
// from an unchecked count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tarvo-data/src/abin/bank.hpp"
#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"

using namespace tarvo::data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto bank = read_abin_bank_wrapper(std::move(bytes));
  if (!bank) {
    (void)bank.error().display();
    return 0;
  }
  (void)check_bank_hierarchy_parts(*bank);
  auto catalogue = read_bank_catalogue(*bank, "OnBoard.abin", std::string(64, '0'));
  if (catalogue) {
    for (const auto& entry : catalogue->bank_of) (void)resolve_animation(*catalogue, entry.first);
  }
  return 0;
}
