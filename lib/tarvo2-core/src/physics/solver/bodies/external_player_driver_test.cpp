#include "lib/tarvo2-core/src/physics/solver/bodies/external_player_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using Handle = SimulationRigidBodyObservation;
using math::Matrix4;

Matrix4 at(float x, float y, float z) {
  return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}};
}

// Slightly off-orthonormal rows, so orthonormalising has work to do.
Matrix4 tilted(float x, float y, float z) {
  return {{{{0.8f, 0.6f, 0.01f, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1.02f, 0}, {x, y, z, 1}}}};
}

struct Driver {
  RigidBodyPool pool;
  Handle a, b, c;

  Driver() : pool(std::move(new_rigid_body_pool(8)).value()) {
    auto inertia = std::make_shared<const SimulationInertia>(
        SimulationInertia{{0.5f, 0.25f, 2.0f}, 0.5f, 0, 0, 0, 0, 0});
    a = **insert_rigid_body(pool, at(0, 0, 0), inertia, kStateActive);
    b = **insert_rigid_body(pool, at(1, 0, 0), inertia, kStateActive);
    c = **insert_rigid_body(pool, at(2, 0, 0), inertia, kStateActive);
    begin_rigid_body_frame(pool, 1.0f / 60.0f);
  }

  ModeBodyState state(const Handle& h, float x) const {
    return {h, tilted(x, 1, 2), {1, 2, 3}, {0.5f, 0, 0}};
  }
};

TEST(ExternalPlayerDriver, PublishedStatesAreReadThenWrittenAsThePoolPlacesBodies) {
  Driver d;
  const std::vector<Handle> mode{d.a, d.b};
  ASSERT_TRUE(set_published_mode_bodies(d.pool, mode));
  const std::vector<ModeBodyState> states{d.state(d.a, 5), d.state(d.b, 6)};
  ASSERT_TRUE(publish_mode_bodies(d.pool, states));
  // Readers see the staged state before the return.
  EXPECT_EQ(read_native_body_state(d.pool, d.b).value().position.x, 6.0f);
  EXPECT_EQ(d.pool.slots[d.b.id].position.x, 1.0f);

  // Body b is frozen meanwhile; the return wakes it.
  d.pool.slots[d.b.id].state = kStateFrozen;
  move_slot_to_list(d.pool, d.b.id, kFrozenList);
  d.pool.counts[kActiveList] -= 1;
  d.pool.counts[kFrozenList] += 1;
  d.pool.slots[d.a.id].quiet_frames = 12;
  ASSERT_TRUE(apply_native_solver_return(d.pool));

  // The same transform written through the pool gives the same bits.
  ASSERT_TRUE(write_rigid_body_transform(d.pool, d.c, tilted(5, 1, 2)));
  const RigidBodySlot& got = d.pool.slots[d.a.id];
  const RigidBodySlot& want = d.pool.slots[d.c.id];
  EXPECT_EQ(std::memcmp(&got.rotation, &want.rotation, sizeof got.rotation), 0);
  EXPECT_EQ(std::memcmp(&got.orientation, &want.orientation, sizeof got.orientation), 0);
  EXPECT_EQ(std::memcmp(&got.inverse_inertia_world, &want.inverse_inertia_world,
                        sizeof got.inverse_inertia_world),
            0);
  EXPECT_EQ(got.position.x, 5.0f);
  EXPECT_EQ(got.linear_velocity.z, 3.0f);
  EXPECT_EQ(got.quiet_frames, 0u);
  EXPECT_EQ(d.pool.slots[d.b.id].state, kStateActive);
  EXPECT_EQ(d.pool.slots[d.b.id].quiet_frames, 0u);
  EXPECT_TRUE(d.pool.published_mode_bodies.empty());
  EXPECT_TRUE(d.pool.staged_updates.empty());
  EXPECT_FALSE(current_rigid_body_frame(d.pool));
  EXPECT_TRUE(validate_rigid_body_pool(d.pool));
}

