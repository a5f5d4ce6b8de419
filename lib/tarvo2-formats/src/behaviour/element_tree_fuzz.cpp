// Arbitrary bytes as a compiled state graph and as a compiled behaviour
// graph; a decoded tree is walked, counted and searched. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes seed trees built by the
// fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/behaviour/behaviour_graph.hpp"
#include "lib/tarvo2-formats/src/state_graph/state_graph.hpp"

#include "lib/tarvo2-formats/testing/element_tree_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::behaviour;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR");
  if (dir == nullptr) return 0;
  testing::TreeNode root{"state", {{"name", "idle", 0x3F800000, 1}, {"speed", "2.5", 0x40200000, 0}}, {}};
  root.children = {testing::TreeNode{"param", {{"file", "state/plugin/sit.xml", 0, 0}}, {}},
                   testing::element_chain(5)};
  const auto seeds = {testing::element_tree_bytes(root),
                      testing::element_tree_bytes(testing::element_chain(30))};
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(std::string(dir) + "/tree" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto tree = state_graph::decode_state_graph_prefix(bytes)) {
    const auto& root = tree->first;
    std::size_t walked = 0;
    auto walk = state_graph::state_graph_preorder(root);
    while (const auto* element = state_graph::state_graph_preorder_next(walk)) {
      ++walked;
      for (const auto& a : element->attributes) {
        if (state_graph::find_state_graph_attribute(*element, a.key) == nullptr) std::abort();
      }
    }
    if (walked != state_graph::count_state_graph_elements(root)) std::abort();
    if (state_graph::state_graph_depth(root) > state_graph::kMaxStateGraphNesting) std::abort();
    (void)state_graph::count_state_graph_attributes(root);
  } else {
    (void)tree.error().debug_form();
  }
  if (const auto tree = behaviour::decode_behaviour_graph(bytes)) {
    for (const auto& a : tree->attributes) {
      if (behaviour::find_behaviour_graph_attribute(*tree, a.key) == nullptr) std::abort();
    }
  } else {
    (void)tree.error().message();
  }
  return 0;
}
