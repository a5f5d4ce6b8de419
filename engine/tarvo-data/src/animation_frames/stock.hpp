#pragma once

// The store through which the sequel mode asks for stock clips and reference
// poses by name. In native form it holds the shared banks and decodes each
// clip or pose on its first request (once, even under concurrent requests),
// keeping the result, success or failure; in converted form it holds clips
// and poses decoded elsewhere, all of one bank.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tarvo-data/src/animation_banks/animation_banks.hpp"
#include "engine/tarvo-data/src/animation_frames/native.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo::data::animation_frames {

struct StockClipSlot {
  std::size_t bank = 0;
  std::uint64_t record_offset = 0;
  tarvo2::base::OnceCell<tarvo2::base::Result<NativeClip, std::string>> decoded;
};

struct StockPoseSlot {
  tarvo2::base::OnceCell<tarvo2::base::Result<NativePose, std::string>> decoded;
};

struct StockAnimationFrames {
  bool converted = false;

  // Native form.
  std::string digest;  // of the on-board bank
  std::vector<std::int32_t> parents;
  std::vector<std::int32_t> mirrors;
  std::vector<abin::BankHierarchyPart> parts;
  bool flag = false;
  std::vector<std::shared_ptr<const abin::AnimationBank>> banks;
  std::shared_ptr<const VbrDecoder> decoder;
  std::map<std::string, std::unique_ptr<StockClipSlot>, std::less<>> clips;
  std::map<std::pair<std::size_t, std::uint64_t>, std::unique_ptr<StockPoseSlot>> poses;
  std::map<std::pair<std::size_t, std::string>, std::uint64_t> pose_names;

  // Converted form.
  std::map<std::string, NativeClip, std::less<>> decoded_clips;
  std::vector<NativePose> decoded_poses;
};

tarvo2::base::Result<StockAnimationFrames, std::string> build_stock_animation_frames(
    const animation_banks::AnimationBankSet& set, std::shared_ptr<const VbrDecoder> decoder);
StockAnimationFrames converted_stock_animation_frames(
    std::map<std::string, NativeClip, std::less<>> clips, std::vector<NativePose> poses);

tarvo2::base::Result<const NativeClip*, std::string> require_stock_clip(
    const StockAnimationFrames& store, std::string_view name);
tarvo2::base::Result<const NativePose*, std::string> require_stock_reference_pose(
    const StockAnimationFrames& store, std::size_t bank, std::string_view name);
inline tarvo2::base::Result<const NativePose*, std::string> require_stock_reference_pose(
    const StockAnimationFrames& store, std::string_view name) {
  return require_stock_reference_pose(store, 0, name);
}

}  // namespace tarvo::data::animation_frames
