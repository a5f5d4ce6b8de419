#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_solve.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using math::Vec3;
using testing::ContactWorld;
using testing::must;
using Handle = SimulationRigidBodyObservation;
using bodies::SolverVelocityRecord;

constexpr float kLargest = std::numeric_limits<float>::max();

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

bool same_records(std::span<const SolverVelocityRecord> a,
                  std::span<const SolverVelocityRecord> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// A row whose lanes are λ + b only (no coupling to the velocities), along
// n = +y, t1 = +x, t2 = +z, with inverse masses 1 and 0.
ContactRow plain_row(float mu_static, float mu_sliding) {
  ContactRow r{};
  r.scaled_y.w = mu_static;
  r.scaled_z.w = mu_sliding;
  r.normal = {0, 1, 0, 0};
  r.tangent_1 = {1, 0, 0, 0};
  r.tangent_2 = {0, 0, 1, 0};
  r.normal_response_a.w = 1;
  return r;
}

TEST(ContactRowSolve, ClampsNormalAndFrictionLanes) {
  struct Case {
    const char* name;
    float mu_static, mu_sliding;
    float normal_before, normal_bias, tangent_bias;
    float normal_after, tangent_after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"inside the static bound", 0.5f, 0.25f, 2, 0, 0.75f, 2, 0.75f},
      {"breaks away to sliding", 0.5f, 0.25f, 2, 0, 1.5f, 2, 0.5f},
      {"breaks away the other way", 0.5f, 0.25f, 2, 0, -1.5f, 2, -0.5f},
      {"equal coefficients clamp plainly", 0.5f, 0.5f, 2, 0, 1.5f, 2, 1},
      {"a NaN takes the upper replacement", 0.5f, 0.25f, 2, 0, nan, 2, 0.5f},
      {"the bound uses the normal impulse before the update", 0.5f, 0.25f, 2, 2, 1.5f, 4, 0.5f},
      {"a negative normal goes to +0", 0.5f, 0.25f, 2, -3, 0, 0, 0},
      {"a NaN normal goes to the largest float", 0.5f, 0.25f, 2, nan, 0, kLargest, 0},
  };
  for (const Case& c : cases) {
    ContactRow row = plain_row(c.mu_static, c.mu_sliding);
    row.impulse.x = c.normal_before;
    row.bias = {c.normal_bias, c.tangent_bias, 0, 0};
    SolverVelocityRecord a{};
    SolverVelocityRecord b{};
    ASSERT_TRUE(solve_contact_row(row, a, b)) << c.name;
    EXPECT_EQ(bits(row.impulse.x), bits(c.normal_after)) << c.name;
    EXPECT_EQ(bits(row.impulse.y), bits(c.tangent_after)) << c.name;
    // Side A (inverse mass 1) moves by the change of the impulses.
    EXPECT_EQ(bits(a.primary_linear.y), bits(c.normal_after - c.normal_before)) << c.name;
    EXPECT_EQ(bits(a.primary_linear.x), bits(c.tangent_after)) << c.name;
  }
}

TEST(ContactRowSolve, SeparationLaneMovesOnlyTheSecondaryRecords) {
  ContactRow row = plain_row(0.5f, 0.5f);
  row.normal_response_b = {0, 0, 2, 4};  // inverse mass of B 4, angular response z 2
  row.bias.w = 0.5f;
  SolverVelocityRecord a{};
  SolverVelocityRecord b{};
  ASSERT_TRUE(solve_contact_row(row, a, b));
  EXPECT_EQ(bits(row.impulse.w), bits(0.5f));
  EXPECT_EQ(bits(a.secondary_linear.y), bits(0.5f));
  EXPECT_EQ(bits(b.secondary_linear.y), bits(-2.0f));
  EXPECT_EQ(bits(b.secondary_angular.z), bits(-1.0f));
  EXPECT_EQ(bits(a.primary_linear.y) | bits(b.primary_linear.y), 0u);
}

// A friction bound beyond float range would give an infinite impulse: the
// update is refused and nothing moves.
TEST(ContactRowSolve, RefusesAnUpdateThatWouldLeaveFloatRange) {
  ContactRow row = plain_row(3e38f, 3e38f);
  row.impulse = {kLargest, kLargest, 0, 0};
  row.bias.y = kLargest;
  SolverVelocityRecord a{};
  a.primary_linear = {1, 2, 3, 4};
  SolverVelocityRecord b{};
  const SolverVelocityRecord before = a;
  const ContactRow row_before = row;
  EXPECT_FALSE(solve_contact_row(row, a, b));
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
  EXPECT_EQ(std::memcmp(&row, &row_before, sizeof row), 0);
}

