// Compiled state graphs come from the user's linked sequel data: any bytes
// must give a document or a failure text without reading out of bounds,
// allocating by an unchecked count, recursing without bound or hanging. A
// graph that parses is bound as well, so that the binder sees every shape of
// tree the reader accepts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/tarvo-data/src/state_graph/binding.hpp"
#include "engine/tarvo-data/src/state_graph/state_graph.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc =
      tarvo::data::state_graph::parse_engine_state_graph(std::span<const std::uint8_t>(data, size));
  if (doc) (void)tarvo::data::state_graph::bind_state_graph(doc->elements);
  return 0;
}
