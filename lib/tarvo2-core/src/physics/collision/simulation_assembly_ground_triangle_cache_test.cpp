#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-core/testing/collision_world_fixture.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::Vec3;
using solver::testing::ContactWorld;
using solver::testing::must;

using testing::ground_mesh;

// The 4 x 4 flat ground over [0, 8] x [0, 8] (32 triangles) and the ramp,
// rail and box (26 triangles), one slot each.
struct Ground {
  std::vector<ft::MeshSpec> specs{testing::flat_ground_spec(4, 8.0f),
                                  testing::ramp_rail_box_spec()};
  StaticGroundPool pool{8, false};

  Ground() {
    auto table = std::make_shared<GroundMeshTable>();
    auto arena = std::make_shared<StaticGroundArena>();
    for (std::size_t i = 0; i < specs.size(); ++i) {
      table->meshes.push_back(ground_mesh(specs[i]));
      arena->ground_pairs.push_back({i, i});
    }
    arena->key = 1;
    arena->mesh_table = table;
    pool.publish(*arena);
  }

  // Triangles whose box meets the query box, touching included.
  std::uint64_t brute_count(const WorldBounds& q) const {
    std::uint64_t n = 0;
    for (const auto& spec : specs) {
      for (const auto& t : ft::spec_triangles(spec)) {
        NativeGp g;
        for (std::size_t k = 0; k < 3; ++k) {
          g.vertices[k] = {t.vertices[k][0], t.vertices[k][1], t.vertices[k][2]};
        }
        n += world_bounds_overlap(triangle_bounds(g), q) ? 1 : 0;
      }
    }
    return n;
  }
};

struct Refreshed {
  GroundRefreshOutcome outcome;
  GroundRefreshStats stats;
};

Refreshed refresh(std::span<const StaticGroundSlot> slots, const WorldBounds& box,
                  const GroundContactAssembly& assembly, contacts::AssemblyContactStore& store) {
  Refreshed r;
  r.outcome =
      refresh_ground_triangle_cache(slots, box, 0, assembly, {&store, 1, 1}, r.stats, false);
  return r;
}

TEST(GroundTriangleCache, FlushesEveryTriangleInTheBoxTwentyAtATime) {
  Ground ground;
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  const GroundContactAssembly no_volumes;
  struct Case {
    WorldBounds box;
    std::uint64_t flushes;
  };
  const Case cases[] = {
      {{{-1, -1, -1}, {12, 2, 3}}, 3},              // everything: 58 triangles, 20 + 20 + 18
      {{{0.5f, -1, 0.5f}, {3.5f, 0.2f, 3.5f}}, 0},  // part of the flat ground and ramp
      {{{2, 0, 2}, {2, 0, 2}}, 0},                  // a point on shared corners: touching counts
  };
  for (const Case& c : cases) {
    const Refreshed r = refresh(ground.pool.slots(), c.box, no_volumes, store);
    ASSERT_EQ(r.outcome.kind, GroundRefreshOutcome::Kind::Completed) << r.outcome.message();
    const std::uint64_t expected = ground.brute_count(c.box);
    EXPECT_EQ(r.stats.flushed_triangles, expected);
    // A full batch is flushed only when the next triangle arrives; the final
    // flush always happens.
    EXPECT_EQ(r.stats.flushes, std::max<std::uint64_t>(1, (expected + kGroundBatchCapacity - 1) /
                                                              kGroundBatchCapacity));
    if (c.flushes != 0) {
      EXPECT_EQ(r.stats.flushes, c.flushes);
    }
    EXPECT_EQ(r.stats.meshes_visited, 2u);
  }
}

TEST(GroundTriangleCache, NoOverlapStillMakesOneEmptyFlush) {
  Ground ground;
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  const Refreshed r =
      refresh(ground.pool.slots(), {{50, 50, 50}, {51, 51, 51}}, GroundContactAssembly{}, store);
  ASSERT_EQ(r.outcome.kind, GroundRefreshOutcome::Kind::Completed);
  EXPECT_EQ(r.stats.flushes, 1u);
  EXPECT_EQ(r.stats.flushed_triangles, 0u);
  EXPECT_EQ(r.stats.kd_ranges, 0u);
}

