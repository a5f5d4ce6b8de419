#include "lib/tarvo2-core/src/physics/assembly/board_collision_pose_lists.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace tarvo2::core::physics::assembly {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void expect_vec4(const math::Vector4& v, float x, float y, float z, float w) {
  EXPECT_EQ(bits(v.x), bits(x));
  EXPECT_EQ(bits(v.y), bits(y));
  EXPECT_EQ(bits(v.z), bits(z));
  EXPECT_EQ(bits(v.w), bits(w));
}

PoseObjectRecord record_at(float x, float y, float z, uint32_t value = 0) {
  return {{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}}, value, 0, 0, 0};
}

TEST(ListedPoses, RepeatedIdsAndMissingIds) {
  const PoseObjectMap map{{5, record_at(1, 2, 3, 77)}};
  const std::vector<ListedPose> poses = collect_listed_poses({5, 9, 5}, map);
  ASSERT_EQ(poses.size(), 2u);
  for (const ListedPose& p : poses) {
    expect_vec4(p.pose.rotation, 0, 0, 0, 1);
    expect_vec4(p.pose.position, 1, 2, 3, 1);
    expect_vec4(p.again.rotation, 0, 0, 0, 1);
    expect_vec4(p.again.position, 1, 2, 3, 1);
    EXPECT_EQ(p.value, 77u);
  }
}

TEST(ListedPoses, NothingFoundGivesAnEmptyListWithoutStorage) {
  EXPECT_EQ(collect_listed_poses({1, 2}, {}).capacity(), 0u);
  EXPECT_EQ(collect_listed_poses({1, 2}, {{3, record_at(0, 0, 0)}}).capacity(), 0u);
  EXPECT_EQ(collect_listed_pose_packets({1, 2}, {{3, record_at(0, 0, 0)}}).capacity(), 0u);
}

TEST(PosePackets, PacksBothAnglesAndTheByte) {
  PoseObjectRecord r = record_at(4, 5, 6);
  r.first_angle = 3.14159274f;
  r.second_angle = 1.57079637f;
  r.byte = 7;
  const std::vector<PosePacket> packets = collect_listed_pose_packets({8, 3}, {{3, r}});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].id, 3u);
  EXPECT_EQ(packets[0].packed, (32767u << 16) | (254u << 8) | 7u);
  expect_vec4(packets[0].pose.position, 4, 5, 6, 1);
}

TEST(PosePackets, FieldsWrapAndSaturate) {
  struct Case {
    float first, second;
    uint32_t packed;
  };
  const float nan = std::bit_cast<float>(0x7fc00000u);
  for (const Case& c : {
           Case{0, 300.0f / 161.701416f, 44u << 8},        // 300 wraps to 44
           Case{-1.0f / 10430.219f, 0, 0xffffu << 16},    // -1 keeps its low bits
           Case{nan, nan, 0},                              // NaN converts to 0
           Case{1e30f, -1e30f, (0xffffu << 16) | 0},       // saturated to int64 bounds
       }) {
    PoseObjectRecord r = record_at(0, 0, 0);
    r.first_angle = c.first;
    r.second_angle = c.second;
    EXPECT_EQ(pack_pose_angles(r), c.packed) << c.first << ", " << c.second;
  }
}

TEST(PosePackets, EmptyMapConsumesTheWholeIdList) {
  PoseIdCursor cursor{{1, 2, 3}};
  EXPECT_FALSE(pack_listed_pose_packet(cursor, {}).has_value());
  EXPECT_EQ(cursor.next, 3u);
  PoseIdCursor partial{{1, 2, 3}};
  const PoseObjectMap map{{2, record_at(0, 0, 0)}};
  ASSERT_TRUE(pack_listed_pose_packet(partial, map).has_value());
  EXPECT_EQ(partial.next, 2u);
  EXPECT_FALSE(pack_listed_pose_packet(partial, map).has_value());
  EXPECT_EQ(partial.next, 3u);
}

}  // namespace
}  // namespace tarvo2::core::physics::assembly
