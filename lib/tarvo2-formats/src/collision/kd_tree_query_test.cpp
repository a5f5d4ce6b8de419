#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;
using E = CollisionObjectError;

struct Mesh {
  t::MeshSpec spec;
  std::vector<std::uint8_t> bytes;
  ClusteredMeshHeader header;
  KdTreeHeader tree;
  DecodedClusteredMesh decoded;
};

Mesh make_mesh(t::MeshSpec spec) {
  Mesh m{std::move(spec), {}, {}, {}, {}};
  m.bytes = t::write_clustered_mesh(m.spec);
  m.header = *read_clustered_mesh_header(m.bytes);
  m.tree = *read_kd_tree_header(m.bytes, m.header.kd_tree_offset);
  m.decoded = *decode_clustered_mesh(m.header, m.bytes);
  return m;
}

// A hit as (t bits, first vertex bits): what both sides must agree on.
using HitKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
HitKey key(float t_value, const Triangle& tri) {
  return {std::bit_cast<std::uint32_t>(t_value), std::bit_cast<std::uint32_t>(tri[0][0]),
          std::bit_cast<std::uint32_t>(tri[0][1]), std::bit_cast<std::uint32_t>(tri[1][2])};
}

// Every triangle tested, no tree.
std::vector<HitKey> brute_force_line(const t::MeshSpec& spec, const Vec3& s, const Vec3& e,
                                     float radius) {
  std::vector<std::pair<float, HitKey>> hits;
  const Vec3 d{e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  for (const auto& tri : t::spec_triangles(spec)) {
    const Triangle v{tri.vertices[0], tri.vertices[1], tri.vertices[2]};
    if (radius == 0.0f) {
      const auto hit = segment_triangle_hit(s, d, v);
      if (hit.hit) hits.emplace_back(hit.t, key(hit.t, v));
    } else if (const auto hit = sweep_sphere_triangle(s, d, radius, v)) {
      hits.emplace_back(hit->time, key(hit->time, v));
    }
  }
  std::sort(hits.begin(), hits.end());
  std::vector<HitKey> out;
  for (const auto& [t_value, k] : hits) out.push_back(k);
  return out;
}

std::vector<HitKey> keys_of(const std::vector<MeshLineHit>& hits) {
  std::vector<HitKey> out;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(hits[i - 1].t, hits[i].t);
    }
    out.push_back(key(hits[i].t, hits[i].triangle.vertices));
  }
  // Equal t keep the tree's order; compare them as sets.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KdTreeQuery, MeshLineHitsMatchBruteForce) {
  auto m = make_mesh(t::terrain_mesh(12, 24.0f));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-2.0f, 26.0f), z(-3.0f, 3.0f);
  std::size_t hit_count = 0;
  MeshQueryScratch scratch;
  for (int i = 0; i < 150; ++i) {
    const Vec3 s{xy(rng), xy(rng), z(rng) + 2.0f};
    Vec3 e{xy(rng), xy(rng), z(rng) - 2.0f};
    if (i % 10 == 0) e = {s[0] + 0.01f, s[1], -5.0f};  // short and steep
    for (const float radius : {0.0f, 0.3f}) {
      const auto hits = radius == 0.0f ? mesh_line_hits(m.header, m.bytes, s, e)
                                       : mesh_fat_line_hits(m.header, m.bytes, s, e, radius);
      ASSERT_TRUE(hits) << hits.error().debug_form();
      const auto expected = brute_force_line(m.spec, s, e, radius);
      EXPECT_EQ(keys_of(*hits), expected) << i << " r " << radius;
      hit_count += hits->size();
      ASSERT_TRUE(decoded_mesh_line_hits(m.decoded, m.bytes, m.tree, s, e, radius, scratch));
      EXPECT_EQ(keys_of(scratch.hits), expected);
    }
  }
  EXPECT_GT(hit_count, 100u);
}

