#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_jacobian.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using math::Vec3;
using testing::ContactWorld;
using testing::must;
using Handle = SimulationRigidBodyObservation;
using IK = IslandMapErrorKind;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

// A block of an Active body A (inverse mass 0.5, inverse inertia 0.25 on the
// diagonal) resting on B with normal +y, arm (0, -1, 0) and tangents x, z.
ContactSolverBlock resting_block(uint32_t state_b) {
  ContactSolverBlock b{};
  b.point_a = {0, -1, 0, from_bits(2)};
  b.point_b = {0, -1, 0, from_bits(1)};
  b.normal = {0, 1, 0, 0};
  b.tangent_1 = {1, 0, 0, 0.5f};
  b.tangent_2 = {0, 0, 1, 0.25f};
  b.relative_velocity = {0, 0, 0, from_bits(0x12345678)};
  b.centre_a = {0, 0, 0, from_bits(2)};
  b.centre_b = {0, -2, 0, from_bits(1)};
  b.inverse_inertia_a0 = {0.25f, 0, 0, 0.5f};
  b.inverse_inertia_a1 = {0.25f, 0.25f, 0, from_bits(bodies::kStateActive | bodies::kStateFlag)};
  // B's mass data is ignored unless B is Active.
  b.inverse_inertia_b0 = {4, 0, 0, 8};
  b.inverse_inertia_b1 = {4, 4, 0, from_bits(state_b)};
  b.linear_a = {0, -2, 0, 0};
  return b;
}

TEST(ContactRow, BuildsDirectionsMassesAndTokensOfAnActiveBodyOnAStaticOne) {
  const ContactRow row = build_contact_row(resting_block(bodies::kStateStatic), 0.5f);
  // Along the normal the arm gives no turn: k(n) = 1 / mA = 2.
  EXPECT_EQ(bits(row.scaled_y.x), bits(2.0f));
  EXPECT_EQ(bits(row.scaled_x.x), bits(0.0f));
  // Across it the arm (0,-1,0) x (1,0,0) = (0,0,1) adds 0.25: k = 1 / 0.75.
  EXPECT_EQ(bits(row.scaled_x.y), bits(1.0f / 0.75f));
  EXPECT_EQ(bits(row.scaled_z.z), bits(1.0f / 0.75f));
  EXPECT_EQ(bits(row.tangent_1_response_a.z), bits(0.25f));
  // w lanes: tokens, flag, friction, masses, tag.
  EXPECT_EQ(bits(row.arm_a.w), 2u);
  EXPECT_EQ(bits(row.arm_b.w), 1u);
  EXPECT_EQ(bits(row.normal.w), 2u);
  EXPECT_EQ(bits(row.tangent_1.w), 1u);
  EXPECT_EQ(bits(row.scaled_x.w), bodies::kStateFlag);
  EXPECT_EQ(bits(row.scaled_y.w), bits(0.5f));
  EXPECT_EQ(bits(row.scaled_z.w), bits(0.25f));
  EXPECT_EQ(bits(row.normal_response_a.w), bits(0.5f));
  EXPECT_EQ(bits(row.normal_response_b.w), bits(0.0f));
  EXPECT_EQ(bits(row.tangent_2.w), 0x12345678u);
  // The sum mA*x + mA*y + mA*z over (arm x t1) = (0,0,1).
  EXPECT_EQ(bits(row.tangent_1_response_a.w), bits(0.5f));
  EXPECT_EQ(row.arm_b.y, 1.0f);
  // Predicted separation: gap 0 plus dt^2 (0 - (-2)) along y = 0.5; bias
  // k(n) * 0.5 = 1, separation lane 0.
  EXPECT_EQ(bits(row.bias.x), bits(1.0f));
  EXPECT_EQ(bits(row.bias.w), bits(0.0f));
  EXPECT_EQ(bits(row.impulse.x) | bits(row.impulse.y) | bits(row.impulse.z) | bits(row.impulse.w),
            0u);
  EXPECT_FALSE(contact_row_is_degenerate(row));
}

TEST(ContactRow, AnActiveSideBAddsItsMassAndResponse) {
  const ContactRow row = build_contact_row(resting_block(bodies::kStateActive), 0.5f);
  // B's arm (0,1,0) is parallel to n: k(n) = 1 / (0.5 + 8).
  EXPECT_EQ(bits(row.scaled_y.x), bits(1.0f / 8.5f));
  EXPECT_EQ(bits(row.normal_response_b.w), bits(8.0f));
  // Across: (0,1,0) x (1,0,0) = (0,0,-1) through B's zz = 4.
  EXPECT_EQ(bits(row.tangent_1_response_b.z), bits(-4.0f));
  EXPECT_EQ(bits(row.scaled_x.y), bits(1.0f / (((0.0f + 0.5f) + (0.25f + 4.0f)) + (8.0f + 0.0f))));
}

