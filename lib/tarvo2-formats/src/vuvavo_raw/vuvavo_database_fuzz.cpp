// Arbitrary bytes as a Vuvavo database: when it loads, every clip is sampled
// at a few times (RAW clips frame by frame, VBR clips at normalized times),
// every pose is sampled, and every controller is evaluated and its
// attributes gathered. With TARVO2_FUZZ_SEED_DIR set, the first run writes
// seed databases built by the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/vuvavo/controller_evaluation.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vbr_sampling.hpp"
#include "lib/tarvo2-formats/src/vuvavo_raw/raw_sampling.hpp"
#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::vuvavo_raw;
using namespace tarvo2::formats::vuvavo;

namespace {

testing::Bytes vbr_clip(std::uint16_t frames) {
  testing::VbrPartSpec vbr;
  vbr.frame_count = frames;
  vbr.scale_a = 2.0f;
  vbr.dictionary = {0.25f, 0.75f};
  vbr.channels = testing::vbr_sqt_channels(1, 1);
  vbr.constant_indices = {0, 1, 0, 1, 1, 1, 1, 0, 1, 0};
  vbr.runs = {1, 1, 1, 1, 1, 1};
  vbr.widths = {0x1234, 0x21, 0, 0x3, 0, 0, 0x11, 0, 0, 0x5};
  for (std::size_t b = 0; b < (frames + 7u) / 8u; ++b) {
    testing::VbrBlockSpec block;
    block.quality = {1, 2, 3};
    block.rows.assign(vbr.widths.size(), {});
    block.rows[0] = {3, -1, 2, 0, 0, 0, 0, 0};
    block.rows[9] = {-9, 0, 0, 0, 0, 0, 0, 0};
    vbr.blocks.push_back(block);
  }
  testing::ClipSpec clip;
  clip.frame_count = frames;
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::vbr_header(vbr);
  part.data = testing::vbr_data(vbr);
  clip.parts = {part};
  clip.attributes = {testing::attribute("speed", 0, -1, -1, frames), testing::attribute("tag", 0, 0.1f, 0.6f, 1)};
  return testing::clip_payload(clip);
}

void write_seeds(const char* dir) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(2)));
  w.add_record(kClipRecord, "a", vbr_clip(9), vuvavo::kVbrCompressionWord);
  w.add_record(kClipRecord, "b", vbr_clip(17), vuvavo::kVbrCompressionWord);
  w.add_record(kPhaseBlendRecord, "blend", testing::phase_blend_payload("speed", {"a", "b", "blend"}));
  testing::ClipSpec raw;
  raw.frame_count = 2;
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::raw_header(2, 1, 3, 2, true);
  part.data = testing::Bytes(2 * 28, 0x3F);
  raw.parts = {part};
  w.add_record(kClipRecord, "raw", testing::clip_payload(raw), vuvavo::kRawCompressionWord);
  testing::PartSpec pose = part;
  pose.data.resize(28);
  w.add_record(kPoseRecord, "bind", testing::pose_payload({pose}), vuvavo::kRawCompressionWord);
  const testing::Bytes file = w.bytes();
  std::ofstream(std::string(dir) + "/database.abin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto db = vuvavo::parse_vuvavo_database(std::span<const std::uint8_t>(data, size));
  if (!db) {
    (void)db.error().message();
    return 0;
  }
  const float times[] = {0.0f, 0.37f, 1.0f};
  for (const vuvavo::VuvavoClip& clip : db->clips) {
    for (const float t : times) (void)vuvavo::sample_vbr_clip_normalized(clip, db->hierarchy, t);
    for (std::uint64_t f = 0; f < 3; ++f) {
      (void)vuvavo_raw::decode_raw_animation_clip(clip, db->hierarchy, f);
    }
    for (const vuvavo::VuvavoClipPart& part : clip.parts) (void)vuvavo::decode_vbr_frame_pair(part.channels, 7, 8);
  }
  for (const vuvavo::VuvavoPose& pose : db->poses) {
    (void)vuvavo_raw::sample_vuvavo_pose(pose, db->hierarchy);
    for (const vuvavo::VuvavoPosePart& part : pose.parts) (void)vuvavo::constant_vbr_pose(part);
  }
  std::vector<vuvavo::RuntimeAttribute> runtime;
  for (const vuvavo::VuvavoController& c : db->controllers) {
    if (const auto* blend = std::get_if<vuvavo::VuvavoPhaseBlend>(&c.kind)) {
      runtime.push_back(vuvavo::RuntimeAttribute{blend->attribute_name, 0.4f});
    }
  }
  for (const vuvavo::VuvavoController& c : db->controllers) {
    (void)vuvavo::controller_child_names(c);
    for (const float t : times) {
      if (auto pose = vuvavo::sample_controller_pose(*db, c.name, db->hierarchy, t, runtime, 0.1f)) {
        if (pose->pose.size() != db->hierarchy.bone_count()) std::abort();
      }
    }
    (void)vuvavo::collect_controller_attributes(*db, c.name, 0.2f, 0.9f, true, runtime, 0.1f);
    (void)vuvavo::collect_controller_attributes(*db, c.name, 0.9f, 0.2f, false, runtime, 0.0f);
  }
  return 0;
}
