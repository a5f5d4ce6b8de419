#include "lib/tarvo2-core/src/physics/collision/static_ground_pool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-core/testing/collision_world_fixture.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::Vec3;

using testing::ground_mesh;

// An arena whose ground is the given meshes, one pair per mesh.
std::shared_ptr<StaticGroundArena> arena_of(std::uint64_t key, std::vector<GroundMesh> meshes) {
  auto table = std::make_shared<GroundMeshTable>();
  table->meshes = std::move(meshes);
  auto arena = std::make_shared<StaticGroundArena>();
  arena->key = key;
  arena->operation_index = key * 10;
  for (std::size_t i = 0; i < table->meshes.size(); ++i) {
    arena->ground_pairs.push_back({100 + i, i});
  }
  arena->mesh_table = table;
  return arena;
}

// Two arenas: a ground of 4 x 4 tiles of clustered triangles, and the ramp,
// rail and box beside a second ground tile.
struct World {
  std::vector<ft::MeshSpec> specs;
  std::shared_ptr<StaticGroundArena> ground;
  std::shared_ptr<StaticGroundArena> props;

  World() {
    std::vector<GroundMesh> tiles;
    for (float i = 0; i < 2; ++i) {
      for (float j = 0; j < 2; ++j) {
        specs.push_back(testing::flat_ground_spec(4, 8.0f, 0.0f, 8.0f * i, 8.0f * j));
        tiles.push_back(ground_mesh(specs.back()));
      }
    }
    ground = arena_of(1, std::move(tiles));
    specs.push_back(testing::ramp_rail_box_spec());
    props = arena_of(2, {ground_mesh(specs.back())});
  }

  std::vector<WorldTriangle> brute_triangles() const {
    std::vector<WorldTriangle> out;
    for (const auto& spec : specs) {
      for (const auto& t : ft::spec_triangles(spec)) {
        WorldTriangle w;
        for (std::size_t k = 0; k < 3; ++k) {
          w.vertices[k] = {t.vertices[k][0], t.vertices[k][1], t.vertices[k][2]};
        }
        w.surface_id = spec.units[t.unit].surface_id.value_or(0);
        out.push_back(w);
      }
    }
    return out;
  }
};

formats::collision::Triangle as_triangle(const WorldTriangle& t) {
  return {{{t.vertices[0].x, t.vertices[0].y, t.vertices[0].z},
           {t.vertices[1].x, t.vertices[1].y, t.vertices[1].z},
           {t.vertices[2].x, t.vertices[2].y, t.vertices[2].z}}};
}

TEST(StaticGroundPool, AdmissionFillsThePoolExactlyAndRefusesMore) {
  const World world;
  SimulationEnvironmentUnlockRouter router(5, false);
  ASSERT_TRUE(admit_static_ground_arena(router, world.ground));
  ASSERT_TRUE(admit_static_ground_arena(router, world.props));  // 4 + 1 = 5
  EXPECT_EQ(router.ground_pool.published_volume_count(), 5u);
  const auto refused = admit_static_ground_arena(router, world.props);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (StaticGroundCapacityError{5, 5, 1}));
  EXPECT_EQ(router.ground_pool.published_volume_count(), 5u);
  EXPECT_EQ(router.ground_pool.slots()[4].snapshot, (StaticGroundSlotSnapshot{20, 0, 100, 0}));
  EXPECT_NE(router.ground_pool.debug_form().find(
                "StaticGroundPool { capacity: 5, published_volume_count: 5, slots: "
                "[StaticGroundSlotSnapshot { operation_index: 10, root_ordinal: 0,"),
            std::string::npos);
  // Leaving residency removes the arena's slots; the last slot moves in.
  retire_static_ground_arena(router, *world.ground);
  ASSERT_EQ(router.ground_pool.published_volume_count(), 1u);
  EXPECT_EQ(router.ground_pool.slots()[0].snapshot.operation_index, 20u);
}

