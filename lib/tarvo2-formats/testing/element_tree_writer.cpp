#include "lib/tarvo2-formats/testing/element_tree_writer.hpp"

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void write(std::vector<std::uint8_t>& out, const TreeNode& node) {
  append_text(out, node.tag);
  append_be(out, node.attributes.size(), 4);
  for (const TreeAttribute& a : node.attributes) {
    append_text(out, a.key);
    append_text(out, a.text);
    append_be(out, a.float_bits, 4);
    out.push_back(a.boolean_raw);
  }
  append_be(out, node.children.size(), 4);
  for (const TreeNode& child : node.children) write(out, child);
}

}  // namespace

std::vector<std::uint8_t> element_tree_bytes(const TreeNode& root) {
  std::vector<std::uint8_t> out;
  write(out, root);
  return out;
}

TreeNode element_chain(std::size_t levels) {
  TreeNode root{"e0", {}, {}};
  TreeNode* tail = &root;
  for (std::size_t i = 1; i < levels; ++i) {
    tail->children.push_back(TreeNode{"e" + std::to_string(i), {}, {}});
    tail = &tail->children.back();
  }
  return root;
}

}  // namespace tarvo2::formats::testing
