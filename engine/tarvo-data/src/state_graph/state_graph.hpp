#pragma once

// Compiled state-graph files of the sequel engine (".stategraph"): one root
// element serialised depth-first in preorder and nothing after it. An element
// is its name, its attributes (key, value text, a 32-bit word holding the
// bits of a float, a flag byte) and its children. Strings are UTF-8 ended by
// a zero byte; integers are big-endian 32-bit words.
//
// The reader gives the elements as a flat preorder list (element 0 is the
// root). Counts are checked against the bytes left, lists grow only with what
// is read, and the tree is built without recursion, so neither a corrupt
// count nor a deep tree can exhaust memory or the stack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::state_graph {

struct StateGraphAttribute {
  std::string key;
  std::string value;
  std::uint32_t number = 0;  // the bits of an f32
  std::uint8_t flag = 0;     // not 0 is true
  bool operator==(const StateGraphAttribute&) const = default;
};

struct StateGraphElement {
  std::string name;
  std::vector<StateGraphAttribute> attributes;
  std::vector<std::size_t> children;  // element indices, in file order
  std::size_t offset = 0;             // where the element starts in the file
  std::uint32_t child_count = 0;      // as declared
};

struct StateGraphDocument {
  std::vector<StateGraphElement> elements;  // preorder; 0 is the root
};

// Failures read "stategraph byte 0x{offset}: {message}".
tarvo2::base::Result<StateGraphDocument, std::string> parse_engine_state_graph(
    std::span<const std::uint8_t> bytes);

// Reads the file through the engine asset read and parses it: "Cannot read
// graph {path}: {reason}" or "Invalid graph {path}: {message}".
tarvo2::base::Result<StateGraphDocument, std::string> load_state_graph_file(std::string_view path);

}  // namespace tarvo::data::state_graph
