// The sequel's attribute databases come from the user's linked data: chunk
// framing, fix-ups, class and collection records and every value must be
// rejected cleanly, never read out of bounds, never allocate by an unchecked
// count and never hang. The input is the four files back to back; the first
// six bytes give the lengths of the first three (16 bits each, cut to what is
// left), the rest of the input is the fourth.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/tarvo-data/src/quelt/quelt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::span<const std::uint8_t> rest(data + 6, size - 6);
  std::span<const std::uint8_t> parts[4];
  for (int i = 0; i < 3; ++i) {
    const std::size_t want = (std::size_t{data[2 * i]} << 8) | data[2 * i + 1];
    const std::size_t take = std::min(want, rest.size());
    parts[i] = rest.first(take);
    rest = rest.subspan(take);
  }
  parts[3] = rest;
  (void)tarvo::data::quelt::parse_engine_attribute_database(parts[0], parts[1], parts[2], parts[3]);
  return 0;
}
