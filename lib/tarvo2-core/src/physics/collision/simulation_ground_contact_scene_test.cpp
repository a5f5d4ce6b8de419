// A board-like assembly rolling over clustered ground for 600 ticks: its
// ground contacts come from the triangle cache and ground contact
// generation and are solved by the solver's contact phase. The contact and
// body hashes are pinned, so every build (debug with sanitizers, optimised,
// and with wider instruction sets) must give the same bits.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_cache.hpp"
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

// Flat clustered ground over x in [-8, 56], z in [-28, 36], with the ramp (x 0 to 2,
// rising to 1), the rail (x 3 to 7 at y 0.5) and the box beside it.
struct Ground {
  StaticGroundPool pool{4, false};
  Ground() {
    auto table = std::make_shared<GroundMeshTable>();
    table->meshes.push_back(ground_mesh(testing::flat_ground_spec(8, 64.0f, 0.0f, -8.0f, -28.0f)));
    table->meshes.push_back(ground_mesh(testing::ramp_rail_box_spec()));
    StaticGroundArena arena;
    arena.key = 1;
    arena.ground_pairs = {{0, 0}, {1, 1}};
    arena.mesh_table = table;
    pool.publish(arena);
  }
};

struct BoardPart {
  AssemblyVolume volume;  // pose: the offset on the deck body
  Vec3 offset;
};

// A deck box and four wheel spheres on one body.
std::vector<BoardPart> board_parts() {
  std::vector<BoardPart> parts;
  AssemblyVolume deck;
  deck.kind = 4;
  deck.shape = testing::primitive(4, {0.4f, 0.03f, 0.1f}, 0.0f);
  deck.bounding_radius = std::sqrt(0.4f * 0.4f + 0.03f * 0.03f + 0.1f * 0.1f);
  deck.padding = 0.005f;
  deck.material = {0.6f, 0.5f, 0.0f};
  deck.surface_word = 1;
  parts.push_back({deck, {0, 0, 0}});
  for (float x : {-0.3f, 0.3f}) {
    for (float z : {-0.08f, 0.08f}) {
      AssemblyVolume wheel;
      wheel.kind = 1;
      wheel.shape = testing::primitive(1, {}, 0.05f);
      wheel.bounding_radius = 0.05f;
      wheel.padding = 0.005f;
      wheel.material = {0.0f, 0.0f, 0.1f};  // free-spinning wheels do not brake
      wheel.surface_word = 2;
      parts.push_back({wheel, {x, -0.08f, z}});
    }
  }
  return parts;
}

struct BoardScene {
  Ground ground;
  ContactWorld world;
  RigidBodyHandle deck;
  std::vector<BoardPart> parts = board_parts();
  GroundRefreshStats stats;
  std::uint64_t contacts_hash = 0;

  BoardScene() {
    bodies::set_rigid_body_pool_gravity(*world.pool, {0, -9.8f, 0});
    world.quiet_speed = 0.05f;
    deck = world.add_box({-2.0f, 0.14f, 1.0f}, 0.2f, 2.0f);
    must(bodies::write_rigid_body_linear_velocity(*world.pool, deck, {6.0f, 0.0f, 0.0f}));
  }

