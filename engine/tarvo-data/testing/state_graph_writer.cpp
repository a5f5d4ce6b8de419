#include "engine/tarvo-data/testing/state_graph_writer.hpp"

#include "engine/tarvo-data/testing/quelt_writer.hpp"

namespace tarvo::data::testing {

namespace {

void put_string(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void write_node(std::vector<std::uint8_t>& out, const GraphNodeSpec& node) {
  put_string(out, node.name);
  put_u32(out, static_cast<std::uint32_t>(node.attributes.size()));
  for (const GraphAttributeSpec& a : node.attributes) {
    put_string(out, a.key);
    put_string(out, a.value);
    put_u32(out, a.number);
    out.push_back(a.flag);
  }
  put_u32(out, static_cast<std::uint32_t>(node.children.size()));
  for (const GraphNodeSpec& child : node.children) write_node(out, child);
}

}  // namespace

std::vector<std::uint8_t> write_state_graph(const GraphNodeSpec& root) {
  std::vector<std::uint8_t> out;
  write_node(out, root);
  return out;
}

}  // namespace tarvo::data::testing
