#pragma once

// Pose lists of the board collision publication: for each id of a source's
// id list that its map knows, the record's rotation as a quaternion and its
// position row, either as a listed pose (the pose twice and a value) or as a
// packed pose packet (the pose, the id and two quantised angles).

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"

namespace tarvo2::core::physics::assembly {

struct PoseObjectRecord {
  math::Matrix4 transform;  // rows 0 to 2 rotation, row 3 position
  uint32_t value;           // copied into listed poses
  float first_angle;        // radians, packed into bits 16 to 31
  float second_angle;       // radians, packed into bits 8 to 15
  uint8_t byte;             // packed into bits 0 to 7
};

using PoseObjectMap = std::unordered_map<uint32_t, PoseObjectRecord>;

struct Pose {
  math::Quaternion rotation;
  math::Vector4 position;  // the transform's position row, w included
};

struct ListedPose {
  Pose pose;
  Pose again;  // equal to `pose` when built
  uint32_t value;
};

struct PosePacket {
  Pose pose;
  uint32_t id;
  uint32_t packed;
};

// Ids are consumed from the front; the cursor's list is the source's.
struct PoseIdCursor {
  std::vector<uint32_t> ids;
  std::size_t next = 0;
};

Pose pose_of(const PoseObjectRecord& record);

// The packed word of a record: the first angle times 65535/(2 pi) in bits 16
// to 31, the second times 254/(pi/2) in bits 8 to 15 (each truncated, NaN as
// 0, wrapping within its field) and the byte in bits 0 to 7.
uint32_t pack_pose_angles(const PoseObjectRecord& record);

// The packet of the next id that has a record; none once the ids run out.
// With an empty map every id is consumed at once.
std::optional<PosePacket> pack_listed_pose_packet(PoseIdCursor& cursor, const PoseObjectMap& map);

// Listed poses of the ids found in the map, in id order.
std::vector<ListedPose> collect_listed_poses(std::vector<uint32_t> ids, const PoseObjectMap& map);

// Pose packets of the ids found in the map, in id order.
std::vector<PosePacket> collect_listed_pose_packets(std::vector<uint32_t> ids,
                                                    const PoseObjectMap& map);

}  // namespace tarvo2::core::physics::assembly
