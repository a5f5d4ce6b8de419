#include "engine/tarvo-data/src/state_graph/state_graph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "engine/tarvo-data/src/linked_assets.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo::data {

using tarvo2::base::Err;

namespace {

constexpr std::size_t kMinAttributeBytes = 7;  // two empty strings, a word, a byte
constexpr std::size_t kMinElementBytes = 9;    // an empty name and two counts

struct GraphError {
  std::size_t offset = 0;
  std::string_view message;
};

template <typename T>
using GraphResult = tarvo2::base::Result<T, GraphError>;

struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  std::size_t remaining() const { return bytes.size() - pos; }
};

GraphResult<std::uint32_t> read_graph_u32(Cursor& c) {
  if (c.remaining() < 4) return Err(GraphError{c.pos, "truncated record"});
  const std::uint32_t v = (std::uint32_t{c.bytes[c.pos]} << 24) |
                          (std::uint32_t{c.bytes[c.pos + 1]} << 16) |
                          (std::uint32_t{c.bytes[c.pos + 2]} << 8) | c.bytes[c.pos + 3];
  c.pos += 4;
  return v;
}

GraphResult<std::string> read_graph_string(Cursor& c) {
  const auto start = c.bytes.begin() + static_cast<std::ptrdiff_t>(c.pos);
  const auto zero = std::find(start, c.bytes.end(), std::uint8_t{0});
  if (zero == c.bytes.end()) return Err(GraphError{c.pos, "unterminated string"});
  const std::string_view text(reinterpret_cast<const char*>(&*start),
                              static_cast<std::size_t>(zero - start));
  const std::size_t at = c.pos;
  c.pos += text.size() + 1;
  if (!tarvo2::base::is_valid_utf8(text)) return Err(GraphError{at, "non-UTF-8 string"});
  return std::string(text);
}

GraphResult<StateGraphElement> read_graph_element(Cursor& c) {
  StateGraphElement e;
  e.offset = c.pos;
  e.name = TARVO2_TRY(read_graph_string(c));
  const std::uint32_t attribute_count = TARVO2_TRY(read_graph_u32(c));
  if (attribute_count > c.remaining() / kMinAttributeBytes) {
    return Err(GraphError{c.pos, "attribute count exceeds remaining data"});
  }
  e.attributes.reserve(attribute_count);
  for (std::uint32_t i = 0; i < attribute_count; ++i) {
    StateGraphAttribute a;
    a.key = TARVO2_TRY(read_graph_string(c));
    a.value = TARVO2_TRY(read_graph_string(c));
    a.number = TARVO2_TRY(read_graph_u32(c));
    if (c.remaining() < 1) return Err(GraphError{c.pos, "truncated record"});
    a.flag = c.bytes[c.pos++];
    e.attributes.push_back(std::move(a));
  }
  e.child_count = TARVO2_TRY(read_graph_u32(c));
  if (e.child_count > c.remaining() / kMinElementBytes) {
    return Err(GraphError{c.pos, "child count exceeds remaining data"});
  }
  e.children.reserve(e.child_count);
  return e;
}

GraphResult<StateGraphDocument> build_tree(std::span<const std::uint8_t> bytes) {
  Cursor c{bytes, 0};
  StateGraphDocument doc;
  doc.elements.push_back(TARVO2_TRY(read_graph_element(c)));
  struct Open {
    std::size_t index;
    std::uint32_t left;
  };
  std::vector<Open> stack{{0, doc.elements[0].child_count}};
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.left == 0) {
      stack.pop_back();
      continue;
    }
    --top.left;
    const std::size_t parent = top.index;
    StateGraphElement child = TARVO2_TRY(read_graph_element(c));
    const std::size_t index = doc.elements.size();
    const std::uint32_t child_count = child.child_count;
    doc.elements.push_back(std::move(child));
    doc.elements[parent].children.push_back(index);
    stack.push_back({index, child_count});
  }
  if (c.pos != bytes.size()) return Err(GraphError{c.pos, "trailing bytes after the root element"});
  return doc;
}

}  // namespace

tarvo2::base::Result<StateGraphDocument, std::string> parse_engine_state_graph(
    std::span<const std::uint8_t> bytes) {
  auto doc = build_tree(bytes);
  if (!doc) {
    return Err(fmt::format("stategraph byte 0x{:x}: {}", doc.error().offset, doc.error().message));
  }
  return std::move(doc).value();
}

tarvo2::base::Result<StateGraphDocument, std::string> load_state_graph_file(std::string_view path) {
  auto bytes = read_engine_asset_shared(path);
  if (!bytes) return Err(fmt::format("Cannot read graph {}: {}", path, bytes.error().message()));
  auto doc = parse_engine_state_graph(**bytes);
  if (!doc) return Err(fmt::format("Invalid graph {}: {}", path, doc.error()));
  return std::move(doc).value();
}

}  // namespace tarvo::data