TEST(KdTreeQuery, RampAndRailLineHitsInOrder) {
  auto m = make_mesh(t::ramp_and_rail_mesh());
  // Down through the rail's top and bottom faces: only the top faces us.
  auto rail = mesh_line_hits(m.header, m.bytes, {4, 0.5f, 2}, {4, 0.5f, -1});
  ASSERT_TRUE(rail);
  ASSERT_EQ(rail->size(), 1u);
  EXPECT_EQ(rail->front().triangle.group_id, 2);
  EXPECT_NEAR(rail->front().point[2], 0.55f, 1e-6f);
  EXPECT_EQ(rail->front().normal, (Vec3{0, 0, 1}));
  // Along -x beside the rail: the ramp's wall faces us, the ramp does not;
  // a fat line above the rail grazes it first.
  auto thin = mesh_line_hits(m.header, m.bytes, {10, 0.3f, 0.5f}, {-1, 0.3f, 0.5f});
  ASSERT_TRUE(thin);
  ASSERT_EQ(thin->size(), 1u);
  EXPECT_EQ(thin->front().triangle.group_id, std::nullopt);
  auto fat = mesh_fat_line_hits(m.header, m.bytes, {10, 0.5f, 0.7f}, {-1, 0.5f, 0.7f}, 0.2f);
  ASSERT_TRUE(fat);
  ASSERT_GE(fat->size(), 2u);
  EXPECT_EQ(fat->front().triangle.group_id, 2);
}

TEST(KdTreeQuery, BoxTrianglesCoverEveryOverlap) {
  auto m = make_mesh(t::terrain_mesh(12, 24.0f));
  const auto reference = t::spec_triangles(m.spec);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> at(-2.0f, 26.0f), size(0.0f, 4.0f);
  MeshQueryScratch scratch;
  for (int i = 0; i < 100; ++i) {
    const Vec3 lo{at(rng), at(rng), -1.0f + size(rng) - 2.0f};
    const Vec3 hi{lo[0] + size(rng), lo[1] + size(rng), lo[2] + size(rng)};
    ASSERT_TRUE(decoded_mesh_box_triangles(m.decoded, m.bytes, m.tree, lo, hi, scratch));
    std::set<HitKey> found, expected;
    for (const auto& tri : scratch.triangles) {
      if (triangle_box_overlap(lo, hi, tri.vertices)) found.insert(key(0, tri.vertices));
    }
    for (const auto& tri : reference) {
      const Triangle v{tri.vertices[0], tri.vertices[1], tri.vertices[2]};
      if (triangle_box_overlap(lo, hi, v)) expected.insert(key(0, v));
    }
    EXPECT_EQ(found, expected) << i;
  }
}

TEST(KdTreeQuery, MappedArrayVolumesAlongALineAndInABox) {
  std::vector<t::VolumeSpec> specs;
  for (int i = 0; i < 20; ++i) {
    specs.push_back(t::sphere_volume({static_cast<float>(i * 3), static_cast<float>(i % 4), 0}, 1));
  }
  std::vector<std::size_t> order;
  const auto bytes = t::write_kd_tree_mapped_array(specs, 2, &order);
  const auto header = *read_kd_tree_mapped_array_header(bytes);
  const auto line = kd_tree_mapped_array_line_volumes(header, bytes, {-5, 0, 0}, {100, 0, 0}, 0.0f);
  ASSERT_TRUE(line);
  // Spheres on y = 0 and y = 1 reach the line; the tree may add neighbours.
  std::set<std::size_t> on_line;
  for (auto v : *line) on_line.insert(order[v]);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i % 4 <= 1) {
      EXPECT_TRUE(on_line.count(i)) << i;
    }
  }
  const auto box = kd_tree_mapped_array_box_volumes(header, bytes, {5, -1, -1}, {7, 4, 1});
  ASSERT_TRUE(box);
  std::set<std::size_t> in_box;
  for (auto v : *box) in_box.insert(order[v]);
  EXPECT_TRUE(in_box.count(2));  // the sphere at x = 6
  EXPECT_FALSE(in_box.count(10));
}

