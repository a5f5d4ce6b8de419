#pragma once

// The local loose octree: a compact index over at most 65,535 axis-aligned
// boxes of one world-stream collection. Everything is addressed by 16-bit
// indexes (0xFFFF is none), so a node is 17 sixteen-bit words and the whole
// index is a few flat arrays fixed at creation.
//
// Children are loose: each spans 60 % of its parent per axis, so the two
// halves overlap by the middle 20 %. A box that spans that band stays in the
// node's own list. Octants start out as buckets (entry lists) and become
// child nodes once four entries in them could descend further.
//
// Entries are inserted in order and retired in the same order; retiring
// checks every structural invariant on the way.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::world {

inline constexpr uint16_t kOctreeNone = 0xFFFF;
inline constexpr uint8_t kOctreeOwnList = 255;

// Minimum x, y, z, w then maximum x, y, z, w; the w lanes are carried along
// and never tested.
struct OctreeBounds {
  std::array<float, 4> min;
  std::array<float, 4> max;
};

struct OctreeNode {
  uint16_t free;                  // 1 free, 0 in use
  std::array<uint16_t, 8> slots;  // child node or bucket head; free: next free node
  std::array<uint8_t, 8> counts;  // corner-eligible entries per bucket, saturating
  uint16_t parent;
  uint16_t octant;       // of this node in its parent
  uint16_t own_head;     // entries kept at this node
  uint16_t bucket_mask;  // bit set: the octant is a bucket
};

struct OctreeEntryLink {
  uint16_t reserved;
  uint16_t next;
  uint16_t node;
  uint8_t octant;           // 0..7 bucket, 255 own list
  uint8_t corner_eligible;  // would descend if its bucket became a node
};

// The bounds of `parent`'s child in `octant` (bit 0 x, bit 1 y, bit 2 z
// select the upper half).
OctreeBounds octree_child_bounds(const OctreeBounds& parent, unsigned octant);

// Whether `object` lies strictly inside one loosened child of `node` on each
// of the three axes. Assumes the object already lies within the node.
bool fits_loose_child(const OctreeBounds& node, const OctreeBounds& object);

struct OctreeFull {
  uint32_t capacity;
};
struct OctreeRetirementStarted {
  uint64_t retired_count;
};
using OctreeInsertError = std::variant<OctreeFull, OctreeRetirementStarted>;

// A structural fault found while retiring an entry: the entry and the value
// that broke the invariant.
enum class OctreeRetireErrorKind : uint8_t {
  kEntryIndexTooLarge,
  kLinkNodeNone,
  kLinkNodeOutOfRange,
  kLinkNodeFree,
  kLinkOctantInvalid,
  kBucketMaskClear,
  kListIndexOutOfRange,
  kListRevisitsEntry,
  kListHoldsRetiredEntry,
  kListLinkMismatch,
  kEntryMissingFromList,
  kEligibleCountZero,
  kParentNone,
  kParentOutOfRange,
  kParentFree,
  kNodeOctantInvalid,
  kParentDoesNotHoldNode,
  kFreeHeadOutOfRange,
  kFreeHeadNotFree,
};

struct OctreeRetireError {
  OctreeRetireErrorKind kind;
  uint64_t entry;
  uint64_t value;
  std::string message() const;
};

struct OctreeRetired {
  uint16_t entry;
  bool node_freed;
  uint16_t freed_node;  // kOctreeNone when none
};

class LocalOctree {
 public:
  LocalOctree(uint16_t capacity, const OctreeBounds& collection_bounds);

  base::Result<uint16_t, OctreeInsertError> insert(const OctreeBounds& box);
  // None once every entry is retired.
  base::Result<std::optional<OctreeRetired>, OctreeRetireError> retire_oldest();

  // Every live entry whose box overlaps `box` (closed intervals on x, y, z),
  // appended to `out` in tree order. Callers search the tree this way.
  void query_overlaps(const OctreeBounds& box, std::vector<uint16_t>& out) const;

  // Internal steps, public so the tests can drive them.
  void add_entry_to_node_list(uint16_t entry, uint16_t node);
  void split_octree_bucket(uint16_t parent, unsigned octant, const OctreeBounds& child_bounds);
  bool octree_node_is_empty(uint16_t node, unsigned emptied_octant) const;
  base::Result<std::monostate, OctreeRetireError> check_octree_parent_link(uint16_t node,
                                                                           uint64_t entry) const;

  const std::vector<OctreeNode>& nodes() const { return nodes_; }
  const std::vector<OctreeEntryLink>& links() const { return links_; }
  const std::vector<OctreeBounds>& entry_bounds() const { return entry_bounds_; }
  const OctreeBounds& root_bounds() const { return root_bounds_; }
  uint64_t retired_count() const { return retired_count_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t node_count() const { return node_count_; }
  uint16_t free_head() const { return free_head_; }

 private:
  void prepend_to_bucket(uint16_t entry, uint16_t node, unsigned octant, bool eligible);
  void query_node(uint16_t node, const OctreeBounds& bounds, const OctreeBounds& box,
                  std::vector<uint16_t>& out) const;
  void query_list(uint16_t head, const OctreeBounds& box, std::vector<uint16_t>& out) const;

  std::vector<OctreeNode> nodes_;
  std::vector<OctreeEntryLink> links_;
  std::vector<OctreeBounds> entry_bounds_;
  std::vector<uint32_t> visit_marks_;  // per entry: the retirement that last walked it
  OctreeBounds root_bounds_;
  uint64_t retired_count_ = 0;
  uint32_t capacity_;
  uint32_t node_count_;
  uint16_t free_head_;
};

// The names the callers use.
inline LocalOctree new_local_octree(uint16_t capacity, const OctreeBounds& bounds) {
  return LocalOctree(capacity, bounds);
}
inline base::Result<uint16_t, OctreeInsertError> insert_octree_entry(LocalOctree& octree,
                                                                     const OctreeBounds& box) {
  return octree.insert(box);
}
inline base::Result<std::optional<OctreeRetired>, OctreeRetireError> retire_oldest_octree_entry(
    LocalOctree& octree) {
  return octree.retire_oldest();
}

}  // namespace tarvo2::core::world
