#include "lib/tarvo2-core/src/world/octree.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::world {
namespace {

constexpr float kLoosening = -0.4f;
constexpr uint8_t kCountSaturation = 255;
constexpr uint16_t kNewNodeMask = 0x00FF;

OctreeNode fresh_node(uint16_t parent, uint16_t octant) {
  OctreeNode n{};
  n.free = 0;
  n.slots.fill(kOctreeNone);
  n.counts.fill(0);
  n.parent = parent;
  n.octant = octant;
  n.own_head = kOctreeNone;
  n.bucket_mask = kNewNodeMask;
  return n;
}

// The octant a box descends into below `bounds`, or none when it spans the
// overlap band on some axis and stays at the node.
std::optional<unsigned> descent_octant(const OctreeBounds& bounds, const OctreeBounds& box) {
  unsigned octant = 0;
  for (unsigned axis = 0; axis < 3; ++axis) {
    const float k = bounds.max[axis] - bounds.min[axis];
    const float upper_min = bounds.min[axis] - kLoosening * k;
    const float lower_max = bounds.max[axis] + kLoosening * k;
    const float t = box.min[axis] - upper_min;
    const float v = lower_max - box.max[axis];
    if (t <= 0.0f && v <= 0.0f) return std::nullopt;
    if (t > v) octant |= 1u << axis;
  }
  return octant;
}

bool inside(const OctreeBounds& outer, const OctreeBounds& box) {
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (!(outer.min[axis] <= box.min[axis] && box.max[axis] <= outer.max[axis])) return false;
  }
  return true;
}

bool overlaps(const OctreeBounds& a, const OctreeBounds& b) {
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (!(a.min[axis] <= b.max[axis] && b.min[axis] <= a.max[axis])) return false;
  }
  return true;
}

uint8_t saturating_increment(uint8_t c) {
  return c == kCountSaturation ? c : uint8_t(c + 1);
}

const char* kind_name(OctreeRetireErrorKind kind) {
  switch (kind) {
    case OctreeRetireErrorKind::kEntryIndexTooLarge:
      return "EntryIndexTooLarge";
    case OctreeRetireErrorKind::kLinkNodeNone:
      return "LinkNodeNone";
    case OctreeRetireErrorKind::kLinkNodeOutOfRange:
      return "LinkNodeOutOfRange";
    case OctreeRetireErrorKind::kLinkNodeFree:
      return "LinkNodeFree";
    case OctreeRetireErrorKind::kLinkOctantInvalid:
      return "LinkOctantInvalid";
    case OctreeRetireErrorKind::kBucketMaskClear:
      return "BucketMaskClear";
    case OctreeRetireErrorKind::kListIndexOutOfRange:
      return "ListIndexOutOfRange";
    case OctreeRetireErrorKind::kListRevisitsEntry:
      return "ListRevisitsEntry";
    case OctreeRetireErrorKind::kListHoldsRetiredEntry:
      return "ListHoldsRetiredEntry";
    case OctreeRetireErrorKind::kListLinkMismatch:
      return "ListLinkMismatch";
    case OctreeRetireErrorKind::kEntryMissingFromList:
      return "EntryMissingFromList";
    case OctreeRetireErrorKind::kEligibleCountZero:
      return "EligibleCountZero";
    case OctreeRetireErrorKind::kParentNone:
      return "ParentNone";
    case OctreeRetireErrorKind::kParentOutOfRange:
      return "ParentOutOfRange";
    case OctreeRetireErrorKind::kParentFree:
      return "ParentFree";
    case OctreeRetireErrorKind::kNodeOctantInvalid:
      return "NodeOctantInvalid";
    case OctreeRetireErrorKind::kParentDoesNotHoldNode:
      return "ParentDoesNotHoldNode";
    case OctreeRetireErrorKind::kFreeHeadOutOfRange:
      return "FreeHeadOutOfRange";
    case OctreeRetireErrorKind::kFreeHeadNotFree:
      return "FreeHeadNotFree";
  }
  return "Unknown";
}

base::ErrValue<OctreeRetireError> retire_error(OctreeRetireErrorKind kind, uint64_t entry,
                                               uint64_t value) {
  return base::Err(OctreeRetireError{kind, entry, value});
}

}  // namespace

std::string OctreeRetireError::message() const {
  return fmt::format("{} {{ entry: {}, value: {} }}", kind_name(kind), entry, value);
}

