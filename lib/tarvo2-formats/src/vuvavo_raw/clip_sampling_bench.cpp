// Sampling a 60-bone VBR clip at random normalized times, and a 60-bone RAW
// clip at random frames, into reused buffers. "allocs_per_sample" counts heap
// allocations after the buffers have grown: it must stay 0.
#include <benchmark/benchmark.h>

#include <random>

#include "lib/tarvo2-base/testing/counting_allocator.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vbr_sampling.hpp"
#include "lib/tarvo2-formats/src/vuvavo_raw/raw_sampling.hpp"
#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::vuvavo_raw;
using namespace tarvo2::formats::vuvavo;

namespace {

constexpr std::uint16_t kBones = 60;
constexpr std::uint16_t kFrames = 120;

vuvavo::VuvavoDatabase vbr_database() {
  // Scale constant, rotation animated on every bone, translation animated on
  // the first 20: 300 coefficient rows, 255 of them with one coded width.
  testing::VbrPartSpec vbr;
  vbr.frame_count = kFrames;
  vbr.scale_a = 1.5f;
  vbr.dictionary = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  vbr.channels = {{0, kBones, 0.5f, 1.5f, 3}, {kBones, 0, -1.0f, 1.0f, 4}, {20, 40, -50.0f, 50.0f, 3}};
  vbr.constant_indices.assign(kBones * 3 + 40 * 3, 2);
  vbr.runs = {0, kBones, kBones + 20, 40};
  vbr.widths.assign(kBones * 4 + 20 * 3, 0);
  for (std::size_t r = 0; r < 255; ++r) vbr.widths[r] = 0x6;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coefficient(-31, 31);
  for (std::size_t b = 0; b < kFrames / 8u; ++b) {
    testing::VbrBlockSpec block;
    block.quality = {0, 10, 20};
    block.rows.assign(vbr.widths.size(), {});
    for (std::size_t r = 0; r < 255; ++r) block.rows[r][0] = static_cast<std::int16_t>(coefficient(random));
    vbr.blocks.push_back(block);
  }
  testing::ClipSpec clip;
  clip.frame_count = kFrames;
  testing::PartSpec part;
  part.bones = kBones;
  part.header = testing::vbr_header(vbr);
  part.data = testing::vbr_data(vbr);
  clip.parts = {part};
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(kBones)));
  w.add_record(kClipRecord, "vbr", testing::clip_payload(clip), vuvavo::kVbrCompressionWord);
  return std::move(vuvavo::parse_vuvavo_database(w.bytes())).value();
}

vuvavo::VuvavoDatabase raw_database() {
  testing::HierarchySpec h = testing::single_part_hierarchy(kBones);
  h.parts = {{"upper", 30, 0, true, 0}, {"lower", 30, 30, true, 1}};
  testing::ClipSpec clip;
  clip.frame_count = kFrames;
  for (std::uint8_t p = 0; p < 2; ++p) {
    testing::PartSpec part;
    part.bones = 30;
    part.table_byte = p;
    const std::uint32_t all = (1u << 30) - 1;
    part.header = testing::raw_header(30, all, all, all);
    std::vector<VuvavoSqt> frame(30);
    for (std::uint16_t f = 0; f < kFrames; ++f) {
      const auto bytes = testing::raw_frame(frame, all, all, all);
      part.data.insert(part.data.end(), bytes.begin(), bytes.end());
    }
    clip.parts.push_back(part);
  }
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(h));
  w.add_record(kClipRecord, "raw", testing::clip_payload(clip), vuvavo::kRawCompressionWord);
  return std::move(vuvavo::parse_vuvavo_database(w.bytes())).value();
}

// Allocations per call of `sample` over 1000 calls made outside the timed
// loop (the benchmark library allocates a little of its own inside it).
template <typename Sample>
double allocations_per_sample(Sample&& sample) {
  constexpr int kSamples = 1000;
  const std::uint64_t before = g_allocations.load();
  for (int i = 0; i < kSamples; ++i) sample();
  return static_cast<double>(g_allocations.load() - before) / kSamples;
}

void report(benchmark::State& state, double allocations) {
  state.SetItemsProcessed(state.iterations());
  state.counters["poses_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_sample"] = allocations;
}

void BM_SampleVbrClip60Bones(benchmark::State& state) {
  const vuvavo::VuvavoDatabase db = vbr_database();
  std::mt19937 random(1);
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  vuvavo::VbrClipScratch scratch;
  std::vector<VuvavoSqt> pose;
  if (!vuvavo::sample_vbr_clip_normalized_into(db.clips[0], db.hierarchy, 0.5f, scratch, pose)) {
    state.SkipWithError("sample failed");
    return;
  }
  const auto sample = [&] {
    auto ok = vuvavo::sample_vbr_clip_normalized_into(db.clips[0], db.hierarchy, time(random), scratch, pose);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(pose.data());
  };
  const double allocations = allocations_per_sample(sample);
  for (auto _ : state) sample();
  report(state, allocations);
}
BENCHMARK(BM_SampleVbrClip60Bones);

void BM_SampleRawClip60Bones(benchmark::State& state) {
  const vuvavo::VuvavoDatabase db = raw_database();
  std::mt19937 random(2);
  std::uniform_int_distribution<std::uint64_t> frame(0, kFrames - 1);
  std::vector<VuvavoSqt> scratch;
  std::vector<VuvavoSqt> pose;
  if (!vuvavo_raw::decode_raw_animation_clip_into(db.clips[0], db.hierarchy, 0, scratch, pose)) {
    state.SkipWithError("sample failed");
    return;
  }
  const auto sample = [&] {
    auto ok = vuvavo_raw::decode_raw_animation_clip_into(db.clips[0], db.hierarchy, frame(random),
                                                         scratch, pose);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(pose.data());
  };
  const double allocations = allocations_per_sample(sample);
  for (auto _ : state) sample();
  report(state, allocations);
}
BENCHMARK(BM_SampleRawClip60Bones);

}  // namespace