TEST(ExternalPlayerDriver, AFailedPublicationKeepsTheEarlierStagedStates) {
  struct Case {
    const char* name;
    std::vector<ModeBodyState> (*states)(const Driver&);
    std::string message;
  };
  const Case cases[] = {
      {"twice the same body",
       [](const Driver& d) {
         return std::vector{d.state(d.a, 1), d.state(d.a, 1)};
       },
       "Duplicate mode body publication"},
      {"fewer than published", [](const Driver& d) { return std::vector{d.state(d.a, 1)}; },
       "Incomplete mode body publication"},
      {"a body that is not published",
       [](const Driver& d) {
         return std::vector{d.state(d.a, 1), d.state(d.c, 1)};
       },
       "Mode publication requires its own physical occurrence"},
      {"a NaN position",
       [](const Driver& d) {
         auto s = std::vector{d.state(d.a, 1), d.state(d.b, 1)};
         s[1].transform.rows[3].y = std::numeric_limits<float>::quiet_NaN();
         return s;
       },
       "Nonfinite mode body publication"},
      {"an infinite velocity",
       [](const Driver& d) {
         auto s = std::vector{d.state(d.a, 1), d.state(d.b, 1)};
         s[0].angular_velocity.z = -std::numeric_limits<float>::infinity();
         return s;
       },
       "Nonfinite mode body publication"},
      {"a handle of another pool",
       [](const Driver& d) {
         auto s = std::vector{d.state(d.a, 1), d.state(d.b, 1)};
         s[1].handle.authority += 1000;
         return s;
       },
       "rigid-body handle belongs to another pool"},
      {"parallel axes",
       [](const Driver& d) {
         auto s = std::vector{d.state(d.a, 1), d.state(d.b, 1)};
         s[1].transform.rows[0] = {1, 0, 0, 0};
         s[1].transform.rows[1] = {1, 0, 0, 0};
         s[1].transform.rows[2] = {1, 0, 0, 0};
         return s;
       },
       "rigid-body slot 1 was given a transform without a usable rotation"},
  };
  for (const Case& c : cases) {
    Driver d;
    const std::vector<Handle> mode{d.a, d.b};
    ASSERT_TRUE(set_published_mode_bodies(d.pool, mode));
    const std::vector<ModeBodyState> first{d.state(d.a, 7), d.state(d.b, 8)};
    ASSERT_TRUE(publish_mode_bodies(d.pool, first));
    const auto result = publish_mode_bodies(d.pool, c.states(d));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
    ASSERT_EQ(d.pool.staged_updates.size(), 2u) << c.name;
    EXPECT_EQ(d.pool.staged_updates[1].transform.rows[3].x, 8.0f) << c.name;
  }
}

TEST(ExternalPlayerDriver, ReturnNeedsEveryPublishedBodyAndNothingElse) {
  Driver d;
  const std::vector<Handle> both{d.a, d.b};
  ASSERT_TRUE(set_published_mode_bodies(d.pool, both));
  const std::vector<ModeBodyState> states{d.state(d.a, 7), d.state(d.b, 8)};
  ASSERT_TRUE(publish_mode_bodies(d.pool, states));

  // Publishing a longer list keeps the staged states of bodies still named.
  const std::vector<Handle> three{d.b, d.a, d.c};
  ASSERT_TRUE(set_published_mode_bodies(d.pool, three));
  EXPECT_EQ(d.pool.staged_updates.size(), 2u);
  EXPECT_EQ(apply_native_solver_return(d.pool).error(), "Incomplete native solver return");

  // A staged body dropped from the list goes with it.
  const std::vector<Handle> only_b{d.b};
  ASSERT_TRUE(set_published_mode_bodies(d.pool, only_b));
  ASSERT_EQ(d.pool.staged_updates.size(), 1u);
  EXPECT_EQ(d.pool.staged_updates[0].handle, d.b);
  d.pool.published_mode_bodies = {d.c};
  EXPECT_EQ(apply_native_solver_return(d.pool).error(), "Foreign native solver return");
  EXPECT_EQ(d.pool.slots[d.b.id].position.x, 1.0f);

  // Nothing published, nothing staged: the bodies stay as they are.
  d.pool.published_mode_bodies.clear();
  d.pool.staged_updates.clear();
  ASSERT_TRUE(apply_native_solver_return(d.pool));
  EXPECT_EQ(d.pool.slots[d.b.id].position.x, 1.0f);

  const Handle stale{d.a.authority, d.a.id, d.a.occurrence + 1};
  const std::vector<Handle> bad{stale};
  EXPECT_EQ(set_published_mode_bodies(d.pool, bad).error(),
            read_native_body_state(d.pool, stale).error());
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