// --- plans over a prepared phase ---

struct SolveScene {
  ContactWorld world;
  Handle a, b;
  bodies::DynamicUpdatePlan plan;
  bodies::IslandLabels labels;
  PreparedContactPhase phase;

  // Body a carries two identical ground contacts; b one.
  SolveScene() {
    a = world.add_box({0, 0.9f, 0}, 1);
    b = world.add_box({5, 0.9f, 0}, 1);
    bodies::begin_rigid_body_frame(*world.pool, world.dt);
    must(bodies::reset_island_state(world.islands, *world.pool));
    const std::vector<bodies::IslandLink> links{{{a.id, {a}}, {a.id, {a}}},
                                                {{b.id, {b}}, {b.id, {b}}}};
    must(bodies::build_islands(world.islands, *world.pool, links));
    labels = must(bodies::read_island_labels(world.islands, *world.pool));
    plan = must(bodies::build_dynamic_update_plan(*world.pool));
    const std::vector<ContactContribution> statics{ground(a), ground(a), ground(b)};
    phase = must(run_contact_island_phase(world.manager, {statics, {}, {}, {}}, plan, labels));
  }

  ContactContribution ground(const Handle& h) const {
    const Vec3 p = world.pool->slots[h.id].position;
    return world.contribution(plan, h, world.ground, {p.x, p.y - 1, p.z}, {p.x, 0, p.z}, {0, 1, 0});
  }

  uint8_t island(const Handle& h) const { return labels.entries[h.id].label; }
};

TEST(ContactPlans, BindsEntriesIslandByIslandWithContiguousRanges) {
  SolveScene s;
  const ContactRfPlan rf = must(prepare_contact_plans(s.phase, 10, s.plan));
  ASSERT_EQ(rf.entries.size(), 3u);
  EXPECT_EQ(rf.scheduled_islands, 10);
  uint64_t next = 0;
  for (const IslandRange& r : rf.ranges) {
    EXPECT_EQ(r.start, next);
    next = r.end;
  }
  EXPECT_EQ(next, 3u);
  const IslandRange ra = rf.ranges[s.island(s.a)];
  ASSERT_EQ(ra.end - ra.start, 2u);
  EXPECT_EQ(rf.entries[ra.start].slot_a, s.a.id);
  EXPECT_EQ(rf.entries[ra.start].slot_b, s.world.ground.id);
  EXPECT_EQ(rf.entries[rf.ranges[s.island(s.b)].start].row, 2u);

  const ContactRfPlan none = must(prepare_contact_plans(s.phase, 0, s.plan));
  EXPECT_TRUE(none.entries.empty());
}

TEST(ContactPlans, ReportsPlansThatDoNotMatchThePresentFrame) {
  {
    SolveScene s;
    const auto r = prepare_contact_plans(s.phase, 11, s.plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ContactPlansError::Kind::kIslandCountOutOfRange);
    EXPECT_EQ(r.error().scheduled_islands, 11u);
  }
  {
    SolveScene s;
    bodies::DynamicUpdatePlan later = must(bodies::build_dynamic_update_plan(*s.world.pool));
    const auto r = prepare_contact_plans(s.phase, 10, later);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ContactPlansError::Kind::kIsland);
    EXPECT_EQ(r.error().source.kind, ContactPlanErrorKind::kSourcePhaseMismatch);
  }
  {
    SolveScene s;
    must(bodies::remove_rigid_body(*s.world.pool, s.b));
    const auto r = prepare_contact_plans(s.phase, 10, s.plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().island, s.island(s.b));
    EXPECT_EQ(r.error().source.kind, ContactPlanErrorKind::kBody);
    EXPECT_EQ(r.error().source.binding, ContactBinding::kTableBodyA);
    EXPECT_EQ(r.error().source.source.kind, bodies::RigidBodyPoolErrorKind::kBodyIsFree);
    EXPECT_NE(r.error().message().find("island"), std::string::npos);
  }
  {
    // Contacts in islands beyond the scheduled count are left over.
    SolveScene s;
    ASSERT_GT(s.island(s.b), 0);
    const auto r = prepare_contact_plans(s.phase, s.island(s.b), s.plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ContactPlansError::Kind::kBodySequence);
    EXPECT_EQ(r.error().sequence.kind, BodySequenceError::Kind::kSequenceHasTrailingEntry);
  }
}

