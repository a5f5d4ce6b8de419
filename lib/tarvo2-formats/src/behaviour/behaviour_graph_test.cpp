#include "lib/tarvo2-formats/src/behaviour/behaviour_graph.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/state_graph/state_graph.hpp"
#include "lib/tarvo2-formats/testing/element_tree_writer.hpp"

namespace tarvo2::formats::behaviour {
namespace {

using testing::TreeNode;
using Bytes = std::vector<std::uint8_t>;

std::string failure(const Bytes& bytes) {
  const auto r = decode_behaviour_graph(bytes);
  EXPECT_FALSE(r.ok());
  return r.ok() ? "" : r.error().message();
}

TEST(BehaviourGraph, DecodesPluginDescriptor) {
  const TreeNode root{"plugin", {{"file", "state/plugin/sit.xml", 0, 0}, {"File", "other", 0, 1}}, {TreeNode{"behaviour", {}, {}}}};
  const auto tree = decode_behaviour_graph(testing::element_tree_bytes(root));
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  EXPECT_EQ(find_behaviour_graph_attribute(*tree, "file")->text, "state/plugin/sit.xml");
  EXPECT_EQ(find_behaviour_graph_attribute(*tree, "FILE"), nullptr);
  ASSERT_EQ(tree->children.size(), 1u);
  EXPECT_EQ(tree->children[0].tag, "behaviour");
}

TEST(BehaviourGraph, FailureTexts) {
  const Bytes not_utf8 = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(failure(not_utf8), "compiled BehaviourGraph string at 0 is not UTF-8");
  EXPECT_TRUE(state_graph::decode_state_graph(not_utf8).ok());

  EXPECT_TRUE(decode_behaviour_graph(testing::element_tree_bytes(testing::element_chain(1025))).ok());
  EXPECT_EQ(failure(testing::element_tree_bytes(testing::element_chain(1026))),
            "compiled BehaviourGraph depth 1025 exceeds safe maximum 1024");

  TreeNode many{"m", {}, {}};
  many.attributes.assign(17, {"k", "v", 0, 0});
  EXPECT_EQ(failure(testing::element_tree_bytes(many)),
            "compiled BehaviourGraph has 17 attributes; maximum is 16");
  many.attributes.resize(16);
  EXPECT_TRUE(decode_behaviour_graph(testing::element_tree_bytes(many)).ok());

  Bytes trailing = testing::element_tree_bytes(TreeNode{"t", {}, {}});
  trailing.push_back(0);
  EXPECT_EQ(failure(trailing), "compiled BehaviourGraph has 1 trailing bytes");
  EXPECT_EQ(failure(Bytes{'t'}), "compiled BehaviourGraph string at 0 has no NUL terminator");
  EXPECT_EQ(failure(Bytes{'t', 0, 0}), "compiled BehaviourGraph needs 4 bytes at 2, only 1 remain");
  EXPECT_EQ(failure(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}),
            "compiled BehaviourGraph declares 1 children in 0 remaining bytes");
}

}  // namespace
}  // namespace tarvo2::formats::behaviour
