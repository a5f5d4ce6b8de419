// Unlock lists come inside downloadable content: any bytes must parse to
// a list of lines or nothing, never a crash.

#include <cstdint>
#include <span>

#include "lib/tarvo2-core/src/dlc/unlock_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = tarvo2::core::dlc::parse_unlock_list(std::span<const std::uint8_t>(data, size));
  (void)parsed;
  return 0;
}
