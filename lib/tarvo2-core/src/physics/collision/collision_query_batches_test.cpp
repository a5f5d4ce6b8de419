#include "lib/tarvo2-core/src/physics/collision/collision_query_batches.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-core/testing/collision_world_fixture.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using testing::BruteHit;
using testing::point;
using Kind = CollisionBatchError::Kind;
using LeaseKind = CollisionLeaseError::Kind;
constexpr auto kLine = CollisionTestFamily::kLine;
constexpr auto kTrajectory = CollisionTestFamily::kTrajectory;

CollisionQueryConfig config(std::uint32_t line_slots, std::uint32_t capacity) {
  CollisionQueryConfig c;
  for (auto& child : c.children) child = {{{line_slots, capacity}, {1, capacity}, {2, capacity}, {2, 1}}};
  return c;
}

// A ground pool, dynamic objects and vehicles, with one brute-force
// reference over all of them; instance indexes of the reference are offset
// per set so a hit names where it came from.
struct QueryWorld {
  testing::GroundWorld ground;
  testing::ObjectWorld dmos;
  testing::ObjectWorld vehicles;
  DmoCollisionOwner owner = build_dmo_collision_owner({7, 9}, 50);
  CollisionQueryWorld world;

  explicit QueryWorld(std::uint32_t vehicle_mode = 3, CollisionQueryConfig c = config(2, 8)) {
    dmos.add(testing::ramp_rail_box_spec(), 0.4f, 1.0f, 2.0f);
    dmos.add(testing::flat_ground_spec(2, 3.0f, 0.3f), 0.0f, 9.0f, 1.0f);
    vehicles.add(testing::ramp_rail_box_spec(), -1.1f, 6.0f, 7.0f);
    owner.bodies = dmos.instances;
    world = construct_collision_query_world(owner, vehicle_mode, c).value();
    world.vehicle_bodies.bodies = vehicles.instances;
  }

  BruteHit brute(const LineTest& line, bool with_vehicles) const {
    BruteHit best = testing::brute_force(ground.triangles, line);
    for (const auto* set : {&dmos, with_vehicles ? &vehicles : nullptr}) {
      if (set == nullptr) continue;
      const BruteHit h = testing::brute_force(set->triangles, line);
      best.count += h.count;
      if (h.parameter < best.parameter) best = BruteHit{h.parameter, best.count, h.instance, h.surface, h.ties};
    }
    return best;
  }
};

CollisionLeaseError batch(CollisionChild child, CollisionBatchError e) {
  return {LeaseKind::kBatch, child, e};
}

CollisionBatchError make(Kind kind) {
  CollisionBatchError e;
  e.kind = kind;
  return e;
}

TEST(CollisionQueryWorld, LeaseChecksComeInTheirOrder) {
  QueryWorld q(1);
  DmoCollisionOwner stranger = build_dmo_collision_owner({7, 9}, 1);
  EXPECT_EQ(create_named_world_query(q.world, stranger, "x", 0).error().kind, LeaseKind::kZeroFlags);
  EXPECT_EQ(create_named_world_query(q.world, stranger, "x", 1).error().kind, LeaseKind::kForeignDmoOwner);
  EXPECT_EQ(create_named_step_selector_query(q.world, stranger, "x", 0).error().kind,
            LeaseKind::kForeignDmoOwner);

  // The vehicle child counts only in vehicle mode 3: an empty lease works.
  auto empty = create_named_world_query(q.world, q.owner, "ThePresentation", kQueryVehicle).value();
  EXPECT_TRUE(empty.handles.empty());
  EXPECT_TRUE(begin_collision_tests(q.world, empty));
  EXPECT_TRUE(push_collision_line_test(q.world, empty, {point(0, 1, 0), point(0, -1, 0), 0}).value());
  EXPECT_TRUE(execute_collision_lease(q.world, empty, q.ground.slots(), q.owner, 0));
  EXPECT_FALSE(nearest_collision_line_hit(q.world, empty, 0).value());

  auto lease = create_named_world_query(q.world, q.owner, "DropPredictor", kQueryAllChildren).value();
  ASSERT_EQ(lease.handles.size(), 2u);
  EXPECT_EQ(q.world.child(CollisionChild::kDmo).slots[0][0].owner_label, "DropPredictor");
  QueryWorld other(1);
  EXPECT_EQ(begin_collision_tests(other.world, lease).error().kind, LeaseKind::kForeignLease);
  ASSERT_TRUE(release_collision_query_lease(q.world, lease));
  EXPECT_EQ(release_collision_query_lease(q.world, lease).error().kind, LeaseKind::kReleasedLease);
  EXPECT_EQ(q.world.child(CollisionChild::kDmo).slots[0][0].owner_label, "DropPredictor");

  // A handle whose slot went to another lease has expired.
  lease.released = false;
  auto next = create_named_world_query(q.world, q.owner, "LWVehicleMan::Init", kQueryGround).value();
  EXPECT_EQ(next.handles[0].slot_index, lease.handles[0].slot_index);
  EXPECT_EQ(begin_collision_tests(q.world, lease).error(),
            batch(CollisionChild::kGround, make(Kind::kExpiredLease)));
}

