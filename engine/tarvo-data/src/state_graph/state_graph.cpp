#include "engine/tarvo-data/src/state_graph/state_graph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "engine/tarvo-data/src/linked_assets.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo::data::state_graph {

using tarvo2::base::Err;

namespace {

constexpr std::size_t kMinAttributeBytes = 7;  // two empty strings, a word, a byte
constexpr std::size_t kMinElementBytes = 9;    // an empty name and two counts
constexpr std::size_t kReserveLimit = 64;

struct GraphError {
  std::size_t offset = 0;
  std::string_view message;
};

template <typename T>
using GraphResult = tarvo2::base::Result<T, GraphError>;

using tarvo2::base::ByteReader;

GraphResult<std::uint32_t> read_graph_u32(ByteReader& c) {
  auto v = c.read_u32_be();
  if (!v) return Err(GraphError{c.position(), "truncated record"});
  return *v;
}

GraphResult<std::string> read_graph_string(ByteReader& c) {
  const std::size_t at = c.position();
  auto text = c.read_c_string();
  if (!text) return Err(GraphError{at, "unterminated string"});
  if (!tarvo2::base::is_valid_utf8(*text)) return Err(GraphError{at, "non-UTF-8 string"});
  return std::string(*text);
}

GraphResult<StateGraphElement> read_graph_element(ByteReader& c) {
  StateGraphElement e;
  e.offset = c.position();
  e.name = TARVO2_TRY(read_graph_string(c));
  const std::uint32_t attribute_count = TARVO2_TRY(read_graph_u32(c));
  if (attribute_count > c.remaining() / kMinAttributeBytes) {
    return Err(GraphError{c.position(), "attribute count exceeds remaining data"});
  }
  // A count is only a claim until its records are read: reserve a little and
  // grow as they arrive.
  e.attributes.reserve(std::min<std::size_t>(attribute_count, kReserveLimit));
  for (std::uint32_t i = 0; i < attribute_count; ++i) {
    StateGraphAttribute a;
    a.key = TARVO2_TRY(read_graph_string(c));
    a.value = TARVO2_TRY(read_graph_string(c));
    a.number = TARVO2_TRY(read_graph_u32(c));
    auto flag = c.read_u8();
    if (!flag) return Err(GraphError{c.position(), "truncated record"});
    a.flag = *flag;
    e.attributes.push_back(std::move(a));
  }
  e.child_count = TARVO2_TRY(read_graph_u32(c));
  if (e.child_count > c.remaining() / kMinElementBytes) {
    return Err(GraphError{c.position(), "child count exceeds remaining data"});
  }
  // Children are appended as they are read; in a chain every element could
  // otherwise claim room for nearly all the bytes after it.
  return e;
}

GraphResult<StateGraphDocument> build_tree(std::span<const std::uint8_t> bytes) {
  ByteReader c(bytes);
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
  if (!c.at_end()) return Err(GraphError{c.position(), "trailing bytes after the root element"});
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

}  // namespace tarvo::data::state_graph
