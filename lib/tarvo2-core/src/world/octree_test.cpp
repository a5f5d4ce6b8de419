#include "lib/tarvo2-core/src/world/octree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace tarvo2::core::world {
namespace {

OctreeBounds cube(float lo, float hi) {
  return {{lo, lo, lo, 0}, {hi, hi, hi, 0}};
}
OctreeBounds box(float x0, float x1, float y0, float y1, float z0, float z1) {
  return {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

// Walks every list of the tree and checks the structure against the links:
// each live entry in exactly one list naming its node and octant, bucket
// counts equal to their eligible entries, each node in use held by exactly
// one parent slot, and the free list made of free nodes.
void expect_consistent(const LocalOctree& t) {
  const auto& nodes = t.nodes();
  const auto& links = t.links();
  std::vector<int> seen(links.size(), 0);
  std::vector<int> held(nodes.size(), 0);
  for (uint16_t n = 0; n < nodes.size(); ++n) {
    const OctreeNode& node = nodes[n];
    if (node.free) continue;
    for (uint16_t e = node.own_head; e != kOctreeNone; e = links[e].next) {
      ++seen[e];
      EXPECT_EQ(links[e].node, n);
      EXPECT_EQ(links[e].octant, kOctreeOwnList);
    }
    for (unsigned o = 0; o < 8; ++o) {
      if (((node.bucket_mask >> o) & 1u) == 0) {
        ASSERT_NE(node.slots[o], kOctreeNone);
        ++held[node.slots[o]];
        EXPECT_EQ(nodes[node.slots[o]].parent, n);
        EXPECT_EQ(nodes[node.slots[o]].octant, o);
        continue;
      }
      unsigned eligible = 0;
      for (uint16_t e = node.slots[o]; e != kOctreeNone; e = links[e].next) {
        ++seen[e];
        EXPECT_EQ(links[e].node, n);
        EXPECT_EQ(links[e].octant, o);
        eligible += links[e].corner_eligible;
      }
      EXPECT_EQ(node.counts[o], std::min(eligible, 255u));
    }
  }
  for (size_t e = 0; e < links.size(); ++e) EXPECT_EQ(seen[e], e < t.retired_count() ? 0 : 1) << e;
  for (size_t n = 1; n < nodes.size(); ++n) EXPECT_EQ(held[n], nodes[n].free ? 0 : 1) << n;
  size_t free_nodes = 0;
  for (uint16_t f = t.free_head(); f != kOctreeNone; f = nodes[f].slots[0]) {
    ASSERT_EQ(nodes[f].free, 1);
    ASSERT_LE(++free_nodes, nodes.size());
  }
  EXPECT_EQ(free_nodes,
            static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(),
                                              [](const OctreeNode& n) { return n.free; })));
}

TEST(OctreeChildBounds, SixtyPercentPerAxis) {
  const OctreeBounds c = octree_child_bounds(cube(0, 10), 0x5);
  EXPECT_EQ(c.min[0], 4.0f);
  EXPECT_EQ(c.max[0], 10.0f);
  EXPECT_EQ(c.min[1], 0.0f);
  EXPECT_EQ(c.max[1], 6.0f);
  EXPECT_EQ(c.min[2], 4.0f);
  EXPECT_EQ(c.max[2], 10.0f);

  const OctreeBounds flat = cube(3, 3);
  for (unsigned o = 0; o < 8; ++o) {
    const OctreeBounds z = octree_child_bounds(flat, o);
    EXPECT_EQ(z.min, flat.min);
    EXPECT_EQ(z.max, flat.max);
  }
  EXPECT_FALSE(fits_loose_child(flat, cube(3, 3)));
}

TEST(OctreeChildBounds, FitsStrictlyInsideALooseChild) {
  struct Case {
    float lo, hi;
    bool fits;
  };
  for (const Case& c : {Case{1, 5.9f, true}, Case{1, 6, false}, Case{4.1f, 9, true},
                        Case{3, 7, false}, Case{NAN, 2, true}, Case{NAN, NAN, false}}) {
    EXPECT_EQ(fits_loose_child(cube(0, 10), cube(c.lo, c.hi)), c.fits) << c.lo << " " << c.hi;
  }
}

TEST(LocalOctree, CreationShapesTheRootCubeAndFreeList) {
  LocalOctree t(10, box(0, 10, 0, 2, 0, 4));
  EXPECT_EQ(t.node_count(), 6u);
  EXPECT_EQ(t.free_head(), 1);
  EXPECT_EQ(t.nodes()[5].slots[0], kOctreeNone);
  EXPECT_EQ(t.root_bounds().min, (std::array<float, 4>{0, -4, -3, 0}));
  EXPECT_EQ(t.root_bounds().max, (std::array<float, 4>{10, 6, 7, 0}));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(*t.insert(cube(1, 2)), i);
  auto full = t.insert(cube(1, 2));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(std::get<OctreeFull>(full.error()).capacity, 10u);
  EXPECT_EQ(t.links().size(), 10u);
}

TEST(LocalOctree, PlacesBoxesByTheOverlapBand) {
  struct Case {
    const char* name;
    OctreeBounds b;
    uint8_t octant;
    uint8_t eligible;
  };
  const Case cases[] = {
      {"spans the band on x", box(3.5f, 6.5f, 1, 2, 1, 2), kOctreeOwnList, 0},
      {"fits both halves", cube(4.5f, 5.5f), 0, 1},
      {"lower corner", cube(1, 2), 0, 1},
      {"lower corner, too big to descend", cube(1, 4), 0, 0},
      {"upper corner", cube(8, 9), 7, 1},
      {"outside the root", cube(9, 11), kOctreeOwnList, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalOctree t(16, cube(0, 10));
    ASSERT_EQ(*t.insert(c.b), 0);
    EXPECT_EQ(t.links()[0].node, 0);
    EXPECT_EQ(t.links()[0].octant, c.octant);
    EXPECT_EQ(t.links()[0].corner_eligible, c.eligible);
  }
}

TEST(LocalOctree, FourthEligibleEntrySplitsTheBucket) {
  LocalOctree t(16, cube(0, 10));
  ASSERT_TRUE(t.insert(cube(1, 4)).ok());  // not eligible: stays with the node
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.insert(cube(1, 2)).ok());
  EXPECT_EQ(t.nodes()[0].bucket_mask, 0xFF);
  EXPECT_EQ(t.nodes()[0].counts[0], 3);
  ASSERT_TRUE(t.insert(cube(0.5f, 1.5f)).ok());
  EXPECT_EQ(t.nodes()[0].bucket_mask, 0xFE);
  EXPECT_EQ(t.nodes()[0].slots[0], 1);
  EXPECT_EQ(t.free_head(), 2);
  EXPECT_EQ(t.links()[0].node, 1);
  EXPECT_EQ(t.links()[0].octant, kOctreeOwnList);
  for (int e = 1; e < 5; ++e) EXPECT_EQ(t.links()[e].node, 1) << e;
  expect_consistent(t);

  // No free node: the bucket keeps growing.
  LocalOctree small(1, cube(0, 10));
  EXPECT_EQ(small.free_head(), kOctreeNone);
  LocalOctree tight(3, cube(0, 10));  // one free node, taken by the first split
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tight.insert(cube(1, 2)).ok());
  EXPECT_EQ(tight.nodes()[0].bucket_mask, 0xFF);
}

