#pragma once

// Player state on the wire: the integer snapshot of one player at one tick,
// and frames of 1 to 8 consecutive snapshots range-coded against up to four
// reference snapshots that the receiver already holds. Coding is lossless on
// the integers; encoder and decoder start every frame from fresh models, so
// a frame depends only on its references, never on earlier frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/codec/range_coder.hpp"

namespace tarvo2::net::frames {

// Limits of the lists a snapshot may carry; longer lists cannot be coded.
inline constexpr std::size_t kMaxWordList = 1024;
inline constexpr std::size_t kMaxShortWordList = 64;
inline constexpr std::size_t kMaxPoseTransforms = 512;
inline constexpr std::size_t kMaxPoseValues = 1024;
inline constexpr std::size_t kMaxMixedValues = 1024;
inline constexpr std::size_t kMaxFrameSnapshots = 8;

// Four scale values, a unit rotation quaternion (norm 1024) and four
// translation values, all scaled by 1024.
using PoseTransform = std::array<std::int32_t, 12>;
inline constexpr PoseTransform kDefaultPoseTransform = {1024, 1024, 1024, 1024, 0, 0,
                                                        0,    1024, 0,    0,    0, 0};

// Built once and never changed, so that snapshots, histories and frame
// references can share it.
struct PoseBlock {
  std::vector<PoseTransform> pose_transforms;
  std::vector<std::int32_t> pose_values;
  // Entries 0-2 scaled by 1024, 3-6 by 16384 (a unit quaternion when the
  // list has exactly 8 entries), the rest by 256.
  std::vector<std::int32_t> mixed_values;
  std::array<std::int32_t, 4> pose_scalars{};
  bool operator==(const PoseBlock&) const = default;
};
using SharedPoseBlock = std::shared_ptr<const PoseBlock>;

struct QuantizedSnapshot {
  std::vector<std::uint32_t> word_list;
  std::vector<std::uint32_t> short_word_list;
  std::array<std::uint32_t, 12> state_words{};
  SharedPoseBlock pose_block;
  std::uint32_t tick = 0;
  // A unit quaternion scaled by 32768.
  std::array<std::int32_t, 4> orientation{};
  std::array<std::int32_t, 3> position{};
  std::int32_t scalar = 0;
};

// Equal values, pose blocks compared by content.
bool same_snapshot(const QuantizedSnapshot& a, const QuantizedSnapshot& b);

// Tick a is older than tick b when a - b, taken modulo 2^32 and read as a
// signed number, is negative.
constexpr bool tick_older(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) < 0;
}

struct SnapshotFrame {
  // Trailing zero bytes are left off: the decoder reads zeros past the end.
  std::vector<std::uint8_t> payload;
  // Ticks of R0 to R3, absent for a reference not used.
  std::array<std::optional<std::uint32_t>, 4> references;
  std::uint32_t first_tick = 0;
  std::uint8_t count = 0;
};

// R0: the newest acknowledged snapshot older than the frame; R1: one at
// least 2 ticks older than R0; R2: the newest with a pose block; R3: one
// with a pose block at least 8 ticks older than R2. R1 is only used with
// R0 and R3 only with R2. The pointers refer to snapshots the caller keeps.
struct FrameReferences {
  std::array<const QuantizedSnapshot*, 4> snapshots{};
};

// One adaptive model set per frame; the members follow the fields they code.
// A group of eight is picked from by the size of the context's distance from
// the prediction.
struct FrameModels {
  codec::ComponentModels orientation{};
  codec::ComponentModels position{};
  codec::ComponentModels scalar{};
  codec::ComponentModels transform_scale{};
  codec::ComponentModels transform_rotation{};
  codec::ComponentModels transform_translation{};
  codec::ComponentModels pose_scalars{};
  codec::ComponentModels pose_values{};
  codec::ComponentModels mixed_values{};
  codec::ComponentModels mixed_rotation{};
  codec::IntegerModel state_count{}, state_gap{};
  codec::IntegerModel word_count{}, word_gap{};
  codec::IntegerModel short_word_count{}, short_word_gap{};
  codec::IntegerModel tick_step{};
  codec::IntegerModel orientation_largest{};
  codec::IntegerModel list_length{};
  codec::IntegerModel rotation_largest{};
  codec::IntegerModel mixed_largest{};
  codec::BitContext pose_block{};
  codec::BitContext same_length{};
};

// The references while a frame is coded: R0 and R1 whole snapshots, R2 and
// R3 a tick with its pose block. They move on after every snapshot so that
// later snapshots are predicted from earlier ones of the same frame.
struct PoseReference {
  std::uint32_t tick = 0;
  const PoseBlock* block = nullptr;
};
struct RollingReferences {
  const QuantizedSnapshot* r0 = nullptr;
  const QuantizedSnapshot* r1 = nullptr;
  PoseReference r2;
  PoseReference r3;
};

RollingReferences rolling_references(const FrameReferences& references);
void advance_frame_references(RollingReferences& references, const QuantizedSnapshot& coded);

// Decoding failures are fixed short texts ("run length", "tick gap",
// "value out of range", "count out of range", "changed word out of range",
// "integer out of range").
using FrameError = std::string_view;

// Nothing when the count is not 1 to 8, the ticks do not increase or a list
// is longer than its limit.
std::optional<SnapshotFrame> pack_snapshot_frame(std::span<const QuantizedSnapshot> snapshots,
                                                 const FrameReferences& references);
// The references must be the snapshots with the ticks the frame names.
base::Result<std::vector<QuantizedSnapshot>, FrameError> unpack_snapshot_frame(
    const SnapshotFrame& frame, const FrameReferences& references);

// The bodies of the two above. The decoder fills `snapshots`, whose first
// tick is already set.
base::Result<void, FrameError> encode_snapshot_frame(codec::RangeEncoder& encoder,
                                                     std::span<const QuantizedSnapshot> snapshots,
                                                     const FrameReferences& references);
base::Result<void, FrameError> decode_snapshot_frame(codec::RangeDecoder& decoder,
                                                     std::span<QuantizedSnapshot> snapshots,
                                                     const FrameReferences& references);

// E(t; v0 at t0; v1 at t1): the rounded linear extrapolation to tick t of a
// value that was v1 at the older tick t1 and v0 at t0, saturated to 32 bits.
std::int32_t extrapolate_value(std::uint32_t t, std::int32_t v0, std::uint32_t t0, std::int32_t v1,
                               std::uint32_t t1);

// "malformed online message: " followed by the reason.
std::string format_malformed_message(std::string_view reason);

}  // namespace tarvo2::net::frames
