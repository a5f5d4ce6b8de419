#pragma once

// Compiled behaviour graphs of the pedestrian plugins: the same element-tree
// bytes as compiled state graphs, read with deeper nesting, UTF-8 text and
// failures that read as whole sentences.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/state_graph/element_cursor.hpp"

namespace tarvo2::formats::behaviour {

struct BehaviourGraphAttribute {
  std::string key;
  std::string text;
  std::uint32_t float_bits = 0;
  std::uint8_t boolean_raw = 0;
};

struct BehaviourGraphElement {
  std::string tag;
  std::vector<BehaviourGraphAttribute> attributes;
  std::vector<BehaviourGraphElement> children;
};

struct BehaviourGraphDecodeError {
  enum class Kind {
    kShortRead,             // needed, offset, remaining
    kMissingTerminator,     // offset
    kNotUtf8,               // offset
    kTooManyAttributes,     // count, maximum
    kImpossibleChildCount,  // count, remaining
    kTooDeep,               // depth, maximum
    kAllocation,
    kTrailingBytes,  // count
  };
  Kind kind = Kind::kShortRead;
  std::uint64_t offset = 0;
  std::uint64_t needed = 0;
  std::uint64_t remaining = 0;
  std::uint64_t count = 0;
  std::uint64_t maximum = 0;
  std::uint64_t depth = 0;

  // "compiled BehaviourGraph has 1 trailing bytes" and the like.
  std::string message() const;
  bool operator==(const BehaviourGraphDecodeError&) const = default;
};

inline constexpr std::size_t kMaxBehaviourGraphDepth = 1024;
inline constexpr std::uint32_t kMaxBehaviourGraphAttributes = 16;

template <typename T>
using BehaviourResult = base::Result<T, BehaviourGraphDecodeError>;

BehaviourResult<BehaviourGraphElement> decode_behaviour_graph(std::span<const std::uint8_t> bytes);
BehaviourResult<BehaviourGraphElement> parse_behaviour_graph_element(state_graph::ElementCursor& cursor,
                                                                     std::size_t depth);

// The first attribute whose key has exactly these bytes.
const BehaviourGraphAttribute* find_behaviour_graph_attribute(const BehaviourGraphElement& element,
                                                              std::string_view name);

}  // namespace tarvo2::formats::behaviour