OctreeBounds octree_child_bounds(const OctreeBounds& parent, unsigned octant) {
  OctreeBounds child = parent;
  for (unsigned axis = 0; axis < 3; ++axis) {
    const float e = parent.max[axis] - parent.min[axis];
    if ((octant >> axis) & 1u) {
      child.min[axis] = parent.min[axis] - kLoosening * e;
    } else {
      child.max[axis] = parent.max[axis] + kLoosening * e;
    }
  }
  return child;
}

bool fits_loose_child(const OctreeBounds& node, const OctreeBounds& object) {
  for (unsigned axis = 0; axis < 3; ++axis) {
    const float e = node.max[axis] - node.min[axis];
    const bool lower = object.max[axis] < node.max[axis] + kLoosening * e;
    const bool upper = object.min[axis] > node.min[axis] - kLoosening * e;
    if (!lower && !upper) return false;
  }
  return true;
}

LocalOctree::LocalOctree(uint16_t capacity, const OctreeBounds& collection_bounds)
    : capacity_(capacity), node_count_(capacity / 2u + 1u) {
  nodes_.resize(node_count_);
  const uint16_t last = static_cast<uint16_t>(node_count_ - 1);
  // With no free node the root's parent is none; it is never read.
  nodes_[0] = fresh_node(last >= 1 ? 0 : kOctreeNone, 0);
  for (uint32_t i = 1; i < node_count_; ++i) {
    OctreeNode& n = nodes_[i];
    n = fresh_node(0, 0);
    n.free = 1;
    n.slots[0] = i == last ? kOctreeNone : static_cast<uint16_t>(i + 1);
  }
  free_head_ = node_count_ > 1 ? 1 : kOctreeNone;

  std::array<float, 4> centre{};
  float half = 0.0f;
  for (unsigned axis = 0; axis < 4; ++axis) {
    centre[axis] = (collection_bounds.min[axis] + collection_bounds.max[axis]) / 2.0f;
  }
  for (unsigned axis = 0; axis < 3; ++axis) {
    const float h = (collection_bounds.max[axis] - collection_bounds.min[axis]) / 2.0f;
    if (h > half) half = h;
  }
  root_bounds_.min = {centre[0] - half, centre[1] - half, centre[2] - half, centre[3]};
  root_bounds_.max = {centre[0] + half, centre[1] + half, centre[2] + half, centre[3]};
  links_.reserve(capacity);
  entry_bounds_.reserve(capacity);
  visit_marks_.assign(capacity, 0);
}

void LocalOctree::add_entry_to_node_list(uint16_t entry, uint16_t node) {
  links_[entry] = OctreeEntryLink{0, nodes_[node].own_head, node, kOctreeOwnList, 0};
  nodes_[node].own_head = entry;
}

void LocalOctree::prepend_to_bucket(uint16_t entry, uint16_t node, unsigned octant, bool eligible) {
  OctreeNode& n = nodes_[node];
  links_[entry] = OctreeEntryLink{0, n.slots[octant], node, static_cast<uint8_t>(octant),
                                  static_cast<uint8_t>(eligible ? 1 : 0)};
  n.slots[octant] = entry;
  if (eligible) n.counts[octant] = saturating_increment(n.counts[octant]);
}

base::Result<uint16_t, OctreeInsertError> LocalOctree::insert(const OctreeBounds& box) {
  if (retired_count_ > 0)
    return base::Err(OctreeInsertError(OctreeRetirementStarted{retired_count_}));
  if (links_.size() >= capacity_ || links_.size() >= 65536) {
    return base::Err(OctreeInsertError(OctreeFull{capacity_}));
  }
  const auto e = static_cast<uint16_t>(links_.size());
  entry_bounds_.push_back(box);
  links_.push_back(OctreeEntryLink{});

  if (!inside(root_bounds_, box)) {
    add_entry_to_node_list(e, 0);
    return e;
  }
  uint16_t n = 0;
  OctreeBounds bounds = root_bounds_;
  for (;;) {
    const std::optional<unsigned> o = descent_octant(bounds, box);
    if (!o) {
      add_entry_to_node_list(e, n);
      return e;
    }
    const OctreeBounds child = octree_child_bounds(bounds, *o);
    OctreeNode& node = nodes_[n];
    if (((node.bucket_mask >> *o) & 1u) == 0) {
      const uint16_t next = node.slots[*o];
      if (next == kOctreeNone || next >= node_count_ || nodes_[next].free != 0) {
        base::panic("loose octree child slot names no node in use");
      }
      n = next;
      bounds = child;
      continue;
    }
    prepend_to_bucket(e, n, *o, fits_loose_child(child, box));
    if (nodes_[n].counts[*o] > 3 && free_head_ != kOctreeNone) {
      split_octree_bucket(n, *o, child);
    }
    return e;
  }
}