// The second of two equal contacts on one body sees the velocity the first
// wrote and adds nothing.
TEST(ContactSerialPlan, RowsOfAnIslandSeeTheVelocitiesOfTheRowsBefore) {
  SolveScene s;
  ContactRfPlan rf = must(prepare_contact_plans(s.phase, 10, s.plan));
  run_contact_serial_plan(rf, s.island(s.a), s.plan, s.world.pool->lanes);
  const IslandRange r = rf.ranges[s.island(s.a)];
  const ContactRow& first = s.phase.rows[rf.entries[r.start].row].row;
  const ContactRow& second = s.phase.rows[rf.entries[r.start + 1].row].row;
  EXPECT_GT(first.impulse.x, 0.0f);
  EXPECT_EQ(bits(second.impulse.x), bits(0.0f));
  const float pushed = s.world.pool->lanes[s.a.id].primary_linear.y;
  EXPECT_EQ(bits(pushed), bits(first.normal_response_a.w * first.impulse.x));
  // b's island was not run.
  EXPECT_EQ(bits(s.world.pool->lanes[s.b.id].primary_linear.y), 0u);
}

struct Calls {
  std::string log;
  int fail_check_at = -1;
};

// A serial plan that logs its runs; the drive kind refuses one island.
struct Recorder {
  Calls* calls;
  char tag;

  IslandSerialPlan hook() { return {this, &check, &run}; }
  static void check(void* context, uint32_t island) {
    auto* self = static_cast<Recorder*>(context);
    if (self->tag == 'd' && static_cast<int>(island) == self->calls->fail_check_at) {
      base::panic("drive plan cannot run");
    }
  }
  static void run(void* context, uint32_t island) {
    auto* self = static_cast<Recorder*>(context);
    self->calls->log += self->tag;
    self->calls->log += static_cast<char>('0' + island);
  }
};

TEST(IslandIterations, RunEachIslandsIterationsInContactJointDriveOrder) {
  Calls calls;
  Recorder c{&calls, 'c'}, j{&calls, 'j'}, d{&calls, 'd'};
  run_island_iterations(c.hook(), j.hook(), d.hook(), 2, 2);
  EXPECT_EQ(calls.log, "c0j0d0c0j0d0c1j1d1c1j1d1");

  calls.log.clear();
  run_island_iterations(c.hook(), {}, d.hook(), 1, 1);
  EXPECT_EQ(calls.log, "c0d0");

  calls.log.clear();
  run_island_iterations(c.hook(), {}, {}, 10, 0);
  EXPECT_EQ(calls.log, "");
}

// Every plan is checked for every island before the first row runs, so a
// plan that cannot run leaves all velocity records as they were.
TEST(IslandIterations, APlanThatCannotRunStopsTheSolveBeforeAnyRow) {
  SolveScene s;
  ContactRfPlan rf = must(prepare_contact_plans(s.phase, 10, s.plan));
  ContactSerialPlanBinding binding{&rf, &s.plan, s.world.pool->lanes};
  const std::vector<SolverVelocityRecord> before = s.world.pool->lanes;
  Calls calls;
  calls.fail_check_at = 9;
  Recorder drives{&calls, 'd'};
  EXPECT_THROW(run_island_iterations(contact_serial_plan_hook(binding), {}, drives.hook(), 10, 10),
               base::Panic);
  EXPECT_EQ(calls.log, "");
  EXPECT_TRUE(same_records(before, s.world.pool->lanes));

  // A plan of another phase is refused the same way.
  bodies::DynamicUpdatePlan other = s.plan;
  other.phase += 1;
  ContactSerialPlanBinding stale{&rf, &other, s.world.pool->lanes};
  EXPECT_THROW(run_island_iterations(contact_serial_plan_hook(stale), {}, {}, 10, 1), base::Panic);
  EXPECT_THROW(run_contact_serial_plan(rf, 10, s.plan, s.world.pool->lanes), base::Panic);
  EXPECT_TRUE(same_records(before, s.world.pool->lanes));
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