TEST(StaticGroundPool, LocationLocksHoldGroundBack) {
  struct Case {
    std::int8_t location;
    std::uint8_t inverted;
    std::uint64_t lock_bits;
    bool published;
  };
  const Case cases[] = {
      {3, 0, 1u << 3, true}, {3, 0, 0, false},     {3, 1, 0, true},      {3, 1, 1u << 3, false},
      {-1, 0, ~0ull, false}, {-1, 1, ~0ull, true}, {20, 1, ~0ull, true},
  };
  const World world;
  for (const Case& c : cases) {
    SimulationEnvironmentUnlockRouter router(64, false);
    router.locations_lock_status_raw = c.lock_bits;
    router.contexts.push_back({world.props->key, {}, c.location, c.inverted, 0});
    ASSERT_TRUE(admit_static_ground_arena(router, world.props));
    SCOPED_TRACE(::testing::Message()
                 << "location " << int{c.location} << " inverted " << int{c.inverted});
    EXPECT_EQ(router.ground_pool.published_volume_count(), c.published ? 1u : 0u);
    EXPECT_EQ(router.contexts[0].active, c.published ? 1 : 0);
    EXPECT_EQ(router.contexts[0].arena.lock(), world.props);
  }
}

TEST(StaticGroundPool, SweepsMatchBruteForceOverEveryTriangle) {
  const World world;
  SimulationEnvironmentUnlockRouter router(16, false);
  ASSERT_TRUE(admit_static_ground_arena(router, world.ground));
  ASSERT_TRUE(admit_static_ground_arena(router, world.props));
  const auto triangles = world.brute_triangles();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> xz(-1.0f, 17.0f), y(-0.5f, 2.0f), radius(0.0f, 0.3f);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    const Vec3 s{xz(rng), y(rng), xz(rng)};
    const Vec3 e{s.x + (xz(rng) - 8.0f) * 0.25f, y(rng) - 0.4f, s.z + (xz(rng) - 8.0f) * 0.25f};
    const float r = i % 3 == 0 ? 0.0f : radius(rng);
    const auto got = sweep_sphere_static_ground(router.ground_pool.slots(), s, e, r);
    ASSERT_TRUE(got);
    float best = 3.4028235e38f;
    std::vector<std::pair<float, formats::collision::SphereTriangleHit>> candidates;
    for (const auto& t : triangles) {
      const auto hit = formats::collision::sweep_sphere_triangle(
          {s.x, s.y, s.z}, {e.x - s.x, e.y - s.y, e.z - s.z}, r, as_triangle(t));
      if (!hit) continue;
      const float f = std::clamp(hit->time, 0.0f, 1.0f);
      candidates.push_back({f, *hit});
      best = std::min(best, f);
    }
    SCOPED_TRACE(::testing::Message() << "sweep " << i);
    ASSERT_EQ(got->hit, candidates.empty() ? 0u : 1u);
    if (candidates.empty()) continue;
    ++hits;
    bool matched = false;
    for (const auto& [f, hit] : candidates) {
      if (f == best && hit.point[0] == got->point.x && hit.point[1] == got->point.y &&
          hit.point[2] == got->point.z) {
        matched = true;
      }
    }
    EXPECT_TRUE(matched);
  }
  EXPECT_GT(hits, 80);
}

TEST(StaticGroundPool, GathersMatchBruteForceAndStopAt64) {
  const World world;
  SimulationEnvironmentUnlockRouter router(16, false);
  ASSERT_TRUE(admit_static_ground_arena(router, world.ground));
  ASSERT_TRUE(admit_static_ground_arena(router, world.props));
  const auto triangles = world.brute_triangles();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> xz(-1.0f, 16.0f), size(0.1f, 3.0f);
  for (int i = 0; i < 200; ++i) {
    const Vec3 min{xz(rng), -0.3f, xz(rng)};
    const Vec3 max{min.x + size(rng), 0.2f + size(rng), min.z + size(rng)};
    const auto got = gather_static_ground_triangles(router.ground_pool.slots(), min, max);
    ASSERT_TRUE(got);
    std::vector<const WorldTriangle*> expected;
    for (const auto& t : triangles) {
      if (formats::collision::triangle_box_overlap({min.x, min.y, min.z}, {max.x, max.y, max.z},
                                                   as_triangle(t))) {
        expected.push_back(&t);
      }
    }
    SCOPED_TRACE(::testing::Message() << "box " << i);
    ASSERT_EQ(got->size(), std::min<std::size_t>(expected.size(), 64));
    for (const WorldTriangle& g : *got) {
      const bool found = std::any_of(expected.begin(), expected.end(), [&](const WorldTriangle* t) {
        return t->surface_id == g.surface_id && t->vertices[0].x == g.vertices[0].x &&
               t->vertices[0].y == g.vertices[0].y && t->vertices[0].z == g.vertices[0].z &&
               t->vertices[2].z == g.vertices[2].z;
      });
      EXPECT_TRUE(found);
    }
  }
  const auto all =
      gather_static_ground_triangles(router.ground_pool.slots(), {-1, -1, -1}, {17, 2, 17});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 64u);
}