TEST(LocalOctree, RetiringEverythingReturnsEveryNode) {
  LocalOctree t(64, cube(0, 100));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 95);
  for (int i = 0; i < 64; ++i) {
    const float x = pos(rng), y = pos(rng), z = pos(rng);
    ASSERT_TRUE(t.insert(box(x, x + 1, y, y + 1, z, z + 1)).ok());
  }
  ASSERT_NE(t.free_head(), 1) << "the fixture should have split some buckets";
  expect_consistent(t);

  int freed = 0;
  for (int i = 0; i < 64; ++i) {
    auto r = t.retire_oldest();
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->entry, i);
    freed += (*r)->node_freed;
    if (i == 0) {
      auto refused = t.insert(cube(1, 2));
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(std::get<OctreeRetirementStarted>(refused.error()).retired_count, 1u);
    }
  }
  EXPECT_GT(freed, 0);
  expect_consistent(t);
  const auto& root = t.nodes()[0];
  EXPECT_EQ(root.bucket_mask, 0xFF);
  EXPECT_EQ(root.own_head, kOctreeNone);
  for (unsigned o = 0; o < 8; ++o) EXPECT_EQ(root.slots[o], kOctreeNone);
  for (size_t n = 1; n < t.nodes().size(); ++n) EXPECT_EQ(t.nodes()[n].free, 1) << n;
  auto done = t.retire_oldest();
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done->has_value());
}

TEST(LocalOctree, ParentLinkOfTheRootIsNotAParentLink) {
  LocalOctree t(8, cube(0, 10));
  auto r = t.check_octree_parent_link(0, 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "ParentDoesNotHoldNode { entry: 3, value: 0 }");
}

// Random inserts, then retirements, with queries in between, against a plain
// list of the live boxes.
TEST(LocalOctree, QueriesMatchABruteForceList) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-10, 110);  // some boxes outside
    std::uniform_real_distribution<float> size(0, 8);
    const uint16_t capacity = 1500;
    LocalOctree t(capacity, box(0, 100, 0, 30, 0, 100));
    std::vector<OctreeBounds> boxes;
    auto random_box = [&] {
      const float x = pos(rng), y = pos(rng) * 0.3f, z = pos(rng);
      return box(x, x + size(rng), y, y + size(rng), z, z + size(rng) * 3);
    };
    auto check_queries = [&](size_t first_live) {
      for (int q = 0; q < 20; ++q) {
        const OctreeBounds probe = random_box();
        std::vector<uint16_t> got;
        t.query_overlaps(probe, got);
        std::sort(got.begin(), got.end());
        std::vector<uint16_t> want;
        for (size_t i = first_live; i < boxes.size(); ++i) {
          bool hit = true;
          for (unsigned a = 0; a < 3; ++a) {
            hit = hit && boxes[i].min[a] <= probe.max[a] && probe.min[a] <= boxes[i].max[a];
          }
          if (hit) want.push_back(static_cast<uint16_t>(i));
        }
        ASSERT_EQ(got, want);
      }
    };
    for (int i = 0; i < capacity; ++i) {
      boxes.push_back(random_box());
      ASSERT_EQ(*t.insert(boxes.back()), i);
      if (i % 100 == 0) check_queries(0);
    }
    expect_consistent(t);
    for (size_t i = 0; i < capacity; ++i) {
      auto r = t.retire_oldest();
      ASSERT_TRUE(r.ok()) << r.error().message();
      if (i % 100 == 0) {
        check_queries(i + 1);
        expect_consistent(t);
      }
    }
    check_queries(capacity);
  }
}

}  // namespace
}  // namespace tarvo2::core::world