TEST(GroundTriangleCache, StoredReadErrorEndsTheRefreshEvenAwayFromTheBox) {
  Ground ground;
  std::vector<StaticGroundSlot> slots = ground.pool.slots();
  slots[1].root = base::Err(formats::collision::CollisionObjectError{
      formats::collision::CollisionObjectError::Truncated{48, 0}});
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  const Refreshed r = refresh(slots, {{50, 50, 50}, {51, 51, 51}}, GroundContactAssembly{}, store);
  EXPECT_EQ(r.outcome.kind, GroundRefreshOutcome::Kind::MeshFailure);
  EXPECT_EQ(r.outcome.slot, 1u);
  EXPECT_EQ(r.stats.flushes, 0u);
}

// One kd leaf of 50 triangles: the first flush fails, the second full batch
// of the same leaf is dropped behind it and counted, and the failure ends the
// refresh after the leaf.
TEST(GroundTriangleCache, BatchesBehindAFailedFlushAreCountedAsDropped) {
  ft::MeshSpec spec = testing::flat_ground_spec(5, 10.0f);
  spec.leaf_size = 64;
  spec.max_cluster_units = 64;
  StaticGroundPool pool{1, false};
  auto table = std::make_shared<GroundMeshTable>();
  table->meshes.push_back(ground_mesh(spec));
  StaticGroundArena arena;
  arena.ground_pairs = {{0, 0}};
  arena.mesh_table = table;
  pool.publish(arena);

  ContactWorld world;
  const RigidBodyHandle body = world.add_box({5, 1, 5}, 0.5f);
  AssemblyVolume v;
  v.kind = 1;
  v.shape = testing::primitive(1, {}, 0.5f);
  const std::vector<AssemblyVolume> volumes{v};
  const WorldBounds everything{{-1, -1, -1}, {11, 1, 11}};
  const std::vector<VolumeInstance> instances{{body, body, everything}};
  GroundContactAssembly assembly;  // no ground body: every flush fails
  assembly.volumes = volumes;
  assembly.instances = instances;
  assembly.pool = world.pool.get();
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  const Refreshed r = refresh(pool.slots(), everything, assembly, store);
  ASSERT_EQ(r.outcome.kind, GroundRefreshOutcome::Kind::ContactFailure);
  EXPECT_EQ(r.outcome.contact->kind, GroundContactError::Kind::MissingGroundBody);
  EXPECT_EQ(r.stats.flushes, 1u);
  EXPECT_EQ(r.stats.dropped_flushes, 1u);
  EXPECT_EQ(r.stats.dropped_triangles, 20u);
}

TEST(GroundTriangleCache, WheelOnTheGroundGetsContactsFromTheTrianglesUnderIt) {
  Ground ground;
  ContactWorld world;
  const RigidBodyHandle deck = world.add_box({1.3f, 0.1f, 5.3f}, 0.1f);
  AssemblyVolume wheel;
  wheel.kind = 1;
  wheel.shape = testing::primitive(1, {}, 0.1f);
  wheel.bounding_radius = 0.1f;
  wheel.pose = testing::translation({1.3f, 0.1f, 5.3f});
  const std::vector<AssemblyVolume> volumes{wheel};
  const std::vector<VolumeInstance> instances{
      {deck, deck, {{1.2f, 0.0f, 5.2f}, {1.4f, 0.2f, 5.4f}}}};
  GroundContactAssembly assembly;
  assembly.volumes = volumes;
  assembly.instances = instances;
  assembly.pool = world.pool.get();
  assembly.ground_body = world.ground;
  assembly.edge_value_limit = 0.999f;
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  const Refreshed r = refresh(ground.pool.slots(), instances[0].bounds, assembly, store);
  ASSERT_EQ(r.outcome.kind, GroundRefreshOutcome::Kind::Completed) << r.outcome.message();
  // The triangle under the wheel gives the face contact; neighbours whose
  // boxes meet the wheel's may add contacts of their own.
  std::uint32_t face_contacts = 0;
  for (std::uint32_t i = 0; i < store.count; ++i) {
    const contacts::ContactSolverBlock& b = store.slots[i].block;
    EXPECT_EQ(store.slots[i].solver_a, deck);
    if (b.normal.y == 1.0f && b.point_b.x == 1.3f && b.point_b.z == 5.3f) ++face_contacts;
  }
  EXPECT_EQ(face_contacts, 1u);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision

namespace tarvo2::core::physics::collision {
namespace {

TEST(GroundTriangleCache, WideMeshReferencesKeepSixteenOffsetBits) {
  EXPECT_EQ(ground_range_reference(0x123F5678u, 65536), 0x123F5678u);
  EXPECT_EQ(ground_range_reference(0x123F5678u, 65537), 0x12305678u);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
