#include "lib/tarvo2-formats/src/behaviour/behaviour_graph.hpp"

#include <new>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::behaviour {

namespace {

using Kind = BehaviourGraphDecodeError::Kind;
using state_graph::ElementCursor;
using state_graph::try_reserve;

base::ErrValue<BehaviourGraphDecodeError> fail(Kind kind) {
  BehaviourGraphDecodeError e;
  e.kind = kind;
  return base::Err(e);
}

base::ErrValue<BehaviourGraphDecodeError> short_read(const ElementCursor& c, std::uint64_t needed) {
  BehaviourGraphDecodeError e;
  e.kind = Kind::kShortRead;
  e.needed = needed;
  e.offset = c.position;
  e.remaining = c.remaining();
  return base::Err(e);
}

BehaviourResult<std::string> read_text(ElementCursor& c) {
  const std::size_t start = c.position;
  const auto text = c.read_string();
  BehaviourGraphDecodeError e;
  e.offset = start;
  if (!text) {
    e.kind = Kind::kMissingTerminator;
    return base::Err(e);
  }
  if (!base::is_valid_utf8(*text)) {
    e.kind = Kind::kNotUtf8;
    return base::Err(e);
  }
  return std::string(*text);
}

BehaviourResult<std::uint32_t> read_count(ElementCursor& c) {
  const auto value = c.read_u32();
  if (!value) return short_read(c, 4);
  return *value;
}

}  // namespace

std::string BehaviourGraphDecodeError::message() const {
  switch (kind) {
    case Kind::kShortRead:
      return fmt::format("compiled BehaviourGraph needs {} bytes at {}, only {} remain", needed,
                         offset, remaining);
    case Kind::kMissingTerminator:
      return fmt::format("compiled BehaviourGraph string at {} has no NUL terminator", offset);
    case Kind::kNotUtf8:
      return fmt::format("compiled BehaviourGraph string at {} is not UTF-8", offset);
    case Kind::kTooManyAttributes:
      return fmt::format("compiled BehaviourGraph has {} attributes; maximum is {}", count,
                         maximum);
    case Kind::kImpossibleChildCount:
      return fmt::format("compiled BehaviourGraph declares {} children in {} remaining bytes",
                         count, remaining);
    case Kind::kTooDeep:
      return fmt::format("compiled BehaviourGraph depth {} exceeds safe maximum {}", depth,
                         maximum);
    case Kind::kAllocation:
      return "compiled BehaviourGraph allocation failed";
    case Kind::kTrailingBytes:
      return fmt::format("compiled BehaviourGraph has {} trailing bytes", count);
  }
  return "compiled BehaviourGraph error";
}

BehaviourResult<BehaviourGraphElement> parse_behaviour_graph_element(ElementCursor& cursor,
                                                                     std::size_t depth) {
  if (depth > kMaxBehaviourGraphDepth) {
    BehaviourGraphDecodeError e;
    e.kind = Kind::kTooDeep;
    e.depth = depth;
    e.maximum = kMaxBehaviourGraphDepth;
    return base::Err(e);
  }
  BehaviourGraphElement element;
  element.tag = TARVO2_TRY(read_text(cursor));
  const std::uint32_t attribute_count = TARVO2_TRY(read_count(cursor));
  if (attribute_count > kMaxBehaviourGraphAttributes) {
    BehaviourGraphDecodeError e;
    e.kind = Kind::kTooManyAttributes;
    e.count = attribute_count;
    e.maximum = kMaxBehaviourGraphAttributes;
    return base::Err(e);
  }
  if (!try_reserve(element.attributes, attribute_count)) return fail(Kind::kAllocation);
  for (std::uint32_t i = 0; i < attribute_count; ++i) {
    BehaviourGraphAttribute attribute;
    attribute.key = TARVO2_TRY(read_text(cursor));
    attribute.text = TARVO2_TRY(read_text(cursor));
    attribute.float_bits = TARVO2_TRY(read_count(cursor));
    const auto boolean = cursor.read_u8();
    if (!boolean) return short_read(cursor, 1);
    attribute.boolean_raw = *boolean;
    element.attributes.push_back(std::move(attribute));
  }
  const std::uint32_t child_count = TARVO2_TRY(read_count(cursor));
  if (child_count > cursor.remaining() / state_graph::kSmallestElement) {
    BehaviourGraphDecodeError e;
    e.kind = Kind::kImpossibleChildCount;
    e.count = child_count;
    e.remaining = cursor.remaining();
    return base::Err(e);
  }
  if (!try_reserve(element.children, child_count)) return fail(Kind::kAllocation);
  for (std::uint32_t i = 0; i < child_count; ++i) {
    element.children.push_back(TARVO2_TRY(parse_behaviour_graph_element(cursor, depth + 1)));
  }
  return element;
}

BehaviourResult<BehaviourGraphElement> decode_behaviour_graph(std::span<const std::uint8_t> bytes) {
  ElementCursor cursor{bytes, 0};
  BehaviourGraphElement root = TARVO2_TRY(parse_behaviour_graph_element(cursor, 0));
  if (cursor.position != bytes.size()) {
    BehaviourGraphDecodeError e;
    e.kind = Kind::kTrailingBytes;
    e.count = bytes.size() - cursor.position;
    return base::Err(e);
  }
  return root;
}

const BehaviourGraphAttribute* find_behaviour_graph_attribute(const BehaviourGraphElement& element,
                                                              std::string_view name) {
  for (const BehaviourGraphAttribute& a : element.attributes) {
    if (a.key == name) return &a;
  }
  return nullptr;
}

}  // namespace tarvo2::formats::behaviour
