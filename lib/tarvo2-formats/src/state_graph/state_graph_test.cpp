#include "lib/tarvo2-formats/src/state_graph/state_graph.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/element_tree_writer.hpp"

namespace tarvo2::formats::state_graph {
namespace {

using Kind = StateGraphDecodeError::Kind;
using testing::TreeNode;
using Bytes = std::vector<std::uint8_t>;

StateGraphDecodeError error(Kind kind, std::uint64_t a = 0, std::uint64_t b = 0,
                            std::uint64_t c = 0) {
  StateGraphDecodeError e;
  e.kind = kind;
  switch (kind) {
    case Kind::kUnexpectedEnd: e.offset = a; e.needed = b; e.remaining = c; break;
    case Kind::kUnterminatedString: e.offset = a; break;
    case Kind::kTooManyAttributes: e.count = a; e.maximum = b; break;
    case Kind::kImpossibleChildCount: e.count = a; e.remaining = b; break;
    case Kind::kStackCapacity: e.nesting = a; e.maximum = b; break;
    case Kind::kTrailingBytes: e.count = a; break;
    case Kind::kAllocation: break;
  }
  return e;
}

TEST(StateGraph, DecodesTreeWithHashedKeys) {
  TreeNode root{"state", {{"name", "idle", 0x3F800000, 1}, {"name", "second", 0, 0}}, {}};
  root.children = {TreeNode{"param", {{"speed", "2.5", 0x40200000, 0}}, {}},
                   TreeNode{"state", {}, {TreeNode{"leaf", {}, {}}}}};
  const auto tree = decode_state_graph(testing::element_tree_bytes(root));
  ASSERT_TRUE(tree.ok()) << tree.error().debug_form();
  EXPECT_EQ(tree->tag, "state");
  ASSERT_EQ(tree->attributes.size(), 2u);
  EXPECT_EQ(tree->attributes[0].key_hash, attrib::hash_name32("name"));
  EXPECT_EQ(tree->attributes[0].float_bits, 0x3F800000u);
  EXPECT_EQ(find_state_graph_attribute(*tree, "name")->text, "idle");  // the first of two
  EXPECT_EQ(find_state_graph_attribute(*tree, "Name"), nullptr);
  EXPECT_EQ(count_state_graph_elements(*tree), 4u);
  EXPECT_EQ(count_state_graph_attributes(*tree), 3u);
  EXPECT_EQ(state_graph_depth(*tree), 3u);
  EXPECT_EQ(state_graph_max_child_depth({}), 0u);
  StateGraphWalk walk = state_graph_preorder(*tree);
  std::vector<std::string> order;
  while (const StateGraphElement* e = state_graph_preorder_next(walk)) order.push_back(e->tag);
  EXPECT_EQ(order, (std::vector<std::string>{"state", "param", "state", "leaf"}));
}

TEST(StateGraph, SmallestInputsAndTrailingBytes) {
  Bytes ten = {'a', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto one = decode_state_graph(ten);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->tag, "a");
  ten.push_back(7);
  EXPECT_EQ(decode_state_graph(ten).error(), error(Kind::kTrailingBytes, 1));
  const auto prefix = decode_state_graph_prefix(ten);
  ASSERT_TRUE(prefix.ok());
  EXPECT_EQ(prefix->second, 10u);
  EXPECT_EQ(decode_state_graph(Bytes(9, 0))->tag, "");
  EXPECT_EQ(decode_state_graph(Bytes{}).error(), error(Kind::kUnterminatedString, 0));
  // Tags that are not UTF-8 are kept as bytes.
  EXPECT_EQ(decode_state_graph(Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0})->tag, "\xFF");
}

TEST(StateGraph, LimitsAndShortInputs) {
  TreeNode sixteen{"s", {}, {}};
  sixteen.attributes.assign(16, {"k", "v", 0, 0});
  EXPECT_TRUE(decode_state_graph(testing::element_tree_bytes(sixteen)).ok());
  sixteen.attributes.push_back({"k", "v", 0, 0});
  EXPECT_EQ(decode_state_graph(testing::element_tree_bytes(sixteen)).error(),
            error(Kind::kTooManyAttributes, 17, 16));

  Bytes children = {0, 0, 0, 0, 0, 0, 0, 0, 2};
  children.resize(9 + 17);
  EXPECT_EQ(decode_state_graph(children).error(), error(Kind::kImpossibleChildCount, 2, 17));
  children.resize(9 + 18);
  EXPECT_TRUE(decode_state_graph(children).ok());  // two nine-byte children

  EXPECT_TRUE(decode_state_graph(testing::element_tree_bytes(testing::element_chain(24))).ok());
  EXPECT_EQ(decode_state_graph(testing::element_tree_bytes(testing::element_chain(25))).error(),
            error(Kind::kStackCapacity, 25, 24));

  // An attribute whose float bits end the input: the boolean is missing.
  Bytes cut = testing::element_tree_bytes(TreeNode{"t", {{"k", "v", 1, 1}}, {}});
  cut.resize(cut.size() - 5);
  EXPECT_EQ(decode_state_graph(cut).error(), error(Kind::kUnexpectedEnd, cut.size(), 1, 0));
  EXPECT_EQ(decode_state_graph(Bytes{'t', 0, 0, 0}).error(), error(Kind::kUnexpectedEnd, 2, 4, 2));
}

}  // namespace
}  // namespace tarvo2::formats::state_graph
