// Compiled state graphs come from the user's linked sequel data: any bytes
// must give a document or a failure text without reading out of bounds,
// allocating by an unchecked count, recursing without bound or hanging. A
// graph that parses is bound as well, so that the binder sees every shape of
// tree the reader accepts, and so are its operations: one by one (a failure
// stops a whole-graph bind at the first operation) and then all together.
// With TARVO2_FUZZ_SEED_DIR set, the first run writes graphs built by the
// fixture writer that use native conditions, actions and parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "engine/tarvo-data/src/state_graph/binding.hpp"
#include "engine/tarvo-data/src/state_graph/operation_binding.hpp"
#include "engine/tarvo-data/src/state_graph/state_graph.hpp"
#include "engine/tarvo-data/testing/state_graph_writer.hpp"

namespace {

using tarvo::data::testing::GraphAttributeSpec;
using tarvo::data::testing::GraphNodeSpec;

GraphAttributeSpec text(std::string key, std::string value) {
  return {std::move(key), std::move(value), 0, 0};
}

GraphNodeSpec condition(std::vector<GraphAttributeSpec> attributes) {
  return {"condition", std::move(attributes), {}};
}

void write_seeds(const std::string& dir) {
  const GraphNodeSpec idle{
      "state",
      {text("name", "Idle")},
      {{"behaviour",
        {text("name", "CreateConstMGIntent"), text("MGIntent", "Push")},
        {{"param", {text("name", "a"), text("value", "1.5"), text("filter", "negate")}, {}},
         {"param", {text("name", "b"), text("scale", "2")}, {}}}},
       {"behaviour", {text("name", "BoardAdjust")}, {}},
       {"hook", {text("name", "FraskHook")}, {}},
       {"transition",
        {text("target", "Root/Ride")},
        {{"expression",
          {},
          {condition({text("name", "CurrentState"), text("state", "Root/Idle")}),
           condition({text("name", "IsMirrored")}),
           condition({text("name", "HasGestureIntent"), text("group", "Nose")})}}}}}};
  const GraphNodeSpec ride{
      "state",
      {text("name", "Ride"), text("interruptable", "1")},
      {{"transition",
        {text("target", "Root/Idle")},
        {{"expression", {}, {condition({text("name", "PhysFilteredState"), text("state", "Idle")})}}}},
       {"behaviour", {text("name", "PrintText2D"), text("text", "ride")}, {}}}};
  const GraphNodeSpec root{"state", {text("name", "Root")}, {idle, ride}};
  const auto seeds = {tarvo::data::testing::write_state_graph(root),
                      tarvo::data::testing::write_state_graph(idle)};
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(dir + "/graph" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvo::data::state_graph;
  const auto doc = parse_engine_state_graph(std::span<const std::uint8_t>(data, size));
  if (!doc) return 0;
  const auto graph = bind_state_graph(doc->elements);
  if (!graph) return 0;
  const auto operations = list_graph_operations(*graph, doc->elements);
  for (const GraphOperation& operation : operations) {
    (void)bind_graph_operations({operation}, doc->elements);
  }
  (void)bind_graph_operations(operations, doc->elements);
  return 0;
}