// The normal bias keeps b0 when nothing approaches, and takes off the
// restitution term by the separation's sign otherwise.
TEST(ContactRow, NormalBiasFollowsSeparationAndRestitution) {
  struct Case {
    const char* name;
    float gap_y;       // point B above point A by this much
    float velocity_y;  // relative velocity u along the normal
    float restitution;
    float expected;  // with k(n) = 2, dt = 1
  };
  // b0 = 2 (gap + u), s0 = 2 gap, e = 2 (-h u).
  const Case cases[] = {
      {"no predicted overlap keeps b0", -1, 0, 0.5f, -2},
      {"touching subtracts e", 0, 1, 0.5f, 2 - (-1)},
      {"overlapping subtracts e", 1, 1, 0.5f, 4 - (-1)},
      {"apart without restitution keeps b0", -1, 2, 0, 2},
      {"apart with restitution subtracts s0 + e", -1, 2, 0.5f, 2 - (-2 + -2)},
  };
  for (const Case& c : cases) {
    ContactSolverBlock b = resting_block(bodies::kStateStatic);
    b.linear_a = {0, 0, 0, 0};
    b.point_b.y = b.point_a.y + c.gap_y;
    b.relative_velocity.y = c.velocity_y;
    b.normal.w = c.restitution;
    const ContactRow row = build_contact_row(b, 1.0f);
    EXPECT_EQ(bits(row.bias.x), bits(c.expected)) << c.name;
  }
}

TEST(ContactRow, TwoBodiesWithoutMassGiveADegenerateRow) {
  ContactSolverBlock b = resting_block(bodies::kStateStatic);
  b.inverse_inertia_a1.w = from_bits(bodies::kStateFrozen);
  EXPECT_TRUE(contact_row_is_degenerate(build_contact_row(b, 1.0f / 60.0f)));
}

// --- the phase ---

struct PhaseScene {
  ContactWorld world;
  Handle a, b, frozen;
  bodies::DynamicUpdatePlan plan;
  bodies::IslandLabels labels;

  PhaseScene() {
    a = world.add_box({0, 1, 0}, 1);
    b = world.add_box({5, 1, 0}, 1);
    frozen = *must(bodies::insert_rigid_body(*world.pool, testing::placement({9, 1, 0}),
                                             testing::cube_inertia(1, 1), bodies::kInsertFrozen));
    begin();
  }

  // A new frame where a and b are linked into one island group, or each
  // their own.
  void begin(bool linked = false) {
    bodies::begin_rigid_body_frame(*world.pool, world.dt);
    must(bodies::reset_island_state(world.islands, *world.pool));
    std::vector<bodies::IslandLink> links;
    links.push_back({{a.id, {a}}, {a.id, {a}}});
    links.push_back({{b.id, {b}}, {(linked ? a : b).id, {b}}});
    must(bodies::build_islands(world.islands, *world.pool, links));
    labels = must(bodies::read_island_labels(world.islands, *world.pool));
    plan = must(bodies::build_dynamic_update_plan(*world.pool));
  }

  ContactContribution on_ground(const Handle& h) const {
    const Vec3 p = world.pool->slots[h.id].position;
    return world.contribution(plan, h, world.ground, {p.x, 0, 0}, {p.x, 0, 0}, {0, 1, 0});
  }

  ContactContribution between(const Handle& upper, const Handle& lower) const {
    return world.contribution(plan, upper, lower, {0, 2, 0}, {0, 2, 0}, {0, 1, 0});
  }

  base::Result<PreparedContactPhase, ContactPhaseError> run(
      std::vector<ContactContribution> statics, std::vector<ContactContribution> pairs = {}) {
    return run_contact_island_phase(world.manager, {statics, pairs, {}, {}}, plan, labels);
  }
};

TEST(ContactIslandPhase, SortsContactsIntoTheIslandsOfTheirBodiesInContactOrder) {
  PhaseScene s;
  const uint8_t island_a = s.labels.entries[s.a.id].label;
  const uint8_t island_b = s.labels.entries[s.b.id].label;
  ASSERT_NE(island_a, island_b);
  const PreparedContactPhase phase =
      must(s.run({s.on_ground(s.b), s.on_ground(s.a)}, {s.between(s.a, s.b)}));
  ASSERT_EQ(phase.rows.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(phase.rows[i].contact.dense_ordinal, i);
  // Static contacts take the island of their body (the ground is 255); a
  // pair takes body A's.
  ASSERT_EQ(phase.islands[island_b].size(), 1u);
  EXPECT_EQ(phase.islands[island_b][0].contact.dense_ordinal, 0u);
  ASSERT_EQ(phase.islands[island_a].size(), 2u);
  EXPECT_EQ(phase.islands[island_a][0].contact.dense_ordinal, 1u);
  EXPECT_EQ(phase.islands[island_a][1].contact.dense_ordinal, 2u);
  EXPECT_EQ(phase.islands[island_a][1].body_b, s.b);
  EXPECT_EQ(phase.rows[2].bodies[3], s.b);
  EXPECT_EQ(phase.frame_identity, s.plan.frame);
  EXPECT_EQ(phase.phase, s.plan.phase);
  EXPECT_TRUE(phase.token != nullptr);
  EXPECT_TRUE(phase.skipped_rows.empty());
}

TEST(ContactIslandPhase, EmptyFrameIsRecordedAndASecondRunOfItIsRefused) {
  PhaseScene s;
  const PreparedContactPhase empty = must(s.run({}));
  for (const auto& list : empty.islands) EXPECT_TRUE(list.empty());
  EXPECT_EQ(s.world.manager.frame, s.plan.frame);

  s.begin();
  ASSERT_TRUE(s.run({s.on_ground(s.a)}));
  const auto again = s.run({});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().frame.stage, ContactFrameError::Stage::kBegin);
  EXPECT_EQ(again.error().frame.begin, ContactBeginError::kFrameAlreadyStarted);
  EXPECT_EQ(s.world.manager.contacts.size(), 1u);
}

