#pragma once

// Builds compiled element trees (state graphs, behaviour graphs) from a
// readable description: tags, attributes and children.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo2::formats::testing {

struct TreeAttribute {
  std::string key;
  std::string text;
  std::uint32_t float_bits = 0;
  std::uint8_t boolean_raw = 0;
};

struct TreeNode {
  std::string tag;
  std::vector<TreeAttribute> attributes;
  std::vector<TreeNode> children;
};

std::vector<std::uint8_t> element_tree_bytes(const TreeNode& root);

// `levels` elements, each the only child of the one before.
TreeNode element_chain(std::size_t levels);

}  // namespace tarvo2::formats::testing