// A raw tree object: the tree header at 0 and the branch nodes after it.
struct RawNode {
  std::uint32_t axis;
  std::uint32_t lower_content, lower_index, upper_content, upper_index;
  float lower_extent, upper_extent;
};
std::vector<std::uint8_t> raw_tree(const std::vector<RawNode>& nodes, std::uint32_t entries) {
  t::BeBuffer out(48);
  out.put_u32(0, nodes.empty() ? 0 : 48);
  out.put_u32(4, static_cast<std::uint32_t>(nodes.size()));
  out.put_u32(8, entries);
  for (int k = 0; k < 3; ++k) {
    out.put_f32(16 + 4 * static_cast<std::size_t>(k), -10);
    out.put_f32(32 + 4 * static_cast<std::size_t>(k), 10);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const std::size_t p = 48 + 32 * i;
    out.put_u32(p + 4, n.axis);
    out.put_u32(p + 8, n.lower_content);
    out.put_u32(p + 12, n.lower_index);
    out.put_u32(p + 16, n.upper_content);
    out.put_u32(p + 20, n.upper_index);
    out.put_f32(p + 24, n.lower_extent);
    out.put_f32(p + 28, n.upper_extent);
  }
  return out.bytes();
}

constexpr std::uint32_t kB = kKdBranchContent;

CollisionResult<std::vector<KdLeafRun>> line_runs(const std::vector<std::uint8_t>& bytes,
                                                  const Vec3& s, const Vec3& e) {
  const auto tree = *read_kd_tree_header(bytes, 0);
  auto walk = TARVO2_TRY(start_kd_line_traversal(tree, bytes, s, e, 0.0f));
  return collect_kd_line_leaves(walk);
}

CollisionResult<std::vector<KdLeafRun>> box_runs(const std::vector<std::uint8_t>& bytes,
                                                 const Vec3& lo, const Vec3& hi) {
  return collect_kd_box_leaves(*read_kd_tree_header(bytes, 0), bytes, lo, hi);
}

TEST(KdTreeQuery, LineWalkVisitsNearSideFirst) {
  // Split at x = 0: lower leaf (0, 2), upper leaf (2, 3).
  const auto bytes = raw_tree({{0, 2, 0, 3, 2, 0.5f, -0.5f}}, 5);
  EXPECT_EQ(*line_runs(bytes, {-5, 0, 0}, {5, 0, 0}), (std::vector<KdLeafRun>{{0, 2}, {2, 3}}));
  EXPECT_EQ(*line_runs(bytes, {5, 0, 0}, {-5, 0, 0}), (std::vector<KdLeafRun>{{2, 3}, {0, 2}}));
  EXPECT_EQ(*line_runs(bytes, {3, 0, 0}, {3, 0, 0}), (std::vector<KdLeafRun>{{2, 3}}));
  EXPECT_TRUE(line_runs(bytes, {-5, 20, 0}, {5, 20, 0})->empty());
  EXPECT_TRUE(line_runs(bytes, {-30, 0, 0}, {-10.5f, 0, 0})->empty());

  auto walk =
      *start_kd_line_traversal(*read_kd_tree_header(bytes, 0), bytes, {-5, 0, 0}, {5, 0, 0}, 0);
  clip_kd_line_traversal(walk, 0.3f);
  EXPECT_EQ(*collect_kd_line_leaves(walk), (std::vector<KdLeafRun>{{0, 2}}));
}

TEST(KdTreeQuery, TreeWithoutBranchesIsOneLeaf) {
  const auto bytes = raw_tree({}, 4);
  EXPECT_EQ(*line_runs(bytes, {-1, 0, 0}, {1, 0, 0}), (std::vector<KdLeafRun>{{0, 4}}));
  EXPECT_TRUE(line_runs(bytes, {20, 0, 0}, {30, 0, 0})->empty());
  EXPECT_EQ(*box_runs(bytes, {50, 50, 50}, {60, 60, 60}), (std::vector<KdLeafRun>{{0, 4}}));
  EXPECT_TRUE(box_runs(raw_tree({}, 0), {0, 0, 0}, {1, 1, 1})->empty());
}

