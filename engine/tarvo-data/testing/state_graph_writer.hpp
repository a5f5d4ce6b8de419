#pragma once

// Builds compiled state-graph files for tests from a readable tree.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::data::testing {

struct GraphAttributeSpec {
  std::string key;
  std::string value;
  std::uint32_t number = 0;
  std::uint8_t flag = 0;
};

struct GraphNodeSpec {
  std::string name;
  std::vector<GraphAttributeSpec> attributes;
  std::vector<GraphNodeSpec> children;
};

// Preorder, as the engine stores it.
std::vector<std::uint8_t> write_state_graph(const GraphNodeSpec& root);

}  // namespace tarvo::data::testing
