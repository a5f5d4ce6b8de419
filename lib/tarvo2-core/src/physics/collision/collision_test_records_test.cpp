#include "lib/tarvo2-core/src/physics/collision/collision_test_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarvo2::core::physics::collision {
namespace {

TEST(CollisionTestRecords, QueuedTrajectoryRecordReadsAsNoHit) {
  TrajectoryTestRecord record{trajectory_no_hit(), SegmentTrajectory{}};
  EXPECT_FALSE(trajectory_record_hit(record));
  EXPECT_EQ(record.result.collision_frame, -1);
  EXPECT_EQ(record.result.normal.y, 1.0f);
  EXPECT_EQ(record.result.position.w_present, 1u);
  record.result.collision_time = {0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(trajectory_record_hit(record));
}

TEST(CollisionTestRecords, WalkingStepResetKeepsTheTrajectoryPart) {
  WalkingStepRequest request = new_walking_step_request();
  WalkingStepResult& slot = request.results[5];
  EXPECT_EQ(slot.flight_time[3], -1.0f);
  EXPECT_EQ(slot.step_index, -1);
  slot.trajectory_start = {0, 0.0f, 1.0f, 2.0f, 3.0f};
  slot.flight_time = {0.5f, 0.5f, 0.5f, 0.5f};
  slot.hit_time = {0.25f, 0.25f, 0.25f, 0.25f};
  slot.hit_frame = 15;
  slot.step_index = 2;
  slot.step_hit_times[0] = 0.1f;
  slot.found = 1;
  reset_walking_step_result(slot);
  EXPECT_EQ(slot.trajectory_start.y, 2.0f);
  EXPECT_EQ(slot.flight_time[0], 0.5f);
  EXPECT_EQ(slot.hit_time[0], -1.0f);
  EXPECT_EQ(slot.hit_frame, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(slot.step_index, -1);
  EXPECT_EQ(slot.step_hit_times[0], std::numeric_limits<float>::max());
  EXPECT_EQ(slot.found, 0);
  EXPECT_EQ(slot.hit_ground_normal.y, 1.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
