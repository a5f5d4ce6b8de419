#include "lib/tarvo2-formats/src/state_graph/state_graph.hpp"

#include <algorithm>
#include <new>
#include <ostream>

#include <fmt/format.h>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo2::formats::state_graph {

namespace {

using Kind = StateGraphDecodeError::Kind;

base::ErrValue<StateGraphDecodeError> fail(StateGraphDecodeError e) {
  return base::Err(e);
}

base::ErrValue<StateGraphDecodeError> unexpected_end(const ElementCursor& c, std::uint64_t needed) {
  StateGraphDecodeError e;
  e.kind = Kind::kUnexpectedEnd;
  e.offset = c.position;
  e.needed = needed;
  e.remaining = c.remaining();
  return fail(e);
}

StateGraphResult<std::string> read_string(ElementCursor& c) {
  const std::size_t start = c.position;
  const auto text = c.read_string();
  if (!text) {
    StateGraphDecodeError e;
    e.kind = Kind::kUnterminatedString;
    e.offset = start;
    return fail(e);
  }
  return std::string(*text);
}

StateGraphResult<std::uint32_t> read_count(ElementCursor& c) {
  const auto value = c.read_u32();
  if (!value) return unexpected_end(c, 4);
  return *value;
}

}  // namespace

std::string StateGraphDecodeError::debug_form() const {
  switch (kind) {
    case Kind::kUnexpectedEnd:
      return fmt::format("UnexpectedEnd {{ offset: {}, needed: {}, remaining: {} }}", offset,
                         needed, remaining);
    case Kind::kUnterminatedString:
      return fmt::format("UnterminatedString {{ offset: {} }}", offset);
    case Kind::kTooManyAttributes:
      return fmt::format("TooManyAttributes {{ count: {}, maximum: {} }}", count, maximum);
    case Kind::kImpossibleChildCount:
      return fmt::format("ImpossibleChildCount {{ count: {}, remaining: {} }}", count, remaining);
    case Kind::kStackCapacity:
      return fmt::format("StackCapacity {{ nesting: {}, maximum: {} }}", nesting, maximum);
    case Kind::kAllocation:
      return "Allocation";
    case Kind::kTrailingBytes:
      return fmt::format("TrailingBytes {{ count: {} }}", count);
  }
  return "Unknown";
}

void PrintTo(const StateGraphDecodeError& error, std::ostream* os) {
  *os << error.debug_form();
}

StateGraphResult<StateGraphElement> parse_state_graph(ElementCursor& cursor, std::size_t depth) {
  if (depth >= kMaxStateGraphNesting) {
    StateGraphDecodeError e;
    e.kind = Kind::kStackCapacity;
    e.nesting = depth + 1;
    e.maximum = kMaxStateGraphNesting;
    return fail(e);
  }
  StateGraphElement element;
  element.tag = TARVO2_TRY(read_string(cursor));
  const std::uint32_t attribute_count = TARVO2_TRY(read_count(cursor));
  if (attribute_count > kMaxStateGraphAttributes) {
    StateGraphDecodeError e;
    e.kind = Kind::kTooManyAttributes;
    e.count = attribute_count;
    e.maximum = kMaxStateGraphAttributes;
    return fail(e);
  }
  if (!try_reserve(element.attributes, attribute_count)) return fail({Kind::kAllocation});
  for (std::uint32_t i = 0; i < attribute_count; ++i) {
    StateGraphAttribute attribute;
    attribute.key = TARVO2_TRY(read_string(cursor));
    attribute.key_hash = attrib::hash_name32(attribute.key);
    attribute.text = TARVO2_TRY(read_string(cursor));
    attribute.float_bits = TARVO2_TRY(read_count(cursor));
    const auto boolean = cursor.read_u8();
    if (!boolean) return unexpected_end(cursor, 1);
    attribute.boolean_raw = *boolean;
    element.attributes.push_back(std::move(attribute));
  }
  const std::uint32_t child_count = TARVO2_TRY(read_count(cursor));
  if (cursor.remaining() / kSmallestElement < child_count) {
    StateGraphDecodeError e;
    e.kind = Kind::kImpossibleChildCount;
    e.count = child_count;
    e.remaining = cursor.remaining();
    return fail(e);
  }
  if (!try_reserve(element.children, child_count)) return fail({Kind::kAllocation});
  for (std::uint32_t i = 0; i < child_count; ++i) {
    element.children.push_back(TARVO2_TRY(parse_state_graph(cursor, depth + 1)));
  }
  return element;
}

StateGraphResult<std::pair<StateGraphElement, std::size_t>> decode_state_graph_prefix(
    std::span<const std::uint8_t> bytes) {
  ElementCursor cursor{bytes, 0};
  StateGraphElement root = TARVO2_TRY(parse_state_graph(cursor, 0));
  return std::make_pair(std::move(root), cursor.position);
}

StateGraphResult<StateGraphElement> decode_state_graph(std::span<const std::uint8_t> bytes) {
  auto [root, used] = TARVO2_TRY(decode_state_graph_prefix(bytes));
  if (used != bytes.size()) {
    StateGraphDecodeError e;
    e.kind = Kind::kTrailingBytes;
    e.count = bytes.size() - used;
    return fail(e);
  }
  return std::move(root);
}

const StateGraphAttribute* find_state_graph_attribute(const StateGraphElement& element,
                                                      std::string_view name) {
  const std::uint32_t hash = attrib::hash_name32(name);
  for (const StateGraphAttribute& a : element.attributes) {
    if (a.key_hash == hash) return &a;
  }
  return nullptr;
}

std::size_t count_state_graph_elements(const StateGraphElement& root) {
  std::size_t count = 1;
  for (const auto& child : root.children) count += count_state_graph_elements(child);
  return count;
}

std::size_t count_state_graph_attributes(const StateGraphElement& root) {
  std::size_t count = root.attributes.size();
  for (const auto& child : root.children) count += count_state_graph_attributes(child);
  return count;
}

std::size_t state_graph_max_child_depth(std::span<const StateGraphElement> siblings) {
  std::size_t deepest = 0;
  for (const auto& s : siblings) deepest = std::max(deepest, state_graph_depth(s));
  return deepest;
}

std::size_t state_graph_depth(const StateGraphElement& element) {
  return 1 + state_graph_max_child_depth(element.children);
}

StateGraphWalk state_graph_preorder(const StateGraphElement& root) {
  return StateGraphWalk{{&root}};
}

const StateGraphElement* state_graph_preorder_next(StateGraphWalk& walk) {
  if (walk.stack.empty()) return nullptr;
  const StateGraphElement* element = walk.stack.back();
  walk.stack.pop_back();
  for (auto it = element->children.rbegin(); it != element->children.rend(); ++it) {
    walk.stack.push_back(&*it);
  }
  return element;
}

}  // namespace tarvo2::formats::state_graph