TEST(CollisionQueryWorld, FailedConstructorLeavesNothingLeased) {
  QueryWorld q(3, config(1, 4));
  auto dmo = create_named_world_query(q.world, q.owner, "a", kQueryDmo).value();
  ASSERT_EQ(leased_slot_count(q.world), 1u);
  const auto failed = create_named_world_query(q.world, q.owner, "b", kQueryGround | kQueryDmo);
  CollisionBatchError exhausted = make(Kind::kExhausted);
  exhausted.family = kLine;
  EXPECT_EQ(failed.error(), batch(CollisionChild::kDmo, exhausted));
  EXPECT_EQ(failed.error().debug_form(), "Batch { child: Dmo, source: Exhausted { family: Line } }");
  EXPECT_EQ(leased_slot_count(q.world), 1u);
  EXPECT_TRUE(create_named_world_query(q.world, q.owner, "c", kQueryGround));
}

TEST(CollisionQueryBatches, StateRulesOfTheCycle) {
  QueryWorld q(3, config(2, 2));
  auto lease = create_named_world_query(q.world, q.owner, "x", kQueryGround).value();
  const LineTest down{point(5.3f, 1, 5.7f), point(5.3f, -1, 5.7f), 0};
  EXPECT_EQ(push_collision_line_test(q.world, lease, down).error(),
            batch(CollisionChild::kGround, [] { auto e = make(Kind::kState); e.state = CollisionBatchState::kIdle; return e; }()));
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  EXPECT_TRUE(push_collision_line_test(q.world, lease, down).value());
  EXPECT_TRUE(push_collision_line_test(q.world, lease, down).value());
  EXPECT_FALSE(push_collision_line_test(q.world, lease, down).value());  // full
  EXPECT_EQ(finish_collision_tests(q.world, lease).error().source.state, CollisionBatchState::kAddTests);
  EXPECT_EQ(nearest_collision_line_hit(q.world, lease, 0).error().source.kind, Kind::kState);
  ASSERT_TRUE(execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0));
  // A full slot answers "not queued" before its state is looked at.
  EXPECT_FALSE(push_collision_line_test(q.world, lease, down).value());
  EXPECT_EQ(begin_collision_tests(q.world, lease).error().source.state, CollisionBatchState::kRunning);
  EXPECT_EQ(execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0).error().debug_form(),
            "Execution { child: Ground, source: Batch(State { actual: Running }) }");
  ASSERT_TRUE(finish_collision_tests(q.world, lease));
  EXPECT_EQ(nearest_collision_line_hit(q.world, lease, 3).error().debug_form(),
            "Batch { child: Ground, source: TestIndex { index: 3, count: 2 } }");
  EXPECT_EQ(nearest_collision_line_hit(q.world, lease, 1).value()->parameter, 0.5f);
  EXPECT_EQ(execute_collision_lease(q.world, lease, q.ground.slots(), build_dmo_collision_owner({7, 9}, 0), 0)
                .error().debug_form(),
            "ForeignDmoOwner");
}

