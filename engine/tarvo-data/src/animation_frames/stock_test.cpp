#include "engine/tarvo-data/src/animation_frames/stock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/tarvo-data/src/sha256_hex.hpp"
#include "engine/tarvo-data/testing/fake_vbr.hpp"

namespace tarvo::data::animation_frames {
namespace {

using namespace tarvo::data::testing;

HierarchySpec skeleton(std::int32_t mirror_of_bone1 = -1) {
  HierarchySpec h;
  h.parents = {-1, 0};
  h.mirrors = {-1, mirror_of_bone1};
  h.parts = {{"ALL", 2, 0}};
  return h;
}

ClipSpec clip(std::uint32_t base, bool nan = false) {
  ClipSpec c;
  c.entries = {fake_entry(1, 2, base, nan)};
  return c;
}

class StockBanks : public ::testing::Test {
 protected:
  std::filesystem::path root;

  void SetUp() override {
    root = std::filesystem::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "private/stock/data/anim");
  }

  void write(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(root / "private/stock/data/anim" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // On-board: RIDE, TPOSE and a clip that fails to decode; off-board: WALK.
  void write_default(const HierarchySpec& off_skeleton = skeleton()) {
    AbinWriter on;
    on.add(abin::kRecordHierarchy, "SKEL", hierarchy_payload(skeleton()));
    on.add(abin::kRecordClip, "RIDE", clip_payload(clip(1)), abin::kCodecVbr);
    on.add(abin::kRecordClip, "RIDE", clip_payload(clip(5)), abin::kCodecVbr);
    on.add(abin::kRecordClip, "BROKEN", clip_payload(clip(1, true)), abin::kCodecVbr);
    on.add(abin::kRecordPose, "TPOSE", pose_payload({fake_entry(1, 2, 9)}), abin::kCodecVbr);
    on_bytes = on.finish();
    write("OnBoard.abin", on_bytes);
    AbinWriter off;
    off.add(abin::kRecordHierarchy, "SKEL", hierarchy_payload(off_skeleton));
    off.add(abin::kRecordClip, "WALK", clip_payload(clip(3)), abin::kCodecVbr);
    write("OffBoard.abin", off.finish());
  }

  std::vector<std::uint8_t> on_bytes;
};

TEST_F(StockBanks, LoadsBothBanksWithTheirDigests) {
  write_default();
  auto set = animation_banks::load_animation_banks(root.string());
  ASSERT_TRUE(set.has_value()) << set.error();
  ASSERT_EQ(set->banks.size(), 2u);
  EXPECT_EQ(set->digests[0], sha256_hex(on_bytes));
  auto catalogue = animation_banks::build_stock_animation_catalogue(*set);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
  EXPECT_EQ(animation_metadata::find_bank_source_of(*catalogue, "WALK")->name, "OffBoard.abin");
  EXPECT_EQ(animation_metadata::find_bank_source_of(*catalogue, "RIDE")->digest, set->digests[0]);
}

TEST_F(StockBanks, RejectsMismatchedOrMissingBanks) {
  write_default(skeleton(0));
  EXPECT_EQ(animation_banks::load_animation_banks(root.string()).error(),
            "Skater animation bank hierarchies differ");

  AbinWriter no_hierarchy;
  write("OffBoard.abin", no_hierarchy.finish());
  EXPECT_EQ(animation_banks::load_animation_banks(root.string()).error(),
            "ABIN at 0x0: missing hierarchy");

  std::filesystem::remove(root / "private/stock/data/anim/OnBoard.abin");
  auto missing = animation_banks::load_animation_banks(root.string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("OnBoard: ABIN at 0x0: " + root.string() +
                                          "/private/stock/data/anim/OnBoard.abin: "))
      << missing.error();
}

TEST_F(StockBanks, StoreDecodesOnFirstRequestAndRemembers) {
  write_default();
  auto set = animation_banks::load_animation_banks(root.string()).value();
  auto decoder = std::make_shared<FakeVbrDecoder>();
  auto store = build_stock_animation_frames(set, decoder);
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ(decoder->opened, 0);

  auto ride = require_stock_clip(*store, "ride");
  ASSERT_TRUE(ride.has_value()) << ride.error();
  EXPECT_EQ((*ride)->frames[0][0][0], 5.0f);  // the later record of the name
  EXPECT_EQ(require_stock_clip(*store, "RIDE").value(), *ride);
  EXPECT_EQ(decoder->opened, 1);
  EXPECT_EQ(require_stock_clip(*store, "WALK").value()->frames[0][1][0], 4.0f);

  const int before = decoder->opened;
  auto broken = require_stock_clip(*store, "BROKEN");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "BROKEN: Decoded stock frame is incomplete or nonfinite");
  EXPECT_EQ(require_stock_clip(*store, "BROKEN").error(), broken.error());
  EXPECT_EQ(decoder->opened, before + 1);

  EXPECT_EQ(require_stock_clip(*store, "fly").error(), "Missing stock animation clip fly");
  auto pose = require_stock_reference_pose(*store, "tpose");
  ASSERT_TRUE(pose.has_value()) << pose.error();
  EXPECT_EQ((*pose)->frame[1][0], 10.0f);
  EXPECT_EQ(require_stock_reference_pose(*store, 1, "tpose").error(),
            "Missing reference pose tpose in bank 1");
}

TEST_F(StockBanks, AClipInBothBanksIsAmbiguous) {
  write_default();
  AbinWriter off;
  off.add(abin::kRecordHierarchy, "SKEL", hierarchy_payload(skeleton()));
  off.add(abin::kRecordClip, "RIDE", clip_payload(clip(3)), abin::kCodecVbr);
  write("OffBoard.abin", off.finish());
  auto set = animation_banks::load_animation_banks(root.string()).value();
  EXPECT_EQ(build_stock_animation_frames(set, std::make_shared<FakeVbrDecoder>()).error(),
            "Ambiguous clip RIDE in multiple animation banks");
}

TEST(StockFramesConverted, ServesOneBank) {
  std::map<std::string, NativeClip, std::less<>> clips;
  clips["RIDE"] = NativeClip{"RIDE", {}, {}, 0, {}, {}, 0, false};
  auto store = converted_stock_animation_frames(std::move(clips), {NativePose{"TPose", {}, 0}});
  EXPECT_TRUE(require_stock_clip(store, "ride").has_value());
  EXPECT_EQ(require_stock_clip(store, "walk").error(),
            "Required decoded stock clip is absent: walk");
  EXPECT_EQ(require_stock_reference_pose(store, "TPOSE").value()->name, "TPose");
  EXPECT_EQ(require_stock_reference_pose(store, 1, "TPOSE").error(),
            "Converted animation data contains only one bank");
  EXPECT_EQ(require_stock_reference_pose(store, "A").error(),
            "Required stock reference pose is absent: A");
}

}  // namespace
}  // namespace tarvo::data::animation_frames
