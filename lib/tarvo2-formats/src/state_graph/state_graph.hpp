#pragma once

// Compiled state graphs: a binary element tree (tag, attributes with their
// text, pre-converted float and boolean, children) with no header. Attribute
// names are found by their 32-bit name hash, computed while decoding.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/state_graph/element_cursor.hpp"

namespace tarvo2::formats::state_graph {

struct StateGraphAttribute {
  std::string key;  // bytes as stored, not checked for UTF-8
  std::string text;
  std::uint32_t key_hash = 0;
  std::uint32_t float_bits = 0;
  std::uint8_t boolean_raw = 0;
  bool operator==(const StateGraphAttribute&) const = default;
};

struct StateGraphElement {
  std::string tag;
  std::vector<StateGraphAttribute> attributes;
  std::vector<StateGraphElement> children;
  bool operator==(const StateGraphElement&) const = default;
};

struct StateGraphDecodeError {
  enum class Kind {
    kUnexpectedEnd,         // offset, needed, remaining
    kUnterminatedString,    // offset
    kTooManyAttributes,     // count, maximum
    kImpossibleChildCount,  // count, remaining
    kStackCapacity,         // nesting, maximum
    kAllocation,
    kTrailingBytes,  // count
  };
  Kind kind = Kind::kUnexpectedEnd;
  std::uint64_t offset = 0;
  std::uint64_t needed = 0;
  std::uint64_t remaining = 0;
  std::uint64_t count = 0;
  std::uint64_t maximum = 0;
  std::uint64_t nesting = 0;

  // "UnexpectedEnd { offset: 9, needed: 1, remaining: 0 }".
  std::string debug_form() const;
  bool operator==(const StateGraphDecodeError&) const = default;
};

void PrintTo(const StateGraphDecodeError& error, std::ostream* os);

inline constexpr std::uint32_t kMaxStateGraphAttributes = 16;
inline constexpr std::size_t kMaxStateGraphNesting = 24;

template <typename T>
using StateGraphResult = base::Result<T, StateGraphDecodeError>;

// The whole input must be one element.
StateGraphResult<StateGraphElement> decode_state_graph(std::span<const std::uint8_t> bytes);
// One element at the start of the input; also the bytes it took.
StateGraphResult<std::pair<StateGraphElement, std::size_t>> decode_state_graph_prefix(
    std::span<const std::uint8_t> bytes);
StateGraphResult<StateGraphElement> parse_state_graph(ElementCursor& cursor, std::size_t depth);

// The first attribute whose key hash equals the name's hash.
const StateGraphAttribute* find_state_graph_attribute(const StateGraphElement& element,
                                                      std::string_view name);

std::size_t count_state_graph_elements(const StateGraphElement& root);
std::size_t count_state_graph_attributes(const StateGraphElement& root);
std::size_t state_graph_depth(const StateGraphElement& element);
// The largest depth over a run of siblings; 0 for none.
std::size_t state_graph_max_child_depth(std::span<const StateGraphElement> siblings);

// A depth-first walk: each element before its children, children first to
// last, kept on an explicit stack.
struct StateGraphWalk {
  std::vector<const StateGraphElement*> stack;
};
StateGraphWalk state_graph_preorder(const StateGraphElement& root);
const StateGraphElement* state_graph_preorder_next(StateGraphWalk& walk);

}  // namespace tarvo2::formats::state_graph
