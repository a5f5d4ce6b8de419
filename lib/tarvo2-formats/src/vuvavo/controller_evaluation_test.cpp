#include "lib/tarvo2-formats/src/vuvavo/controller_evaluation.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

namespace tarvo2::formats::vuvavo {
namespace {

using K = VuvavoErrorKind;
using testing::Bytes;

// A one-frame VBR clip of two bones holding only constants, with its
// attributes.
Bytes constant_clip(std::vector<testing::AttributeSpec> attributes, float frames = 31.0f) {
  testing::VbrPartSpec vbr;
  vbr.frame_count = 1;
  vbr.dictionary = {0.75f};
  vbr.channels = testing::vbr_sqt_channels(0, 2);
  vbr.constant_indices.assign(20, 0);
  vbr.runs = {0, 6};
  vbr.blocks = {testing::VbrBlockSpec{}};
  testing::ClipSpec clip;
  clip.frame_count = frames;
  clip.frames_per_second = 30.0f;
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::vbr_header(vbr);
  part.data = testing::vbr_data(vbr);
  clip.parts = {part};
  clip.attributes = std::move(attributes);
  return testing::clip_payload(clip);
}

testing::AttributeSpec speed(float value) { return testing::attribute("speed", 0, -1, -1, value); }

VuvavoDatabase database() {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(2)));
  w.add_record(kClipRecord, "walk", constant_clip({speed(1.0f), testing::attribute("step", 0, 0.95f, 1.0f, 7)}),
               kVbrCompressionWord);
  w.add_record(kClipRecord, "run", constant_clip({speed(3.0f), testing::attribute("step", 0, 0.0f, 0.5f, 9)}),
               kVbrCompressionWord);
  w.add_record(kClipRecord, "sprint", constant_clip({speed(5.0f)}), kVbrCompressionWord);
  w.add_record(kPhaseBlendRecord, "move", testing::phase_blend_payload("speed", {"sprint", "walk", "run"}));
  w.add_record(kPhaseBlendRecord, "loop", testing::phase_blend_payload("speed", {"walk", "loop"}));
  w.add_record(kPhaseBlendRecord, "one", testing::phase_blend_payload("speed", {"walk"}));
  auto db = parse_vuvavo_database(w.bytes());
  EXPECT_TRUE(db.ok()) << db.error().message();
  return std::move(db).value();
}

const VuvavoController& named(const VuvavoDatabase& db, std::string_view name) {
  for (const auto& c : db.controllers) {
    if (c.name == name) return c;
  }
  throw std::out_of_range("no controller");
}

TEST(ControllerEvaluation, ChoosesBracketingChildren) {
  const VuvavoDatabase db = database();
  ControllerPath path;
  struct Case {
    float value;
    float threshold;
    std::string lower, upper;
    float u, v;
  };
  const std::vector<Case> cases = {
      {4.0f, 0.1f, "run", "sprint", 0.5f, 0.5f},
      {2.0f, 0.1f, "walk", "run", 0.5f, 0.5f},
      {0.0f, 0.0f, "walk", "run", 0.0f, 0.0f},
      {9.0f, 0.0f, "run", "sprint", 1.0f, 1.0f},
      {1.4f, 0.1f, "walk", "run", 0.2f, 0.125f * (0.125f * (4.0f - 4.0f * 0.125f))},
  };
  for (const Case& c : cases) {
    const std::vector<RuntimeAttribute> runtime = {{"speed", c.value}};
    const auto choice = select_phase_blend_children(db, named(db, "move"), runtime, c.threshold, path);
    ASSERT_TRUE(choice.ok()) << choice.error().message();
    EXPECT_EQ(choice->lower, c.lower) << c.value;
    EXPECT_EQ(choice->upper, c.upper) << c.value;
    EXPECT_FLOAT_EQ(choice->u, c.u) << c.value;
    EXPECT_NEAR(choice->v, c.v, 1e-6f) << c.value;
  }
  EXPECT_EQ(select_phase_blend_children(db, named(db, "move"), {}, 0, path).error(),
            vuvavo_error(K::kMissingPhaseBlendAttribute, "move", "speed"));
  const std::vector<RuntimeAttribute> runtime = {{"speed", 1.0f}};
  EXPECT_EQ(select_phase_blend_children(db, named(db, "one"), runtime, 0, path).error(),
            vuvavo_error(K::kPhaseBlendNeedsTwoChildren, "one", 1));
  EXPECT_TRUE(path.empty());
}

