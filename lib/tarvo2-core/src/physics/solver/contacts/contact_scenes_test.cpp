// Whole frames of the contact solver on small scenes, run through the pool's
// public operations for 600 frames. Every frame the invariants are checked;
// a hash of every body's state at frames 1, 60 and 600 pins the results to
// the bit, and must be the same in every build configuration.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using testing::ContactWorld;
using testing::FrameReport;
using testing::must;
using Handle = SimulationRigidBodyObservation;

bool finite(const math::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Placement {
  math::Vec3 position;
  std::array<math::Vec3, 3> rotation;
  bool operator==(const Placement& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// Checks the invariants after one frame; `frozen` holds the placement of
// each body that was Frozen after the previous frame.
void check_frame(const ContactWorld& w, const FrameReport& report,
                 std::map<uint32_t, Placement>& frozen, int frame) {
  SCOPED_TRACE(frame);
  const bodies::RigidBodyPool& pool = *w.pool;
  ASSERT_TRUE(bodies::validate_rigid_body_pool(pool));
  EXPECT_EQ(report.skipped_rows, 0u);
  EXPECT_EQ(report.rejected_updates, 0u);
  uint32_t counted = 0;
  for (uint32_t n : pool.counts) counted += n;
  EXPECT_EQ(counted, pool.slots.size());
  std::map<uint32_t, Placement> now;
  for (const Handle& h : w.boxes) {
    const bodies::RigidBodyState s = must(bodies::read_rigid_body_state(pool, h));
    ASSERT_TRUE(finite(s.position) && finite(s.linear_velocity) && finite(s.angular_velocity));
    for (const math::Vec3& r : s.rotation) ASSERT_TRUE(finite(r));
    const bodies::SolverVelocityRecord& lane = pool.lanes[h.id];
    ASSERT_TRUE(std::isfinite(lane.primary_linear.x + lane.primary_linear.y +
                              lane.primary_linear.z + lane.secondary_angular.x));
    const Placement p{s.position, s.rotation};
    const uint32_t state = s.state & bodies::kStateMask;
    if (state == bodies::kStateFrozen) {
      if (frozen.count(h.id) != 0) {
        EXPECT_TRUE(frozen[h.id] == p) << "slot " << h.id;
      }
      now[h.id] = p;
    }
  }
  // The island labels the frame was solved with gave every body that was
  // Active then exactly one island.
  for (const Handle& h : w.boxes) {
    if (frozen.count(h.id) == 0) {
      EXPECT_LT(w.label_of(h), bodies::kIslandCount);
    }
  }
  frozen = now;
}

struct SceneHashes {
  uint64_t frame_1;
  uint64_t frame_60;
  uint64_t frame_600;
};

template <typename EachFrame>
SceneHashes run_scene(ContactWorld& w, EachFrame each_frame) {
  SceneHashes hashes{};
  std::map<uint32_t, Placement> frozen;
  for (int frame = 1; frame <= 600; ++frame) {
    const FrameReport report = w.step();
    check_frame(w, report, frozen, frame);
    each_frame(frame, report);
    if (frame == 1) hashes.frame_1 = w.hash();
    if (frame == 60) hashes.frame_60 = w.hash();
    if (frame == 600) hashes.frame_600 = w.hash();
  }
  return hashes;
}

void expect_hashes(const SceneHashes& got, const SceneHashes& want) {
  EXPECT_EQ(got.frame_1, want.frame_1) << std::hex << got.frame_1;
  EXPECT_EQ(got.frame_60, want.frame_60) << std::hex << got.frame_60;
  EXPECT_EQ(got.frame_600, want.frame_600) << std::hex << got.frame_600;
}

float height(const ContactWorld& w, const Handle& h) {
  return w.pool->slots[h.id].position.y;
}

TEST(ContactScenes, BoxDroppedOnTheStaticBodyComesToRestAndSleeps) {
  ContactWorld w;
  const Handle box = w.add_box({0, 12, 0}, 10);
  int frozen_at = 0;
  const SceneHashes hashes = run_scene(w, [&](int frame, const FrameReport& report) {
    if (report.frozen != 0 && frozen_at == 0) frozen_at = frame;
  });
  EXPECT_NEAR(height(w, box), 10.0f, 0.25f);
  EXPECT_GT(frozen_at, 60);
  EXPECT_EQ(w.pool->slots[box.id].state, bodies::kStateFrozen);
  expect_hashes(hashes, {0xd65b0ad99a9c37abull, 0x5c718ac8a92b7616ull, 0xb03841a046916be5ull});
}

// Ten solver iterations without warm starting do not hold a five-box stack
// upright with this frame step: it leans, topples and its boxes come to rest
// on the static body. Every frame stays finite and the islands follow the
// touching boxes.
TEST(ContactScenes, StackOfFiveBoxesSettlesAndSleeps) {
  ContactWorld w;
  std::vector<Handle> stack;
  for (int i = 0; i < 5; ++i) {
    stack.push_back(w.add_box({0, 10.1f + 20.2f * static_cast<float>(i), 0}, 10));
  }
  bool one_island_at_start = false;
  const SceneHashes hashes = run_scene(w, [&](int frame, const FrameReport&) {
    if (frame == 2) {
      one_island_at_start = true;
      for (const Handle& h : stack) one_island_at_start &= w.label_of(h) == w.label_of(stack[0]);
    }
  });
  EXPECT_TRUE(one_island_at_start);
  for (const Handle& h : stack) {
    EXPECT_GT(height(w, h), 9.5f);
    EXPECT_EQ(w.pool->slots[h.id].state, bodies::kStateFrozen);
  }
  expect_hashes(hashes, {0x979d97fe61dd04a8ull, 0xdfda68c0dc1f036dull, 0xfcd25d17382632dbull});
}

// A slides into B: while they touch they are solved as one island; pushed
// apart again they go back to islands of their own.
TEST(ContactScenes, TwoIslandsMergeWhileTouchingAndSplitAgain) {
  ContactWorld w;
  const Handle a = w.add_box({0, 10, 0}, 10);
  const Handle b = w.add_box({22, 10, 0}, 10);
  must(bodies::set_rigid_body_linear_velocity(*w.pool, a, {60, 0, 0}));
  bool separate_at_start = false;
  bool merged = false;
  bool split = false;
  const SceneHashes hashes = run_scene(w, [&](int frame, const FrameReport&) {
    if (frame == 1) separate_at_start = w.label_of(a) != w.label_of(b);
    if (frame == 40) merged = w.label_of(a) == w.label_of(b);
    if (frame == 200) {
      for (const Handle& h : {a, b}) {
        if ((w.pool->slots[h.id].state & bodies::kStateMask) == bodies::kStateFrozen) {
          must(bodies::wake_rigid_body(*w.pool, h));
        }
      }
      must(bodies::set_rigid_body_linear_velocity(*w.pool, a, {-90, 0, 0}));
    }
    if (frame == 260) split = w.label_of(a) != w.label_of(b);
  });
  EXPECT_TRUE(separate_at_start);
  EXPECT_TRUE(merged);
  EXPECT_TRUE(split);
  EXPECT_GT(w.pool->slots[b.id].position.x - w.pool->slots[a.id].position.x, 21.0f);
  expect_hashes(hashes, {0x1e371f082b7ae7d8ull, 0x9de6caf5c769c00full, 0x615f1a57e9732a0bull});
}

// Two bodies without mass in contact (a Frozen box on the static body) give
// a row that is listed and never solved: no NaN reaches any record.
TEST(ContactScenes, MasslessContactsAreListedAndNeverReachTheBodies) {
  ContactWorld w;
  const Handle box = w.add_box({0, 9.9f, 0}, 10);
  const Handle sleeper =
      *must(bodies::insert_rigid_body(*w.pool, testing::placement({40, 9.9f, 0}),
                                      testing::cube_inertia(10, 1), bodies::kInsertFrozen));
  bodies::begin_rigid_body_frame(*w.pool, w.dt);
  must(bodies::reset_island_state(w.islands, *w.pool));
  must(bodies::build_islands(w.islands, *w.pool, {}));
  const bodies::IslandLabels labels = must(bodies::read_island_labels(w.islands, *w.pool));
  const bodies::DynamicUpdatePlan plan = must(bodies::build_dynamic_update_plan(*w.pool));
  const std::vector<ContactContribution> statics{
      w.contribution(plan, box, w.ground, {0, -0.1f, 0}, {0, 0, 0}, {0, 1, 0}),
      w.contribution(plan, sleeper, w.ground, {40, -0.1f, 0}, {40, 0, 0}, {0, 1, 0})};
  PreparedContactPhase phase =
      must(run_contact_island_phase(w.manager, {statics, {}, {}, {}}, plan, labels));
  EXPECT_EQ(phase.skipped_rows, std::vector<uint32_t>{1});
  ContactRfPlan rf = must(prepare_contact_plans(phase, 10, plan));
  ContactSerialPlanBinding binding{&rf, &plan, w.pool->lanes};
  run_island_iterations(contact_serial_plan_hook(binding), {}, {}, 10, 10);
  for (const bodies::SolverVelocityRecord& r : w.pool->lanes) {
    for (const math::Vector4* v :
         {&r.primary_linear, &r.secondary_linear, &r.primary_angular, &r.secondary_angular}) {
      EXPECT_TRUE(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
    }
  }
  EXPECT_GT(w.pool->lanes[box.id].primary_linear.y, 0.0f);
  EXPECT_EQ(w.pool->lanes[sleeper.id].primary_linear.y, 0.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