TEST(CollisionQueryBatches, NearestHitsMatchBruteForceOverEveryChild) {
  for (const std::uint32_t mode : {1u, 3u}) {
    QueryWorld q(mode, config(2, 16));
    auto lease = create_named_world_query(q.world, q.owner, "CameraCollisionQueryServer::TestLinesVsWorld",
                                          kQueryAllChildren).value();
    std::mt19937 rng(mode);
    int hits = 0;
    for (int round = 0; round < 8; ++round) {
      std::vector<LineTest> lines;
      ASSERT_TRUE(begin_collision_tests(q.world, lease));
      for (int i = 0; i < 16 - round; ++i) {
        lines.push_back(testing::random_line(rng, 14.0f));
        ASSERT_TRUE(push_collision_line_test(q.world, lease, lines.back()).value());
      }
      ASSERT_TRUE(execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0));
      ASSERT_TRUE(finish_collision_tests(q.world, lease));
      for (std::uint32_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " round " << round << " line " << i);
        const BruteHit expected = q.brute(lines[i], mode == 3);
        const auto got = nearest_collision_line_hit(q.world, lease, i).value();
        ASSERT_EQ(got.has_value(), expected.count > 0);
        if (!got) continue;
        ++hits;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got->parameter),
                  std::bit_cast<std::uint32_t>(expected.parameter));
      }
    }
    EXPECT_GT(hits, 20);
    // Records are reused: the list holds the largest batch, not the sum.
    ASSERT_TRUE(release_collision_query_lease(q.world, lease));
    EXPECT_EQ(leased_slot_count(q.world), 0u);
    EXPECT_EQ(q.world.child(CollisionChild::kGround).slots[0][0].line_records.size(), 16u);
  }
}

TEST(CollisionQueryBatches, EqualParametersKeepTheEarlierHandle) {
  QueryWorld q;
  auto lease = create_named_world_query(q.world, q.owner, "x", kQueryAllChildren).value();
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  ASSERT_TRUE(push_collision_line_test(q.world, lease, {}).value());
  const float parameters[] = {0.75f, 0.5f, 0.5f};
  for (std::size_t c = 0; c < 3; ++c) {
    auto& record = q.world.children[c].slots[0][0].line_records[0].result;
    record.hit_count = 1;
    record.parameter = parameters[c];
    record.surface_id = static_cast<std::uint16_t>(c);
    q.world.children[c].slots[0][0].state = CollisionBatchState::kIdle;
  }
  EXPECT_EQ(nearest_collision_line_hit(q.world, lease, 0).value()->surface_id, 1u);
  // Past every slot's count, several handles give no hit rather than an error.
  EXPECT_FALSE(nearest_collision_line_hit(q.world, lease, 1).value());
}

TEST(CollisionQueryBatches, FailedRunsAreReportedAndTheOneShotQueryLeaksNothing) {
  QueryWorld q;
  q.owner.bodies[1].bounds = base::Err(ClusteredMeshError{ClusteredMeshError::InvalidBoundingBox{}});
  const LineTest down{point(10.0f, 2, 2.0f), point(10.0f, -1, 2.0f), 0};
  auto lease = create_named_world_query(q.world, q.owner, "x", kQueryAllChildren).value();
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  ASSERT_TRUE(push_collision_line_test(q.world, lease, down).value());
  const auto run = execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0);
  const std::string text =
      "Execution { child: Dmo, source: Line { test: 0, source: LineSweepError { instance_index: 1, "
      "error: Bounds(InvalidBoundingBox) } } }";
  EXPECT_EQ(run.error().debug_form(), text);
  EXPECT_EQ(finish_collision_tests(q.world, lease).error().debug_form(),
            "Batch { child: Dmo, source: Incomplete { family: Line, slot: 0, test: 0 } }");
  // The release frees the ground slot before it meets the unfinished one.
  EXPECT_EQ(release_collision_query_lease(q.world, lease).error().source.kind, Kind::kIncomplete);
  EXPECT_EQ(leased_slot_count(q.world), 2u);

  // The one-shot query frees its slots on every failure, and its error owns
  // what it prints after the lease is gone. Two line slots per child would
  // be exhausted by the third leak.
  for (int i = 0; i < 4; ++i) {
    const auto failed = run_world_line_query_batch(q.world, q.ground.slots(), q.owner, down, "x", 7);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().debug_form(), text);
  }
  EXPECT_EQ(leased_slot_count(q.world), 2u);
  const LineTest flat{point(5.3f, 1, 5.7f), point(5.3f, -1, 5.7f), 0};
  for (int i = 0; i < 4; ++i) {
    const auto hit = run_world_line_query_batch(q.world, q.ground.slots(), q.owner, flat, "x", 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.value()->parameter, 0.5f);
  }
  EXPECT_EQ(leased_slot_count(q.world), 2u);
}