void LocalOctree::split_octree_bucket(uint16_t parent, unsigned octant,
                                      const OctreeBounds& child_bounds) {
  const uint16_t f = free_head_;
  if (f == kOctreeNone || f >= node_count_ || nodes_[f].free != 1) return;
  free_head_ = nodes_[f].slots[0];
  nodes_[f] = fresh_node(parent, static_cast<uint16_t>(octant));

  OctreeNode& p = nodes_[parent];
  uint16_t entry = p.slots[octant];
  p.slots[octant] = f;
  p.bucket_mask = static_cast<uint16_t>(p.bucket_mask & ~(1u << octant));
  while (entry != kOctreeNone) {
    const uint16_t next = links_[entry].next;
    const OctreeBounds& box = entry_bounds_[entry];
    if (links_[entry].corner_eligible != 0) {
      const std::optional<unsigned> o = descent_octant(child_bounds, box);
      if (!o || !fits_loose_child(child_bounds, box)) {
        base::panic("corner-eligible octree entry fits no loose child");
      }
      prepend_to_bucket(entry, f, *o, fits_loose_child(octree_child_bounds(child_bounds, *o), box));
    } else {
      add_entry_to_node_list(entry, f);
    }
    entry = next;
  }
}

bool LocalOctree::octree_node_is_empty(uint16_t node, unsigned emptied_octant) const {
  const OctreeNode& n = nodes_[node];
  if ((n.bucket_mask & 0xFFu) != 0xFFu) return false;
  for (unsigned o = 0; o < 8; ++o) {
    if (o != emptied_octant && n.slots[o] != kOctreeNone) return false;
  }
  return true;
}

base::Result<std::monostate, OctreeRetireError> LocalOctree::check_octree_parent_link(
    uint16_t node, uint64_t entry) const {
  using K = OctreeRetireErrorKind;
  const OctreeNode& h = nodes_[node];
  if (h.parent == kOctreeNone) return retire_error(K::kParentNone, entry, h.parent);
  if (h.parent >= node_count_) return retire_error(K::kParentOutOfRange, entry, h.parent);
  const OctreeNode& p = nodes_[h.parent];
  if (p.free != 0) return retire_error(K::kParentFree, entry, h.parent);
  if (h.octant >= 8) return retire_error(K::kNodeOctantInvalid, entry, h.octant);
  if (h.parent == node || ((p.bucket_mask >> h.octant) & 1u) != 0 || p.slots[h.octant] != node) {
    return retire_error(K::kParentDoesNotHoldNode, entry, h.parent);
  }
  if (free_head_ != kOctreeNone) {
    if (free_head_ >= node_count_) return retire_error(K::kFreeHeadOutOfRange, entry, free_head_);
    if (nodes_[free_head_].free != 1) return retire_error(K::kFreeHeadNotFree, entry, free_head_);
  }
  return std::monostate{};
}

