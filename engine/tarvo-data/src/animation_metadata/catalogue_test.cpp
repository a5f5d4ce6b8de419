#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::animation_metadata {
namespace {

using namespace tarvo::data::testing;

const std::string kDigest(64, 'a');

abin::AnimationBank bank(const AbinWriter& w) {
  auto read = abin::read_abin_bank_wrapper(w.finish());
  if (!read) ADD_FAILURE() << read.error().display();
  return std::move(read).value();
}

AnimationCatalogue catalogue(const AbinWriter& w, std::string_view source = "OnBoard.abin") {
  auto built = read_bank_catalogue(bank(w), source, kDigest);
  if (!built) ADD_FAILURE() << built.error();
  return std::move(built).value();
}

BlendSpaceSpec small_blend_space() {
  BlendSpaceSpec spec;
  spec.dimensions = {"SPEED"};
  spec.children = {"SLOW", "FAST"};
  spec.simplices = {simple_simplex(1)};
  return spec;
}

TEST(AnimationCatalogue, ChecksTheSourceIdentity) {
  const AbinWriter empty;
  struct Case {
    std::string name;
    std::string digest;
    bool ok;
  };
  const Case cases[] = {
      {"OnBoard.abin", std::string(64, 'F'), true},
      {"OnBoard.abin", std::string(32, 'a') + std::string(32, 'B'), true},
      {"OnBoard.abin", std::string(63, 'a'), false},
      {"OnBoard.abin", std::string(65, 'a'), false},
      {"OnBoard.abin", std::string(63, 'a') + "g", false},
      {"", kDigest, false},
  };
  for (const Case& c : cases) {
    auto built = read_bank_catalogue(bank(empty), c.name, c.digest);
    EXPECT_EQ(built.has_value(), c.ok) << c.digest;
    if (!c.ok) {
      EXPECT_EQ(built.error(), "Invalid animation bank source identity");
    }
  }
  CollectedRecords none;
  EXPECT_EQ(parse_animation_bank_source(none, {2, "x", kDigest, 48}).error(),
            "Unsupported animation metadata version 2");
  EXPECT_EQ(parse_animation_bank_source(none, {1, "x", kDigest, 47}).error(),
            "Invalid animation bank source identity");
}

TEST(AnimationCatalogue, ResolvesTheLastRecordOfAName) {
  AbinWriter w;
  w.add(abin::kRecordClip, "RUN", clip_payload({}));
  const auto later_clip = w.add(abin::kRecordClip, "RUN", clip_payload({}));
  w.add(abin::kRecordClip, "BOTH", clip_payload({}));
  w.add(abin::kRecordBlendSpace, "BOTH", blend_space_payload(small_blend_space()));
  w.add(abin::kRecordClip, "DEEP", clip_payload({}));
  w.add(10, "DEEP", Bytes{});
  w.add(abin::kRecordPose, "TPOSE", pose_payload({}));
  const AnimationCatalogue cat = catalogue(w);

  EXPECT_EQ(cat.clips.at("RUN").size(), 2u);
  auto run = resolve_animation(cat, "run");
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->kind, AnimationKind::kClip);
  EXPECT_EQ(std::get<const ClipCandidate*>(run->candidate)->record_offset, later_clip);
  EXPECT_EQ(find_direct_clip(cat, "Run").value()->record_offset, later_clip);

  auto both = resolve_animation(cat, "BOTH");
  ASSERT_TRUE(both.has_value()) << both.error();
  EXPECT_EQ(both->kind, AnimationKind::kBlendSpace);
  EXPECT_EQ(std::get<const BlendSpace*>(both->candidate)->child_names[1], "FAST");

  EXPECT_EQ(resolve_animation(cat, "DEEP").error(),
            "Animation DEEP is tree type 10; tree evaluation is required");
  EXPECT_EQ(resolve_animation(cat, "TPOSE").error(), "Missing animation TPOSE in OnBoard.abin");
  EXPECT_EQ(find_direct_clip(cat, "none").error(), "Missing direct clip NONE");
  EXPECT_EQ(resolve_animation(cat, "").error(), "Invalid canonical FastString name \"\"");
  EXPECT_FALSE(find_direct_clip(cat, "a-b").has_value());
}

TEST(AnimationCatalogue, RejectsBadNodesAsAWhole) {
  AbinWriter w;
  w.add(abin::kRecordClip, "RUN", clip_payload({}));
  w.add(abin::kRecordPhaseBlend, "PB", phase_blend_payload("PHASE", {"ONE"}));
  auto built = read_bank_catalogue(bank(w), "OnBoard.abin", kDigest);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "PB: PhaseBlend needs two children");

  // A read failure shows its position.
  SelectionSpaceSpec narrow;
  narrow.candidates = {{"ONLY", {}}};
  narrow.stride = 16;
  AbinWriter r;
  const auto at = r.add(abin::kRecordSelectionSpace, "SS", selection_space_payload(narrow));
  auto read = read_bank_catalogue(bank(r), "OnBoard.abin", kDigest);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(),
            fmt::format("ABIN at {:#x}: selection candidate header too small", at + 48 + 16));
}

TEST(AnimationCatalogue, MergesBanksWithoutSharedNames) {
  AbinWriter on;
  on.add(abin::kRecordClip, "RIDE", clip_payload({}));
  AbinWriter off;
  off.add(abin::kRecordClip, "WALK", clip_payload({}));
  off.add(abin::kRecordSelector, "PICK", selector_payload("SIDE", {"WALK"}, {"L"}));
  AnimationCatalogue merged = catalogue(on);
  ASSERT_TRUE(merge_animation_catalogue(merged, catalogue(off, "OffBoard.abin")).has_value());
  ASSERT_EQ(merged.bank_sources.size(), 2u);
  EXPECT_EQ(find_bank_source_of(merged, "walk")->name, "OffBoard.abin");
  EXPECT_EQ(find_bank_source_of(merged, "RIDE")->name, "OnBoard.abin");
  EXPECT_EQ(find_bank_source_of(merged, "NONE"), nullptr);
  EXPECT_EQ(resolve_animation(merged, "pick").value().kind, AnimationKind::kSelector);

  // A name in both banks collides whatever its kinds, and leaves the
  // accumulated catalogue as it was.
  AbinWriter clash;
  clash.add(abin::kRecordBlendSpace, "RIDE", blend_space_payload(small_blend_space()));
  auto collided = merge_animation_catalogue(merged, catalogue(clash, "Extra.abin"));
  ASSERT_FALSE(collided.has_value());
  EXPECT_EQ(collided.error(), "Animation bank merge collides at RIDE");
  EXPECT_EQ(merged.bank_sources.size(), 2u);
  EXPECT_TRUE(merged.blend_spaces.empty());
}

}  // namespace
}  // namespace tarvo::data::animation_metadata