TEST(CollisionQueryBatches, OtherFamiliesHaveNoLineRunner) {
  QueryWorld q;
  auto lease = create_named_trajectory_query(q.world, q.owner, "Predictor::AddQuery", kQueryGround).value();
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  EXPECT_TRUE(execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0));
  ASSERT_TRUE(finish_collision_tests(q.world, lease));
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  ASSERT_TRUE(push_collision_trajectory_test(q.world, lease, SegmentTrajectory{}).value());
  EXPECT_EQ(execute_collision_lease(q.world, lease, q.ground.slots(), q.owner, 0).error().debug_form(),
            "Execution { child: Ground, source: Unsupported { family: Trajectory } }");
  EXPECT_EQ(finish_collision_tests(q.world, lease).error().source.test, 0u);
  EXPECT_EQ(push_collision_line_test(q.world, lease, {}).error().source.kind, Kind::kWrongFamily);
}

TEST(CollisionQueryBatches, TrajectoryPushesAndEarliestHits) {
  QueryWorld q;
  auto lease = create_named_trajectory_query(q.world, q.owner, "x", kQueryGround | kQueryDmo).value();
  ASSERT_TRUE(begin_collision_tests(q.world, lease));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Refused before capacity (the ground's trajectory capacity is 1).
  ASSERT_TRUE(push_collision_trajectory_test(q.world, lease, SegmentTrajectory{}).value());
  EXPECT_EQ(push_collision_trajectory_test(q.world, lease, SegmentTrajectory{point(nan, 0, 0)})
                .error().source.kind,
            Kind::kInvalidTrajectory);
  EXPECT_FALSE(push_collision_trajectory_test(q.world, lease, BallisticTrajectory{}).value());
  struct Case {
    float ground, dmo;
    int winner;  // 0 ground, 1 dmo, -1 none
  };
  for (const Case c : {Case{0.5f, 0.5f, 0}, Case{0.5f, 0.25f, 1}, Case{-1.0f, 0.75f, 1},
                       Case{-1.0f, -0.5f, -1}}) {
    for (std::size_t child = 0; child < 2; ++child) {
      auto& slot = q.world.children[child].slots[2][0];
      slot.state = CollisionBatchState::kIdle;
      slot.trajectory_records[0].result.collision_time.fill(child == 0 ? c.ground : c.dmo);
      slot.trajectory_records[0].result.surface_id = static_cast<std::uint32_t>(child);
    }
    const auto hit = nearest_collision_trajectory_hit(q.world, lease, 0).value();
    ASSERT_EQ(hit.has_value(), c.winner >= 0);
    if (hit) {
      EXPECT_EQ(hit->surface_id, static_cast<std::uint32_t>(c.winner));
    }
  }
}

TEST(CollisionQueryBatches, StepCellsMergeByRankThenScore) {
  QueryWorld q;
  auto lease = create_named_step_selector_query(q.world, q.owner, "StepSelector", kQueryGround | kQueryDmo).value();
  for (std::size_t child = 0; child < 2; ++child) {
    auto& slot = q.world.children[child].slots[3][0];
    slot.step_records.push_back(new_walking_step_request());
    slot.test_count = 1;
  }
  struct Case {
    std::int32_t kept_rank, rank;
    float kept_score, score, validity;
    bool replaced;
  };
  for (const Case c : {Case{2, 1, 1, 1, 0, true}, Case{1, 1, 1, 0.5f, 0, true}, Case{1, 1, 0.5f, 1, 0, false},
                       Case{1, 2, 1, 0.5f, 0, true}, Case{2, 1, 1, 1, -0.1f, false}}) {
    auto& first = q.world.children[0].slots[3][0].step_records[0].results[5];
    auto& second = q.world.children[1].slots[3][0].step_records[0].results[5];
    first.hit_time.fill(0);
    first.step_index = c.kept_rank;
    first.step_hit_times[1] = c.kept_score;
    second.hit_time.fill(c.validity);
    second.step_index = c.rank;
    second.step_hit_times[1] = c.score;
    const auto grid = merge_step_selector_results(q.world, lease, 0).value();
    EXPECT_EQ(grid[5].step_index, c.replaced ? c.rank : c.kept_rank);
    EXPECT_EQ(grid[0].step_index, -1);
  }
  QueryWorld car_free(1);
  auto empty =
      create_named_step_selector_query(car_free.world, car_free.owner, "StepSelector", kQueryVehicle).value();
  EXPECT_EQ(merge_step_selector_results(car_free.world, empty, 0).value()[19].step_index, -1);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
