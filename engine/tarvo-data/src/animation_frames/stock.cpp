#include "engine/tarvo-data/src/animation_frames/stock.hpp"

#include <fmt/format.h>

#include "engine/tarvo-data/src/fast_string.hpp"

namespace tarvo::data::animation_frames {

using tarvo2::base::Err;
using tarvo2::base::Result;

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return canonicalise_fast_string(a) == canonicalise_fast_string(b);
}

}  // namespace

Result<StockAnimationFrames, std::string> build_stock_animation_frames(
    const animation_banks::AnimationBankSet& set, std::shared_ptr<const VbrDecoder> decoder) {
  const abin::BankHierarchy* hierarchy =
      set.banks.empty() ? nullptr : abin::bank_hierarchy(*set.banks[0]);
  if (!hierarchy) return Err(std::string("Missing animation hierarchy"));
  StockAnimationFrames store;
  store.digest = set.digests.empty() ? std::string() : set.digests[0];
  store.parents = hierarchy->parents;
  store.mirrors = hierarchy->mirrors;
  store.parts = hierarchy->parts;
  store.flag = hierarchy->flag;
  store.decoder = std::move(decoder);
  for (std::size_t m = 0; m < set.banks.size(); ++m) {
    for (const abin::BankRecord& record : set.banks[m]->records) {
      if (record.kind == abin::kRecordClip) {
        auto& slot = store.clips[record.name];
        if (slot && slot->bank != m) {
          return Err(fmt::format("Ambiguous clip {} in multiple animation banks", record.name));
        }
        slot = std::make_unique<StockClipSlot>();
        slot->bank = m;
        slot->record_offset = record.offset;
      } else if (record.kind == abin::kRecordPose) {
        store.poses[{m, record.offset}] = std::make_unique<StockPoseSlot>();
        store.pose_names[{m, record.name}] = record.offset;
      }
    }
  }
  store.banks = set.banks;
  return store;
}

StockAnimationFrames converted_stock_animation_frames(
    std::map<std::string, NativeClip, std::less<>> clips, std::vector<NativePose> poses) {
  StockAnimationFrames store;
  store.converted = true;
  store.decoded_clips = std::move(clips);
  store.decoded_poses = std::move(poses);
  return store;
}

Result<const NativeClip*, std::string> require_stock_clip(const StockAnimationFrames& store,
                                                          std::string_view name) {
  const std::string key = canonicalise_fast_string(name);
  if (store.converted) {
    const auto it = store.decoded_clips.find(key);
    if (it == store.decoded_clips.end()) {
      return Err(fmt::format("Required decoded stock clip is absent: {}", name));
    }
    return &it->second;
  }
  const auto it = store.clips.find(key);
  if (it == store.clips.end()) return Err(fmt::format("Missing stock animation clip {}", name));
  StockClipSlot& slot = *it->second;
  const auto& result = slot.decoded.get_or_init([&] {
    return decode_native_clip(*store.banks[slot.bank], slot.record_offset, *store.decoder);
  });
  if (!result) return Err(result.error());
  return &result.value();
}

Result<const NativePose*, std::string> require_stock_reference_pose(
    const StockAnimationFrames& store, std::size_t bank, std::string_view name) {
  if (store.converted) {
    if (bank != 0) return Err(std::string("Converted animation data contains only one bank"));
    for (const NativePose& pose : store.decoded_poses) {
      if (equal_ignoring_ascii_case(pose.name, name)) return &pose;
    }
    return Err(fmt::format("Required stock reference pose is absent: {}", name));
  }
  const auto named = store.pose_names.find({bank, canonicalise_fast_string(name)});
  if (named == store.pose_names.end()) {
    return Err(fmt::format("Missing reference pose {} in bank {}", name, bank));
  }
  const auto slot = store.poses.find({bank, named->second});
  if (slot == store.poses.end()) {
    return Err(fmt::format("Missing reference pose {}:{:#x}", bank, named->second));
  }
  const auto& result = slot->second->decoded.get_or_init(
      [&] { return decode_native_pose(*store.banks[bank], named->second, *store.decoder); });
  if (!result) return Err(result.error());
  return &result.value();
}

}  // namespace tarvo::data::animation_frames