TEST(ContactIslandPhase, ReportsTheFirstFailureOfEachStage) {
  struct Case {
    const char* name;
    void (*spoil)(PhaseScene&, std::vector<ContactContribution>&);
    ContactFrameError::Stage stage;
    IK build;
  };
  const Case cases[] = {
      {"labels of an older frame",
       [](PhaseScene& s, std::vector<ContactContribution>&) { s.labels.frame -= 1; },
       ContactFrameError::Stage::kBuild, IK::kIslandMapFrameMismatch},
      {"labels of another pool",
       [](PhaseScene& s, std::vector<ContactContribution>&) { s.labels.pool += 99; },
       ContactFrameError::Stage::kBuild, IK::kIslandMapBodyPoolMismatch},
      {"body without a label",
       [](PhaseScene& s, std::vector<ContactContribution>&) {
         s.labels.entries[s.a.id].occurrence = 0;
       },
       ContactFrameError::Stage::kBuild, IK::kMissingIslandLabel},
      {"label of another occurrence",
       [](PhaseScene& s, std::vector<ContactContribution>&) {
         s.labels.entries[s.a.id].occurrence += 7;
       },
       ContactFrameError::Stage::kBuild, IK::kIslandLabelOccurrenceMismatch},
      {"both ends without an island",
       [](PhaseScene& s, std::vector<ContactContribution>&) {
         s.labels.entries[s.a.id].label = bodies::kStaticBodyLabel;
       },
       ContactFrameError::Stage::kBuild, IK::kInvalidSelectedIsland},
  };
  for (const Case& c : cases) {
    PhaseScene s;
    std::vector<ContactContribution> statics{s.on_ground(s.a)};
    c.spoil(s, statics);
    const auto result = s.run(statics);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ContactPhaseError::Kind::kFrame) << c.name;
    EXPECT_EQ(result.error().frame.stage, c.stage) << c.name;
    EXPECT_EQ(result.error().frame.build.kind, c.build) << c.name;
    EXPECT_FALSE(result.error().message().empty());
  }
  PhaseScene s;
  s.labels.entries[s.a.id].label = bodies::kStaticBodyLabel;
  const auto both = s.run({s.on_ground(s.a)});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().frame.build.selected, 255);
  EXPECT_EQ(both.error().frame.build.raw_body_b, 255);
}

TEST(ContactIslandPhase, PassesAppendFailuresOnWithWhatWasAppendedBefore) {
  PhaseScene s;
  s.world.manager.maximum = 1;
  const auto result = s.run({s.on_ground(s.a)}, {s.between(s.a, s.b)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ContactPhaseError::Kind::kAppend);
  EXPECT_EQ(result.error().append.kind, ContactAppendErrorKind::kCapacityExceeded);
  EXPECT_EQ(s.world.manager.contacts.size(), 1u);
}

TEST(ContactIslandPhase, StaleStaticBodyEndsTheBegin) {
  PhaseScene s;
  s.world.manager.static_body.occurrence += 1;
  const auto result = s.run({});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().frame.begin, ContactBeginError::kStaticBody);
  EXPECT_EQ(result.error().frame.static_body.kind, bodies::RigidBodyPoolErrorKind::kStaleHandle);
}

// A contact between two bodies that both lack mass has an infinite
// effective mass: it is built and listed, but placed in no island.
TEST(ContactIslandPhase, LeavesDegenerateRowsOutOfTheIslandsAndListsThem) {
  PhaseScene s;
  const Vec3 p = s.world.pool->slots[s.frozen.id].position;
  ContactContribution dead =
      s.world.contribution(s.plan, s.frozen, s.world.ground, p, p, {0, 1, 0});
  s.labels.entries[s.frozen.id].label = 4;
  const PreparedContactPhase phase = must(s.run({s.on_ground(s.a), dead}));
  ASSERT_EQ(phase.skipped_rows, std::vector<uint32_t>{1});
  EXPECT_EQ(phase.rows.size(), 2u);
  EXPECT_TRUE(phase.islands[4].empty());
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
