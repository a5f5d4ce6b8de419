#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using Handle = SimulationRigidBodyObservation;
using Kind = IslandStateError::Kind;

const math::Matrix4 kIdentity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};

struct World {
  RigidBodyPool pool;
  Handle ground;
  std::vector<Handle> bodies;
  SimulationIslandState islands;
};

Handle insert(RigidBodyPool& pool, uint32_t kind) {
  auto inertia =
      std::make_shared<const SimulationInertia>(SimulationInertia{{1, 1, 1}, 1, 0, 0, 0, 0, 0});
  auto h = insert_rigid_body(pool, kIdentity, inertia, kind);
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

// A static ground and `n` Active bodies, reset for a first frame.
World world(uint32_t n) {
  auto pool = new_rigid_body_pool(n + 2);
  if (!pool) throw std::runtime_error(pool.error().message());
  World w{std::move(pool).value(), {}, {}, {}};
  w.ground = insert(w.pool, kInsertStatic);
  for (uint32_t i = 0; i < n; ++i) w.bodies.push_back(insert(w.pool, 4));
  w.islands = new_simulation_island_state(w.pool, w.ground);
  begin_rigid_body_frame(w.pool, 1.0f / 60);
  if (!reset_island_state(w.islands, w.pool)) throw std::runtime_error("reset failed");
  return w;
}

IslandLink link(uint64_t ka, Handle a, uint64_t kb, Handle b) {
  return {{ka, {a}}, {kb, {b}}};
}

uint8_t label(const World& w, const Handle& h) {
  return read_island_labels(w.islands, w.pool).value().entries.at(h.id).label;
}

Kind failure(const IslandResult<void>& r) {
  return r ? Kind{255} : r.error().kind;
}

TEST(IslandState, ResetAndRead) {
  World w = world(2);
  auto labels = read_island_labels(w.islands, w.pool);
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->frame, 2u);
  EXPECT_EQ(labels->pool, w.pool.authority);
  ASSERT_EQ(labels->entries.size(), 4u);
  EXPECT_EQ(labels->entries[w.ground.id].label, kStaticBodyLabel);
  EXPECT_EQ(labels->entries[w.bodies[1].id].occurrence, w.bodies[1].occurrence);
  EXPECT_EQ(labels->entries[3].occurrence, 0u);  // free slot
}

TEST(IslandState, RoundRobinLabelsWrapAfterTen) {
  World w = world(22);
  std::vector<IslandLink> links;
  for (uint32_t i = 0; i < 11; ++i) {
    links.push_back(link(2 * i, w.bodies[2 * i], 2 * i + 1, w.bodies[2 * i + 1]));
  }
  ASSERT_TRUE(build_islands(w.islands, w.pool, links));
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(label(w, w.bodies[2 * i]), i % 10) << i;
    EXPECT_EQ(label(w, w.bodies[2 * i + 1]), i % 10) << i;
  }
}

TEST(IslandState, LinksMergeAndExtendGroups) {
  World w = world(6);
  const auto& b = w.bodies;
  const std::vector<IslandLink> links{
      link(10, b[0], 11, b[1]),      // label 0
      link(12, b[2], 13, b[3]),      // label 1
      link(14, b[4], 15, b[5]),      // label 2
      link(13, b[3], 11, b[1]),      // 0 becomes 1
      link(16, w.ground, 14, b[4]),  // the ground joins 2
  };
  ASSERT_TRUE(build_islands(w.islands, w.pool, links));
  for (size_t i : {0, 1, 2, 3}) EXPECT_EQ(label(w, b[i]), 1) << i;
  EXPECT_EQ(label(w, b[4]), 2);
  EXPECT_EQ(label(w, w.ground), 2);
}

TEST(IslandState, FrozenBodiesKeepTheirLabelThroughReset) {
  World w = world(2);
  const Handle frozen = insert(w.pool, kInsertFrozen);
  ASSERT_TRUE(build_islands(w.islands, w.pool,
                            std::vector<IslandLink>{link(1, w.bodies[0], 2, w.bodies[1]),
                                                    link(3, w.bodies[1], 4, frozen)}));
  ASSERT_TRUE(build_islands(
      w.islands, w.pool,
      std::vector<IslandLink>{link(1, w.bodies[0], 2, w.bodies[1]), link(5, frozen, 6, frozen)}));
  EXPECT_EQ(label(w, frozen), 1);
  begin_rigid_body_frame(w.pool, 1.0f / 60);
  ASSERT_TRUE(reset_island_state(w.islands, w.pool));
  EXPECT_EQ(label(w, frozen), 1);
  EXPECT_EQ(label(w, w.bodies[1]), 0);
}

TEST(IslandState, Failures) {
  World w = world(2);
  // A bad handle anywhere: nothing written.
  Handle stale = w.bodies[1];
  stale.occurrence += 100;
  const std::vector<IslandLink> bad{link(1, w.bodies[0], 2, w.bodies[0]),
                                    link(3, w.bodies[1], 4, stale)};
  w.islands.labels[w.bodies[0].id] = 7;
  auto failed = build_islands(w.islands, w.pool, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::kBody);
  EXPECT_EQ(failed.error().body.kind, RigidBodyPoolErrorKind::kStaleHandle);
  EXPECT_EQ(w.islands.labels[w.bodies[0].id], 7);

  // A velocity set from outside the solver drops the frame.
  ASSERT_TRUE(set_rigid_body_linear_velocity(w.pool, w.bodies[0], {1, 0, 0}));
  EXPECT_EQ(failure(build_islands(w.islands, w.pool, {})), Kind::kStaleFrame);
  EXPECT_FALSE(read_island_labels(w.islands, w.pool));
  EXPECT_EQ(failure(reset_island_state(w.islands, w.pool)), Kind::kFrameUnavailable);
  begin_rigid_body_frame(w.pool, 1.0f / 60);
  EXPECT_EQ(failure(build_islands(w.islands, w.pool, {})), Kind::kStaleFrame);
  ASSERT_TRUE(reset_island_state(w.islands, w.pool));
  EXPECT_TRUE(build_islands(w.islands, w.pool, {}));

  // Another pool, or another slot count.
  World other = world(2);
  EXPECT_EQ(failure(reset_island_state(other.islands, w.pool)), Kind::kForeignPool);
  w.islands.slot_count += 1;
  EXPECT_EQ(failure(reset_island_state(w.islands, w.pool)), Kind::kForeignPool);
  w.islands.slot_count -= 1;

  // A removed static body fails the reset.
  ASSERT_TRUE(remove_rigid_body(w.pool, w.ground));
  auto reset = reset_island_state(w.islands, w.pool);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().body.kind, RigidBodyPoolErrorKind::kBodyIsFree);
  EXPECT_EQ(reset.error().message(), "rigid-body slot 0 is free");
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