TEST(KdTreeQuery, BoxWalkJoinsSiblingLeavesAndHonoursLimits) {
  const auto bytes = raw_tree({{0, 2, 0, 3, 2, 0.5f, -0.5f}}, 5);
  EXPECT_EQ(*box_runs(bytes, {-1, 0, 0}, {1, 0, 0}), (std::vector<KdLeafRun>{{0, 5}}));
  EXPECT_EQ(*box_runs(bytes, {2, 0, 0}, {3, 0, 0}), (std::vector<KdLeafRun>{{2, 3}}));
  EXPECT_EQ(box_runs(bytes, {2, 0, 0}, {1, 0, 0}).error(), E(E::InvalidBoundingBox{}));
  const auto tree = *read_kd_tree_header(bytes, 0);
  const auto two = raw_tree(
      {{0, kB, 1, kB, 2, 0.5f, -0.5f}, {1, 1, 0, 1, 1, 0.5f, -0.5f}, {1, 1, 2, 1, 3, 0.5f, -0.5f}},
      4);
  const auto two_tree = *read_kd_tree_header(two, 0);
  EXPECT_EQ(*collect_kd_box_leaves_limited(two_tree, two, {-1, -1, -1}, {1, 1, 1}, 1),
            (std::vector<KdLeafRun>{{0, 2}}));
  EXPECT_TRUE(collect_kd_box_leaves_limited(tree, bytes, {-1, -1, -1}, {1, 1, 1}, 0)->empty());
  auto cut = two;
  cut.resize(48 + 32 * 2 + 10);
  EXPECT_EQ(collect_kd_box_leaves_limited(two_tree, cut, {-1, -1, -1}, {1, 1, 1}, 5).error(),
            E(E::RangeOutsideObject{112, 144, 122}));
}

TEST(KdTreeQuery, BadNodesFailOnlyWhenReached) {
  // Node 1 (the upper side) has axis 3.
  const auto bytes = raw_tree({{0, 1, 0, kB, 1, -1, 1}, {3, 1, 1, 1, 2, 0, 0}}, 3);
  EXPECT_EQ(*line_runs(bytes, {-5, 0, 0}, {-4, 0, 0}), (std::vector<KdLeafRun>{{0, 1}}));
  EXPECT_EQ(line_runs(bytes, {5, 0, 0}, {4, 0, 0}).error(), E(E::InvalidKdAxis{1, 3}));
  EXPECT_EQ(box_runs(bytes, {2, 0, 0}, {3, 0, 0}).error(), E(E::InvalidKdAxis{1, 3}));
  const auto outside = raw_tree({{0, 1, 0, kB, 7, -1, 1}}, 1);
  EXPECT_EQ(box_runs(outside, {2, 0, 0}, {3, 0, 0}).error(), E(E::KdBranchOutsideTree{7, 1}));
}

TEST(KdTreeQuery, BranchLeadingBackUpEndsTheWalk) {
  // Node 1's lower child is node 0, its own parent; node 0's is itself.
  const auto loop = raw_tree({{0, kB, 1, 1, 0, 5, -5}, {0, kB, 0, 1, 1, 5, -5}}, 2);
  EXPECT_EQ(line_runs(loop, {-5, 0, 0}, {5, 0, 0}).error(), E(E::KdBranchOutsideTree{0, 2}));
  EXPECT_EQ(box_runs(loop, {-1, -1, -1}, {1, 1, 1}).error(), E(E::KdBranchOutsideTree{0, 2}));
  const auto self = raw_tree({{0, kB, 0, 1, 0, 5, -5}}, 1);
  EXPECT_EQ(box_runs(self, {-1, -1, -1}, {1, 1, 1}).error(), E(E::KdBranchOutsideTree{0, 1}));
  // Counted far beyond its bytes, a looping tree still stops after the nodes
  // the bytes can hold when its nodes are read one by one.
  auto huge = self;
  t::store_be(huge, 4, 0xFFFFFFFF, 4);
  const auto tree = *read_kd_tree_header(huge, 0);
  EXPECT_EQ(collect_kd_box_leaves_limited(tree, huge, {-1, -1, -1}, {1, 1, 1}, 2).error(),
            E(E::KdBranchOutsideTree{0, 0xFFFFFFFF}));
}