base::Result<std::optional<OctreeRetired>, OctreeRetireError> LocalOctree::retire_oldest() {
  using K = OctreeRetireErrorKind;
  const uint64_t n = retired_count_;
  if (n >= links_.size()) return std::optional<OctreeRetired>{};
  if (n >= 65536) return retire_error(K::kEntryIndexTooLarge, n, n);
  const OctreeEntryLink link = links_[n];
  const uint16_t h = link.node;
  const uint8_t q = link.octant;
  if (h == kOctreeNone) return retire_error(K::kLinkNodeNone, n, h);
  if (h >= node_count_) return retire_error(K::kLinkNodeOutOfRange, n, h);
  if (nodes_[h].free != 0) return retire_error(K::kLinkNodeFree, n, h);
  if (q != kOctreeOwnList && q >= 8) return retire_error(K::kLinkOctantInvalid, n, q);
  if (q != kOctreeOwnList && ((nodes_[h].bucket_mask >> q) & 1u) == 0) {
    return retire_error(K::kBucketMaskClear, n, q);
  }

  const uint16_t head = q == kOctreeOwnList ? nodes_[h].own_head : nodes_[h].slots[q];
  // Marks are stamped with this retirement's number, so no clearing is needed.
  const auto stamp = static_cast<uint32_t>(n + 1);
  uint16_t predecessor = kOctreeNone;
  bool found = false;
  for (uint16_t i = head; i != kOctreeNone; i = links_[i].next) {
    if (i >= links_.size()) return retire_error(K::kListIndexOutOfRange, n, i);
    if (visit_marks_[i] == stamp) return retire_error(K::kListRevisitsEntry, n, i);
    visit_marks_[i] = stamp;
    if (i < n) return retire_error(K::kListHoldsRetiredEntry, n, i);
    if (links_[i].node != h || links_[i].octant != q) {
      return retire_error(K::kListLinkMismatch, n, i);
    }
    if (i == n) found = true;
    if (!found) predecessor = i;
  }
  if (!found) return retire_error(K::kEntryMissingFromList, n, head);
  const bool eligible_bucket_entry = q != kOctreeOwnList && link.corner_eligible != 0;
  if (eligible_bucket_entry && nodes_[h].counts[q] == 0) {
    return retire_error(K::kEligibleCountZero, n, q);
  }

  // Whether the node empties, decided (and its parent link checked) before
  // anything changes, so a failure leaves the tree as it was.
  const uint16_t new_head = head == n ? link.next : head;
  const bool own_empty =
      q == kOctreeOwnList ? new_head == kOctreeNone : nodes_[h].own_head == kOctreeNone;
  const unsigned emptied = (q != kOctreeOwnList && new_head == kOctreeNone) ? q : 8u;
  const bool collapse = h != 0 && own_empty && (q == kOctreeOwnList || new_head == kOctreeNone) &&
                        octree_node_is_empty(h, emptied);
  if (collapse) {
    auto checked = check_octree_parent_link(h, n);
    if (!checked) return base::Err(std::move(checked).error());
  }

  if (predecessor == kOctreeNone) {
    (q == kOctreeOwnList ? nodes_[h].own_head : nodes_[h].slots[q]) = link.next;
  } else {
    links_[predecessor].next = link.next;
  }
  if (eligible_bucket_entry && nodes_[h].counts[q] != kCountSaturation) --nodes_[h].counts[q];
  if (collapse) {
    OctreeNode& parent = nodes_[nodes_[h].parent];
    const uint16_t o = nodes_[h].octant;
    parent.slots[o] = kOctreeNone;
    parent.counts[o] = 0;
    parent.bucket_mask = static_cast<uint16_t>(parent.bucket_mask | (1u << o));
    nodes_[h].free = 1;
    nodes_[h].slots[0] = free_head_;
    free_head_ = h;
  }
  retired_count_ = n + 1;
  return std::optional<OctreeRetired>(
      OctreeRetired{static_cast<uint16_t>(n), collapse, collapse ? h : kOctreeNone});
}

void LocalOctree::query_list(uint16_t head, const OctreeBounds& box,
                             std::vector<uint16_t>& out) const {
  for (uint16_t i = head; i != kOctreeNone; i = links_[i].next) {
    if (overlaps(entry_bounds_[i], box)) out.push_back(i);
  }
}

void LocalOctree::query_node(uint16_t node, const OctreeBounds& bounds, const OctreeBounds& box,
                             std::vector<uint16_t>& out) const {
  const OctreeNode& n = nodes_[node];
  query_list(n.own_head, box, out);
  for (unsigned o = 0; o < 8; ++o) {
    if (n.slots[o] == kOctreeNone) continue;
    const OctreeBounds child = octree_child_bounds(bounds, o);
    if (!overlaps(child, box)) continue;
    if ((n.bucket_mask >> o) & 1u) {
      query_list(n.slots[o], box, out);
    } else {
      query_node(n.slots[o], child, box, out);
    }
  }
}

void LocalOctree::query_overlaps(const OctreeBounds& box, std::vector<uint16_t>& out) const {
  // The root itself is never pruned: its own list also holds the boxes that
  // lie outside its bounds.
  query_node(0, root_bounds_, box, out);
}

}  // namespace tarvo2::core::world
