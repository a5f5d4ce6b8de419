#include "engine/tarvo-data/src/state_graph/state_graph.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>

#include "engine/tarvo-data/src/state_graph/graph_attributes.hpp"
#include "engine/tarvo-data/testing/big_endian_writer.hpp"
#include "engine/tarvo-data/testing/state_graph_writer.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

namespace tarvo::data::state_graph {
namespace {

using testing::GraphNodeSpec;
using testing::write_state_graph;
using Bytes = std::vector<std::uint8_t>;

TEST(StateGraphFile, ReadsElementsInPreorder) {
  const GraphNodeSpec root{
      "state",
      {{"name", "Root", 0x3F800000, 1}},
      {{"state", {}, {{"behaviour", {}, {}}}}, {"transition", {{"target", "Air", 0, 0}}, {}}}};
  const auto doc = parse_engine_state_graph(write_state_graph(root));
  ASSERT_TRUE(doc) << doc.error();
  const auto& e = doc->elements;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].children, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(e[1].children, (std::vector<std::size_t>{2}));
  EXPECT_EQ(e[2].name, "behaviour");
  EXPECT_EQ(e[3].name, "transition");
  EXPECT_EQ(e[0].attributes[0], (StateGraphAttribute{"name", "Root", 0x3F800000, 1}));
  EXPECT_EQ(e[1].offset, 6u + 4 + 5 + 5 + 4 + 1 + 4);

  const auto smallest = parse_engine_state_graph(Bytes(9, 0));
  ASSERT_TRUE(smallest) << smallest.error();
  EXPECT_EQ(smallest->elements.size(), 1u);
}

TEST(StateGraphFile, Failures) {
  auto element_with_attribute_count = [](std::uint32_t count, std::size_t following) {
    Bytes out{0};
    testing::put_u32(out, count);
    out.resize(out.size() + following, 0);
    return out;
  };
  Bytes child_short{0, 0, 0, 0, 0};
  testing::put_u32(child_short, 1);
  child_short.resize(child_short.size() + 8, 0);
  Bytes trailing(9, 0);
  trailing.push_back(0);
  const Bytes bad_value = write_state_graph({"s", {{"k", "\xff", 0, 0}}, {}});
  struct Case {
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {element_with_attribute_count(2, 13),
       "stategraph byte 0x5: attribute count exceeds remaining data"},
      {child_short, "stategraph byte 0x9: child count exceeds remaining data"},
      {trailing, "stategraph byte 0x9: trailing bytes after the root element"},
      {Bytes{'a', 'b'}, "stategraph byte 0x0: unterminated string"},
      {bad_value, "stategraph byte 0x8: non-UTF-8 string"},
      {Bytes{0, 0, 0}, "stategraph byte 0x1: truncated record"},
      {Bytes{}, "stategraph byte 0x0: unterminated string"},
  };
  for (const Case& c : cases) {
    const auto doc = parse_engine_state_graph(c.bytes);
    ASSERT_FALSE(doc) << c.message;
    EXPECT_EQ(doc.error(), c.message);
  }
  // Fourteen bytes hold two of the smallest attributes (the child count then
  // does not fit, which is a later failure).
  EXPECT_EQ(parse_engine_state_graph(element_with_attribute_count(2, 14)).error(),
            "stategraph byte 0x13: truncated record");
}

TEST(StateGraphFile, DeepTreesNeedNoRecursion) {
  // 100000 nested elements, each an empty name with one child.
  Bytes bytes;
  const std::size_t depth = 100000;
  for (std::size_t i = 0; i < depth; ++i) {
    bytes.push_back(0);
    testing::put_u32(bytes, 0);
    testing::put_u32(bytes, i + 1 < depth ? 1 : 0);
  }
  const auto doc = parse_engine_state_graph(bytes);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->elements.size(), depth);
}

// A chain in which every element claims as many children as the bytes after
// it could hold, then the file ends: reserving each claim costs the square
// of the file.
TEST(StateGraphFile, ChildCountsReserveNothingUpFront) {
  const std::size_t depth = 100000;
  Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) {
    bytes.push_back(0);
    testing::put_u32(bytes, 0);
    testing::put_u32(bytes, static_cast<std::uint32_t>(depth - i - 1));
  }
  const auto start = tarvo2::platform::clock::thread_cpu_time();
  const auto doc = parse_engine_state_graph(bytes);
  EXPECT_LT(tarvo2::platform::clock::thread_cpu_time() - start, std::chrono::seconds(3));
  EXPECT_FALSE(doc);
}

TEST(StateGraphFile, LoadNamesThePath) {
  EXPECT_THAT(load_state_graph_file("/nonexistent/graph.stategraph").error(),
              ::testing::StartsWith("Cannot read graph /nonexistent/graph.stategraph: "));
}

TEST(GraphAttributes, LookupsByHashedName) {
  const std::vector<StateGraphAttribute> list{
      {"name", "first", 0x3F800000, 255},
      {"name", "second", 0, 0},
      {"", "empty", 7, 0},
  };
  const GraphAttributeMap map = build_graph_attribute_map(list);
  EXPECT_EQ(graph_attribute_value(map, "name"), "first");
  EXPECT_EQ(graph_attribute_bool(map, "name", 0), 255u);
  EXPECT_EQ(graph_attribute_float(map, "name", 0.0f), 1.0f);
  EXPECT_EQ(graph_attribute_value(map, ""), "empty");
  EXPECT_EQ(graph_attribute_number(map, "missing", 9), 9u);
  EXPECT_EQ(graph_attribute_bool(map, "missing", 1), 1u);
  EXPECT_EQ(graph_attribute_value(map, "missing"), std::nullopt);
  EXPECT_EQ(find_graph_attribute(map, "missing"), nullptr);
  EXPECT_EQ(graph_name_hash(""), 0u);
}

}  // namespace
}  // namespace tarvo::data::state_graph