TEST(StaticGroundPool, NegligibleSweepAndUnreadableRoots) {
  const World world;
  SimulationEnvironmentUnlockRouter router(16, false);
  ASSERT_TRUE(admit_static_ground_arena(router, world.ground));
  // Inside the ground, but not moving: no hit.
  const auto still =
      sweep_sphere_static_ground(router.ground_pool.slots(), {1, 0, 1}, {1, 0.00001f, 1}, 0.5f);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->hit, 0u);
  // A mesh whose root record lies past its bytes fails every query.
  GroundMesh broken = ground_mesh(world.specs[0]);
  broken.root_offset = static_cast<std::uint32_t>(broken.bytes.size());
  ASSERT_TRUE(admit_static_ground_arena(router, arena_of(7, {broken})));
  EXPECT_FALSE(
      sweep_sphere_static_ground(router.ground_pool.slots(), {100, 5, 100}, {100, -5, 100}, 0.1f));
  EXPECT_FALSE(
      gather_static_ground_triangles(router.ground_pool.slots(), {100, 0, 100}, {101, 1, 101}));
}

TEST(StaticGroundPool, DecodeThreadFillsCellsReportsFailuresAndIsJoinedWithThePool) {
  const World world;
  // A mesh whose tree reads but whose cluster table points past its bytes.
  ft::MeshLayout layout;
  GroundMesh corrupt;
  corrupt.bytes = ft::write_clustered_mesh(world.specs[1], &layout);
  corrupt.root_offset = static_cast<std::uint32_t>(layout.kd_tree_offset);
  const std::size_t entry = layout.cluster_table_offset;
  for (std::size_t k = 0; k < 4; ++k) corrupt.bytes[entry + k] = 0xFF;
  const auto bad = arena_of(3, {corrupt});
  std::weak_ptr<const GroundMeshTable> table = world.ground->mesh_table;
  const long references_before = world.ground->mesh_table.use_count();
  {
    SimulationEnvironmentUnlockRouter router(16, true);
    ASSERT_TRUE(admit_static_ground_arena(router, world.ground));
    ASSERT_TRUE(admit_static_ground_arena(router, bad));
    router.ground_pool.wait_for_decodes();
    for (const StaticGroundSlot& slot : router.ground_pool.slots()) {
      ASSERT_NE(slot.index_cell->get(), nullptr);
    }
    const auto failures = router.ground_pool.take_decode_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mesh_index, 0u);
    // The query meets the same stored failure.
    // (Over the tile the corrupt copy covers.)
    const auto swept =
        sweep_sphere_static_ground(router.ground_pool.slots(), {1, 1, 9}, {1, -1, 9}, 0.0f);
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), failures[0].error);
    EXPECT_TRUE(router.ground_pool.take_decode_failures().empty());
    // More work in flight when the pool goes: the thread is joined first.
    ASSERT_TRUE(admit_static_ground_arena(router, world.props));
  }
  // Every reference the slots and messages held is gone.
  EXPECT_EQ(world.ground->mesh_table.use_count(), references_before);
  EXPECT_EQ(world.props->mesh_table.use_count(), 1);
}

TEST(GroundContactWorkLists, OrdersPairsByBodyIdAndIgnoresPushesWhenFull) {
  GroundContactWorkLists lists;
  lists.push_pair({nullptr, 1, 9}, {nullptr, 2, 4});
  ASSERT_EQ(lists.pairs().size(), 1u);
  EXPECT_EQ(lists.pairs()[0][0].body_id, 4u);
  EXPECT_EQ(lists.pairs()[0][1].body_id, 9u);
  for (int i = 0; i < 600; ++i) lists.push_pair({nullptr, 0, 1}, {nullptr, 0, 2});
  EXPECT_EQ(lists.pairs().size(), 500u);
  EXPECT_EQ(lists.pair_room(), 0u);
  for (int i = 0; i < 1001; ++i) lists.push_body({nullptr, 0, 3});
  EXPECT_EQ(lists.body_room(), 0u);
  EXPECT_EQ(lists.bodies().size(), 1000u);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