  std::vector<contacts::ContactContribution> ground_contacts(
      const bodies::DynamicUpdatePlan& plan) {
    const math::Matrix4 body = must(bodies::read_rigid_body_transform(*world.pool, deck));
    std::vector<AssemblyVolume> volumes;
    std::vector<VolumeInstance> instances;
    WorldBounds box{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (const BoardPart& part : parts) {
      AssemblyVolume v = part.volume;
      v.pose = concat_transforms(body, testing::translation(part.offset));
      const Vec3 c{v.pose.rows[3].x, v.pose.rows[3].y, v.pose.rows[3].z};
      const float r = v.bounding_radius;
      const WorldBounds b{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
      box = {{std::fmin(box.min.x, b.min.x), std::fmin(box.min.y, b.min.y),
              std::fmin(box.min.z, b.min.z)},
             {std::fmax(box.max.x, b.max.x), std::fmax(box.max.y, b.max.y),
              std::fmax(box.max.z, b.max.z)}};
      volumes.push_back(v);
      instances.push_back({deck, deck, b});
    }
    GroundContactAssembly assembly;
    assembly.volumes = volumes;
    assembly.instances = instances;
    assembly.pool = world.pool.get();
    assembly.ground_body = world.ground;
    assembly.edge_value_limit = 0.999f;
    contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(1024, true));
    const GroundRefreshOutcome outcome = refresh_ground_triangle_cache(
        ground.pool.slots(), box, 0, assembly, {&store, plan.frame, plan.phase}, stats, false);
    if (outcome.kind != GroundRefreshOutcome::Kind::Completed) {
      throw std::runtime_error(outcome.message());
    }
    must(contacts::flush_assembly_contacts(store));
    std::vector<contacts::ContactContribution> out =
        must(contacts::take_assembly_contact_tail(std::move(store)));
    for (contacts::ContactContribution& c : out) c.pair.kind = contacts::kContactPairStaticB;
    return out;
  }

  void step() {
    bodies::begin_rigid_body_frame(*world.pool, world.dt);
    must(bodies::reset_island_state(world.islands, *world.pool));
    std::vector<bodies::IslandLink> links;
    const bool active = world.active(deck);
    if (active) {
      const bodies::IslandGroup g{deck.id, {deck}};
      links.push_back({g, g});
    }
    must(bodies::build_islands(world.islands, *world.pool, links));
    const bodies::IslandLabels labels =
        must(bodies::read_island_labels(world.islands, *world.pool));
    const bodies::DynamicUpdatePlan plan = must(bodies::build_dynamic_update_plan(*world.pool));
    std::vector<contacts::ContactContribution> statics;
    if (active) statics = ground_contacts(plan);
    for (const contacts::ContactContribution& c : statics) {
      contacts_hash = solver::testing::mix(contacts_hash, &c.block, sizeof c.block);
      contacts_hash = solver::testing::mix(contacts_hash, c.owner.data(), sizeof c.owner);
    }
    contacts::PreparedContactPhase phase = must(
        contacts::run_contact_island_phase(world.manager, {statics, {}, {}, {}}, plan, labels));
    if (!plan.entries.empty()) {
      contacts::ContactRfPlan rf =
          must(contacts::prepare_contact_plans(phase, bodies::kIslandCount, plan));
      contacts::ContactSerialPlanBinding binding{&rf, &plan, world.pool->lanes};
      contacts::run_island_iterations(contacts::contact_serial_plan_hook(binding), {}, {},
                                      bodies::kIslandCount, world.iterations);
    }
    must(contacts::clear_static_solver_velocities(*world.pool));
    world.integrate(plan);
    must(contacts::freeze_quiet_bodies(*world.pool, world.freeze_threshold));
  }

  std::uint64_t hash() const {
    return solver::testing::mix(world.hash(), &contacts_hash, sizeof contacts_hash);
  }
};

TEST(GroundContactScene, BoardRollsOverRampAndRailWithTheSameContactsInEveryBuild) {
  BoardScene scene;
  std::uint64_t at_1 = 0, at_60 = 0, at_600 = 0;
  float highest = 0.0f;
  for (int tick = 1; tick <= 600; ++tick) {
    scene.step();
    const Vec3 p = scene.world.pool->slots[scene.deck.id].position;
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << tick;
    highest = std::fmax(highest, p.y);
    if (tick == 1) at_1 = scene.hash();
    if (tick == 60) at_60 = scene.hash();
    if (tick == 600) at_600 = scene.hash();
  }
  const Vec3 end = scene.world.pool->slots[scene.deck.id].position;
  // The board went up the ramp, came down past its end and rests on the
  // ground without sinking through it.
  EXPECT_GT(highest, 1.0f);
  EXPECT_GT(end.x, 2.0f);
  EXPECT_GT(end.y, 0.0f);
  EXPECT_GT(scene.stats.flushed_triangles, 0u);
  EXPECT_EQ(at_1, 0x9fea3993f1016fd7ull) << std::hex << at_1;
  EXPECT_EQ(at_60, 0x4ceefbaf6f89d7a0ull) << std::hex << at_60;
  EXPECT_EQ(at_600, 0x3937739e21a0f1aaull) << std::hex << at_600;
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