TEST(KdTreeQuery, LineStackHoldsThirtyTwoEntries) {
  // A chain in which every node keeps a leaf pending on the far side.
  std::vector<RawNode> chain;
  for (std::uint32_t i = 0; i < 40; ++i) chain.push_back({0, kB, i + 1, 1, i, 100, -100});
  chain.back().lower_content = 1;
  const auto bytes = raw_tree(chain, 40);
  EXPECT_EQ(line_runs(bytes, {-5, 0, 0}, {5, 0, 0}).error(),
            E(E::KdLineStackCapacityExceeded{32, 33}));
}

TEST(KdTreeQuery, MappedArrayLeafPastTheVolumes) {
  const auto tree_bytes = raw_tree({{0, 1, 0, 3, 5, 0.5f, -0.5f}}, 8);
  std::vector<std::uint8_t> bytes(80);
  t::store_be(bytes, 40, 7, 4);
  t::store_be(bytes, 64, 80, 4);
  bytes.insert(bytes.end(), tree_bytes.begin(), tree_bytes.end());
  t::store_be(bytes, 80, 128, 4);  // branch nodes follow the moved tree header
  bytes.resize(96 * 7);            // room for the seven volumes the header counts
  const auto header = *read_kd_tree_mapped_array_header(bytes);
  EXPECT_EQ(kd_tree_mapped_array_box_volumes(header, bytes, {1, 0, 0}, {2, 0, 0}).error(),
            E(E::KdEntryOutsideMappedArray{5, 8, 7}));
  bytes.resize(96 * 7 - 1);
  EXPECT_EQ(kd_tree_mapped_array_box_volumes(header, bytes, {1, 0, 0}, {2, 0, 0}).error(),
            E(E::RangeOutsideObject{0, 96 * 7, 96 * 7 - 1}));
}

TEST(KdTreeQuery, OverlappingLeavesCannotMultiplyTheOutput) {
  // Two branches whose leaves both hold the same four volumes.
  const auto tree_bytes =
      raw_tree({{0, kB, 1, kB, 2, 5, -5}, {0, 4, 0, 0, 0, 5, -5}, {0, 4, 0, 0, 0, 5, -5}}, 4);
  std::vector<std::uint8_t> bytes(80);
  t::store_be(bytes, 40, 4, 4);
  t::store_be(bytes, 64, 80, 4);
  bytes.insert(bytes.end(), tree_bytes.begin(), tree_bytes.end());
  t::store_be(bytes, 80, 128, 4);
  bytes.resize(440);
  const auto header = *read_kd_tree_mapped_array_header(bytes);
  EXPECT_EQ(kd_tree_mapped_array_box_volumes(header, bytes, {-1, -1, -1}, {1, 1, 1}).error(),
            E(E::KdEntryOutsideMappedArray{0, 4, 4}));
}

TEST(KdTreeQuery, HitsSortInTotalOrderKeepingTies) {
  std::vector<MeshLineHit> hits(25);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    hits[i].t = static_cast<float>(i % 3);
    hits[i].triangle.cluster = static_cast<std::uint32_t>(i);
  }
  hits[4].t = std::nanf("");
  hits[5].t = -0.0f;
  for (const std::size_t n : {std::size_t{6}, std::size_t{25}}) {
    auto part =
        std::vector<MeshLineHit>(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n));
    sort_hits_by_t(part);
    EXPECT_TRUE(std::isnan(part.back().t));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(part.front().t), 0x80000000u);
    for (std::size_t i = 1; i + 1 < part.size(); ++i) {
      if (part[i - 1].t == part[i].t && !std::signbit(part[i - 1].t) && !std::signbit(part[i].t)) {
        EXPECT_LT(part[i - 1].triangle.cluster, part[i].triangle.cluster);
      }
    }
  }
}

}  // namespace
}  // namespace tarvo2::formats::collision
