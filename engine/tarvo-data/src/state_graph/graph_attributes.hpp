#pragma once

// Attributes of a state-graph element found by name: the graph hosts look
// attributes up many times per tick, so each element's list is indexed once
// by the 32-bit name hash of the key. Lookups compare hashes only; of two
// attributes with the same key hash the first one is kept.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "engine/tarvo-data/src/state_graph/state_graph.hpp"

namespace tarvo::data::state_graph {

// 0 for the empty text, else the 32-bit lookup2 hash of the bytes.
std::uint32_t graph_name_hash(std::string_view text);

// Holds pointers into the attribute list, which must outlive it.
using GraphAttributeMap = std::map<std::uint32_t, const StateGraphAttribute*>;

GraphAttributeMap build_graph_attribute_map(std::span<const StateGraphAttribute> attributes);

const StateGraphAttribute* find_graph_attribute(const GraphAttributeMap& map,
                                                std::string_view name);
// The attribute's 32 bits (a float's bits), or the default.
std::uint32_t graph_attribute_number(const GraphAttributeMap& map, std::string_view name,
                                     std::uint32_t fallback);
float graph_attribute_float(const GraphAttributeMap& map, std::string_view name, float fallback);
// The flag byte widened (not 0 is true), or the default.
std::uint32_t graph_attribute_bool(const GraphAttributeMap& map, std::string_view name,
                                   std::uint32_t fallback);
std::optional<std::string_view> graph_attribute_value(const GraphAttributeMap& map,
                                                      std::string_view name);

}  // namespace tarvo::data::state_graph
