#include "lib/tarvo2-core/src/physics/assembly/board_collision_pose_lists.hpp"

#include <cmath>
#include <limits>

namespace tarvo2::core::physics::assembly {
namespace {

constexpr float kFirstAngleScale = 10430.219f;   // 65535 / (2 pi)
constexpr float kSecondAngleScale = 161.701416f;  // 254 / (pi / 2)

// Toward zero to a 64-bit integer, saturating; NaN gives 0.
int64_t saturating_to_int64(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.22337204e18f) return std::numeric_limits<int64_t>::max();
  if (x <= -9.22337204e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// The low bits of the converted value, wrapping within the field.
uint32_t field(float x, uint32_t mask) {
  return static_cast<uint32_t>(static_cast<uint64_t>(saturating_to_int64(x)) & mask);
}

}  // namespace

Pose pose_of(const PoseObjectRecord& record) {
  return {math::quat_from_rotation_matrix(record.transform), record.transform.rows[3]};
}

uint32_t pack_pose_angles(const PoseObjectRecord& record) {
  return field(record.first_angle * kFirstAngleScale, 0xffff) << 16 |
         field(record.second_angle * kSecondAngleScale, 0xff) << 8 | record.byte;
}

std::optional<PosePacket> pack_listed_pose_packet(PoseIdCursor& cursor, const PoseObjectMap& map) {
  if (map.empty()) {
    cursor.next = cursor.ids.size();
    return std::nullopt;
  }
  while (cursor.next < cursor.ids.size()) {
    const uint32_t id = cursor.ids[cursor.next++];
    const auto found = map.find(id);
    if (found == map.end()) continue;
    return PosePacket{pose_of(found->second), id, pack_pose_angles(found->second)};
  }
  return std::nullopt;
}

std::vector<ListedPose> collect_listed_poses(std::vector<uint32_t> ids, const PoseObjectMap& map) {
  std::vector<ListedPose> poses;
  if (map.empty()) return poses;
  for (const uint32_t id : ids) {
    const auto found = map.find(id);
    if (found == map.end()) continue;
    if (poses.empty()) poses.reserve(4);
    // The conversion runs twice on the same matrix and gives the same pose.
    poses.push_back({pose_of(found->second), pose_of(found->second), found->second.value});
  }
  return poses;
}

std::vector<PosePacket> collect_listed_pose_packets(std::vector<uint32_t> ids,
                                                    const PoseObjectMap& map) {
  PoseIdCursor cursor{std::move(ids)};
  std::vector<PosePacket> packets;
  while (std::optional<PosePacket> packet = pack_listed_pose_packet(cursor, map)) {
    if (packets.empty()) packets.reserve(4);
    packets.push_back(*packet);
  }
  return packets;
}

}  // namespace tarvo2::core::physics::assembly
