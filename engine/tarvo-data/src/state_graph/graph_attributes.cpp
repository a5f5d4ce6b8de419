#include "engine/tarvo-data/src/state_graph/graph_attributes.hpp"

#include <bit>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::state_graph {

std::uint32_t graph_name_hash(std::string_view text) {
  return tarvo2::formats::attrib::hash_name32(text);
}

GraphAttributeMap build_graph_attribute_map(std::span<const StateGraphAttribute> attributes) {
  GraphAttributeMap map;
  for (const StateGraphAttribute& a : attributes) map.try_emplace(graph_name_hash(a.key), &a);
  return map;
}

const StateGraphAttribute* find_graph_attribute(const GraphAttributeMap& map,
                                                std::string_view name) {
  const auto it = map.find(graph_name_hash(name));
  return it == map.end() ? nullptr : it->second;
}

std::uint32_t graph_attribute_number(const GraphAttributeMap& map, std::string_view name,
                                     std::uint32_t fallback) {
  const StateGraphAttribute* a = find_graph_attribute(map, name);
  return a == nullptr ? fallback : a->number;
}

float graph_attribute_float(const GraphAttributeMap& map, std::string_view name, float fallback) {
  const StateGraphAttribute* a = find_graph_attribute(map, name);
  return a == nullptr ? fallback : std::bit_cast<float>(a->number);
}

std::uint32_t graph_attribute_bool(const GraphAttributeMap& map, std::string_view name,
                                   std::uint32_t fallback) {
  const StateGraphAttribute* a = find_graph_attribute(map, name);
  return a == nullptr ? fallback : std::uint32_t{a->flag};
}

std::optional<std::string_view> graph_attribute_value(const GraphAttributeMap& map,
                                                      std::string_view name) {
  const StateGraphAttribute* a = find_graph_attribute(map, name);
  if (a == nullptr) return std::nullopt;
  return std::string_view(a->value);
}

}  // namespace tarvo::data::state_graph
