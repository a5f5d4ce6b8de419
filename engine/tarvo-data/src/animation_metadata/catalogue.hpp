#pragma once

// The name catalogue of animation banks: clips and tree nodes by canonical
// name, the identity of every bank merged in, and which bank defines each
// name. The on-board and off-board banks are catalogued one after the other
// and merged; a name may be defined by one bank only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/tarvo-data/src/animation_metadata/native.hpp"

namespace tarvo::data::animation_metadata {

inline constexpr std::uint32_t kAnimationMetadataVersion = 1;

struct BankSource {
  std::string name;    // e.g. "OnBoard.abin"
  std::string digest;  // SHA-256 as 64 hexadecimal digits
  std::uint64_t size = 0;
};

struct ClipCandidate {
  std::string name;
  std::vector<ClipAttributeRecord> attributes;
  std::uint64_t record_offset = 0;
  float timing1 = 0;
  float timing2 = 0;
  float frame_count = 0;
  std::uint32_t packed_word = 0;
};

struct OtherTreeNode {
  std::string name;
  std::uint64_t record_offset = 0;
  std::uint32_t kind = 0;
};

template <typename T>
using CandidateMap = std::map<std::string, std::vector<T>, std::less<>>;

struct AnimationCatalogue {
  std::vector<BankSource> bank_sources;
  CandidateMap<ClipCandidate> clips;
  CandidateMap<PhaseBlend> phase_blends;
  CandidateMap<BlendSpace> blend_spaces;
  CandidateMap<Selector> selectors;
  CandidateMap<SelectionSpace> selection_spaces;
  CandidateMap<OtherTreeNode> other_nodes;
  std::map<std::string, std::size_t, std::less<>> bank_of;
};

// What the records of one bank contribute, in record order.
struct CollectedRecords {
  std::vector<std::pair<ClipAttributes, abin::BankClip>> clips;
  std::vector<PhaseBlend> phase_blends;
  std::vector<BlendSpace> blend_spaces;
  std::vector<Selector> selectors;
  std::vector<SelectionSpace> selection_spaces;
  std::vector<OtherTreeNode> other_nodes;
};

struct BankIdentity {
  std::uint32_t version = kAnimationMetadataVersion;
  std::string source_name;
  std::string digest;
  std::uint64_t bank_size = 0;
};

using CatalogueResult = tarvo2::base::Result<AnimationCatalogue, std::string>;

CatalogueResult read_bank_catalogue(const abin::AnimationBank& bank, std::string_view source_name,
                                    std::string_view digest);
CatalogueResult parse_animation_bank_source(CollectedRecords records, const BankIdentity& identity);
// Leaves `accumulated` unchanged on failure.
tarvo2::base::Result<void, std::string> merge_animation_catalogue(AnimationCatalogue& accumulated,
                                                                  AnimationCatalogue incoming);

enum class AnimationKind : std::uint8_t {
  kClip = 0,
  kBlendSpace = 1,
  kPhaseBlend = 2,
  kSelector = 3,
  kSelectionSpace = 4,
};

struct ResolvedAnimation {
  AnimationKind kind = AnimationKind::kClip;
  std::variant<const ClipCandidate*, const BlendSpace*, const PhaseBlend*, const Selector*,
               const SelectionSpace*>
      candidate;
};

tarvo2::base::Result<ResolvedAnimation, std::string> resolve_animation(
    const AnimationCatalogue& catalogue, std::string_view name);
tarvo2::base::Result<const ClipCandidate*, std::string> find_direct_clip(
    const AnimationCatalogue& catalogue, std::string_view name);
const BankSource* find_bank_source_of(const AnimationCatalogue& catalogue, std::string_view name);

}  // namespace tarvo::data::animation_metadata
