#pragma once

// Sampling variable-bit-rate clips: frame pairs decoded through one block
// cache, bone-by-bone blending, whole clips at a normalized time into a
// hierarchy-sized pose, and poses that hold only constants.
//
// A pair of frames that straddles a block boundary, with the first frame at
// the end of its block or the second at the start of its own, reads the
// second frame for both: the blocks are coded independently and the step
// between them is kept rather than blended. TARVO2_DIAGNOSTIC_VBR_PAIR=linear
// (read once per process) blends such pairs as given.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vbr_frame.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

// Whether the pair switch is set to "linear" (read on first use).
bool vbr_pair_linear();

// The frame a pair (a, b) decodes first: b when the pair straddles a block
// boundary with a at the end of its block or b at the start of its own,
// unless `linear`; a otherwise.
std::uint32_t vbr_pair_first_frame(std::uint32_t a, std::uint32_t b, bool linear);

VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame(const VuvavoPartChannels& part,
                                                      std::uint32_t frame);

VuvavoResult<std::pair<std::vector<VuvavoSqt>, std::vector<VuvavoSqt>>> decode_vbr_frame_pair(
    const VuvavoPartChannels& part, std::uint32_t a, std::uint32_t b);

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_part_pair(const VuvavoPartChannels& part,
                                                          std::uint32_t a, std::uint32_t b,
                                                          float factor);

VuvavoResult<VuvavoSqt> blend_sqt(const VuvavoSqt& p, const VuvavoSqt& q, float factor);

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_clip_frames(const VuvavoClip& clip,
                                                            const VuvavoHierarchy& hierarchy,
                                                            std::uint32_t frame0,
                                                            std::uint32_t frame1, float fraction);

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_clip_normalized(const VuvavoClip& clip,
                                                                const VuvavoHierarchy& hierarchy,
                                                                float time);

// Storage that repeated clip samples reuse, so that sampling allocates
// nothing once the buffers have grown. The block caches are cleared at the
// start of every sample: each sample decodes as if with fresh caches.
struct VbrClipScratch {
  std::vector<VbrBlockCache> caches;
  std::vector<VuvavoSqt> first;
  std::vector<VuvavoSqt> second;
};

VuvavoResult<void> sample_vbr_clip_normalized_into(const VuvavoClip& clip,
                                                   const VuvavoHierarchy& hierarchy, float time,
                                                   VbrClipScratch& scratch,
                                                   std::vector<VuvavoSqt>& out);

std::optional<std::vector<VuvavoSqt>> constant_vbr_pose(const VuvavoPosePart& part);

}  // namespace tarvo2::formats::vuvavo