TEST(ControllerEvaluation, BlendsPosesWeightsAndDurations) {
  const VuvavoDatabase db = database();
  const std::vector<RuntimeAttribute> runtime = {{"speed", 2.0f}};
  const auto pose = sample_controller_pose(db, "move", db.hierarchy, 0.0f, runtime, 0.1f);
  ASSERT_TRUE(pose.ok()) << pose.error().message();
  EXPECT_EQ(pose->contributions, (std::vector<ClipWeight>{{"walk", 0.5f}, {"run", 0.5f}}));
  EXPECT_EQ(pose->duration, 1.0f);
  ASSERT_EQ(pose->pose.size(), 2u);
  EXPECT_EQ(pose->pose[0].rotation, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));

  EXPECT_EQ(sample_controller_pose(db, "loop", db.hierarchy, 0, runtime, 0).error(),
            vuvavo_error(K::kControllerCycle, "loop"));
  EXPECT_EQ(sample_controller_pose(db, "nobody", db.hierarchy, 0, runtime, 0).error(),
            vuvavo_error(K::kControllerNotFound, "nobody"));
  EXPECT_EQ(sample_controller_pose(db, "move", db.hierarchy, 0, runtime, 0.5f).error(),
            vuvavo_error(K::kInvalidPhaseBlendCullThreshold, 0.5f));
  EXPECT_TRUE(sample_controller_pose(db, "move", db.hierarchy, 0, runtime, 0.49f).ok());
  ControllerPath path;
  EXPECT_EQ(resolve_controller_coordinate(db, "walk", "step", runtime, path).error(),
            vuvavo_error(K::kClipScalarAttributeNotFound, "walk", "step"));
  EXPECT_EQ(*resolve_controller_coordinate(db, "move", "speed", runtime, path), 2.0f);

  EXPECT_EQ(blend_clip_weights({{"a", 1}}, {{"a", 1}}, 0.5f), (std::vector<ClipWeight>{{"a", 1}}));
  EXPECT_EQ(blend_clip_weights({{"a", 1}}, {{"b", 1}}, 1.0f), (std::vector<ClipWeight>{{"b", 1}}));
}

TEST(ControllerEvaluation, GathersAttributesByWindow) {
  const VuvavoDatabase db = database();
  const std::vector<RuntimeAttribute> runtime = {{"speed", 1.0f}};
  ControllerPath path;
  // walk lasts one second; its step window is 0.95 to 1.0.
  const auto wide = gather_controller_attributes(db, "walk", 0.2f, 0.9f, true, runtime, 0, 31, path);
  ASSERT_TRUE(wide.ok()) << wide.error().message();
  ASSERT_EQ(wide->size(), 2u);
  EXPECT_EQ((*wide)[0].kind, 6);
  EXPECT_EQ((*wide)[0].window_start, -1.0f);
  EXPECT_EQ((*wide)[1].kind, 9);
  const auto narrow = collect_controller_attributes(db, "walk", 0.2f, 0.9f, true, runtime, 0);
  ASSERT_TRUE(narrow.ok());
  EXPECT_EQ(narrow->size(), 1u);
  EXPECT_EQ(collect_controller_attributes(db, "walk", 0.95f, 0.2f, true, runtime, 0).error(),
            vuvavo_error(K::kInvalidAnimationTimeTransition, 0.2f, 0.95f));

  // Halfway between walk and run: the step windows and values blend.
  const std::vector<RuntimeAttribute> between = {{"speed", 2.0f}};
  const auto blended = gather_controller_attributes(db, "move", 0.25f, 0.0f, false, between, 0, 31, path);
  ASSERT_TRUE(blended.ok()) << blended.error().message();
  ASSERT_EQ(blended->size(), 2u);
  EXPECT_EQ(attribute_scalar((*blended)[0].attribute), 2.0f);
  EXPECT_EQ(attribute_scalar((*blended)[1].attribute), 8.0f);
  EXPECT_EQ((*blended)[1].window_start, 0.475f);
}

TEST(ControllerEvaluation, SharedChildrenEvaluateOnce) {
  // Forty phase blends, each over the next one and a clip: every level
  // reaches the next one several times, so without reuse the work doubles
  // per level.
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(2)));
  w.add_record(kClipRecord, "walk", constant_clip({speed(1.0f)}), kVbrCompressionWord);
  w.add_record(kClipRecord, "run", constant_clip({speed(3.0f)}), kVbrCompressionWord);
  for (int i = 0; i < 40; ++i) {
    const std::string next = i == 39 ? "run" : "p" + std::to_string(i + 1);
    w.add_record(kPhaseBlendRecord, "p" + std::to_string(i),
                 testing::phase_blend_payload("speed", {"walk", next}));
  }
  const auto db = parse_vuvavo_database(w.bytes());
  ASSERT_TRUE(db.ok()) << db.error().message();
  const std::vector<RuntimeAttribute> runtime = {{"speed", 2.0f}};
  const auto pose = sample_controller_pose(*db, "p0", db->hierarchy, 0.5f, runtime, 0.0f);
  ASSERT_TRUE(pose.ok()) << pose.error().message();
  EXPECT_EQ(pose->contributions, (std::vector<ClipWeight>{{"walk", 0.5f}, {"run", 0.5f}}));
  EXPECT_TRUE(collect_controller_attributes(*db, "p0", 0.5f, 0.2f, false, runtime, 0.0f).ok());
}

}  // namespace
}  // namespace tarvo2::formats::vuvavo
