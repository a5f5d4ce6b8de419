#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"

#include <fmt/format.h>

#include "engine/tarvo-data/src/fast_string.hpp"

namespace tarvo::data::animation_metadata {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

bool is_hex_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

template <typename T>
void add_names(const CandidateMap<T>& map, std::map<std::string, std::size_t, std::less<>>& names) {
  for (const auto& entry : map) names.emplace(entry.first, 0);
}

template <typename T>
void move_entries(CandidateMap<T>& into, CandidateMap<T>& from) {
  for (auto& [name, list] : from) into[name] = std::move(list);
}

template <typename T>
const std::vector<T>* find_list(const CandidateMap<T>& map, std::string_view name) {
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

template <typename T>
std::optional<std::uint64_t> greatest_offset(const std::vector<T>* list) {
  std::optional<std::uint64_t> best;
  if (!list) return best;
  for (const T& candidate : *list) {
    if (!best || candidate.record_offset > *best) best = candidate.record_offset;
  }
  return best;
}

template <typename T>
const T* first_at(const std::vector<T>* list, std::uint64_t offset) {
  if (!list) return nullptr;
  for (const T& candidate : *list) {
    if (candidate.record_offset == offset) return &candidate;
  }
  return nullptr;
}

Result<std::string, std::string> canonical_lookup_name(std::string_view name) {
  std::string canonical = canonicalise_fast_string(name);
  TARVO2_TRY(validate_canonical_fast_string(canonical, kFastString36));
  return canonical;
}

}  // namespace

CatalogueResult read_bank_catalogue(const abin::AnimationBank& bank, std::string_view source_name,
                                    std::string_view digest) {
  CollectedRecords collected;
  auto collect = [&]() -> abin::AbinResult<void> {
    for (const abin::BankRecord& record : bank.records) {
      TARVO2_TRY(record_range(bank.reader(), record.offset, record.offset + record.size));
      switch (record.kind) {
        case abin::kRecordPose:
        case abin::kRecordHierarchy:
        case abin::kRecordPhysicsSkeleton:
          break;
        case abin::kRecordClip:
          collected.clips.emplace_back(TARVO2_TRY(read_clip_attributes(bank, record)),
                                       *record.clip());
          break;
        case abin::kRecordBlendSpace:
          collected.blend_spaces.push_back(TARVO2_TRY(read_blend_space(bank, record)));
          break;
        case abin::kRecordPhaseBlend:
          collected.phase_blends.push_back(TARVO2_TRY(read_phase_blend(bank, record)));
          break;
        case abin::kRecordSelector:
          collected.selectors.push_back(TARVO2_TRY(read_selector(bank, record)));
          break;
        case abin::kRecordSelectionSpace:
          collected.selection_spaces.push_back(TARVO2_TRY(read_selection_space(bank, record)));
          break;
        default:
          collected.other_nodes.push_back(OtherTreeNode{record.name, record.offset, record.kind});
      }
    }
    return tarvo2::base::Ok{};
  };
  if (auto read = collect(); !read) return Err(read.error().display());
  return parse_animation_bank_source(
      std::move(collected), BankIdentity{kAnimationMetadataVersion, std::string(source_name),
                                         std::string(digest), bank.file_length});
}

CatalogueResult parse_animation_bank_source(CollectedRecords records,
                                            const BankIdentity& identity) {
  if (identity.version != kAnimationMetadataVersion) {
    return Err(fmt::format("Unsupported animation metadata version {}", identity.version));
  }
  if (identity.source_name.empty() || !is_hex_digest(identity.digest) || identity.bank_size < 48) {
    return Err(std::string("Invalid animation bank source identity"));
  }
  const std::uint64_t size = identity.bank_size;
  AnimationCatalogue catalogue;
  for (auto& [clip, header] : records.clips) {
    TARVO2_TRY(check_clip(clip, header, size));
    catalogue.clips[clip.clip_name].push_back(
        ClipCandidate{clip.clip_name, std::move(clip.attributes), clip.record_offset,
                      header.timing1, header.timing2, header.frame_count, header.packed_word});
  }
  for (PhaseBlend& node : records.phase_blends) {
    TARVO2_TRY(check_phase_blend(node, size));
    catalogue.phase_blends[node.name].push_back(std::move(node));
  }
  for (BlendSpace& node : records.blend_spaces) {
    TARVO2_TRY(validate_blend_space(node, size));
    catalogue.blend_spaces[node.name].push_back(std::move(node));
  }
  for (Selector& node : records.selectors) {
    TARVO2_TRY(check_selector(node, size));
    catalogue.selectors[node.name].push_back(std::move(node));
  }
  for (SelectionSpace& node : records.selection_spaces) {
    TARVO2_TRY(validate_selection_space(node, size));
    catalogue.selection_spaces[node.name].push_back(std::move(node));
  }
  for (OtherTreeNode& node : records.other_nodes) {
    if (!validate_canonical_fast_string(node.name, kFastString36) || node.record_offset >= size) {
      return Err(node.name + ": tree offset outside bank");
    }
    catalogue.other_nodes[node.name].push_back(std::move(node));
  }
  add_names(catalogue.clips, catalogue.bank_of);
  add_names(catalogue.phase_blends, catalogue.bank_of);
  add_names(catalogue.blend_spaces, catalogue.bank_of);
  add_names(catalogue.selectors, catalogue.bank_of);
  add_names(catalogue.selection_spaces, catalogue.bank_of);
  add_names(catalogue.other_nodes, catalogue.bank_of);
  catalogue.bank_sources.push_back(BankSource{identity.source_name, identity.digest, size});
  return catalogue;
}

Result<void, std::string> merge_animation_catalogue(AnimationCatalogue& accumulated,
                                                    AnimationCatalogue incoming) {
  for (const auto& entry : incoming.bank_of) {
    if (accumulated.bank_of.contains(entry.first)) {
      return Err("Animation bank merge collides at " + entry.first);
    }
  }
  const std::size_t base = accumulated.bank_sources.size();
  for (const auto& [name, bank] : incoming.bank_of) accumulated.bank_of.emplace(name, bank + base);
  for (BankSource& source : incoming.bank_sources) {
    accumulated.bank_sources.push_back(std::move(source));
  }
  move_entries(accumulated.clips, incoming.clips);
  move_entries(accumulated.phase_blends, incoming.phase_blends);
  move_entries(accumulated.blend_spaces, incoming.blend_spaces);
  move_entries(accumulated.selectors, incoming.selectors);
  move_entries(accumulated.selection_spaces, incoming.selection_spaces);
  move_entries(accumulated.other_nodes, incoming.other_nodes);
  return Ok{};
}

Result<ResolvedAnimation, std::string> resolve_animation(const AnimationCatalogue& catalogue,
                                                         std::string_view name) {
  const std::string key = TARVO2_TRY(canonical_lookup_name(name));
  const auto* clips = find_list(catalogue.clips, key);
  const auto* phase_blends = find_list(catalogue.phase_blends, key);
  const auto* blend_spaces = find_list(catalogue.blend_spaces, key);
  const auto* selectors = find_list(catalogue.selectors, key);
  const auto* selection_spaces = find_list(catalogue.selection_spaces, key);
  const auto* others = find_list(catalogue.other_nodes, key);
  std::optional<std::uint64_t> best;
  for (const auto& offset :
       {greatest_offset(clips), greatest_offset(phase_blends), greatest_offset(blend_spaces),
        greatest_offset(selectors), greatest_offset(selection_spaces), greatest_offset(others)}) {
    if (offset && (!best || *offset > *best)) best = offset;
  }
  if (!best) {
    const std::string source =
        catalogue.bank_sources.empty() ? std::string() : catalogue.bank_sources.front().name;
    return Err(fmt::format("Missing animation {} in {}", key, source));
  }
  if (const auto* c = first_at(clips, *best)) return ResolvedAnimation{AnimationKind::kClip, c};
  if (const auto* c = first_at(phase_blends, *best)) {
    return ResolvedAnimation{AnimationKind::kPhaseBlend, c};
  }
  if (const auto* c = first_at(blend_spaces, *best)) {
    return ResolvedAnimation{AnimationKind::kBlendSpace, c};
  }
  if (const auto* c = first_at(selectors, *best))
    return ResolvedAnimation{AnimationKind::kSelector, c};
  if (const auto* c = first_at(selection_spaces, *best)) {
    return ResolvedAnimation{AnimationKind::kSelectionSpace, c};
  }
  const OtherTreeNode* other = first_at(others, *best);
  return Err(fmt::format("Animation {} is tree type {}; tree evaluation is required", key,
                         other ? other->kind : 0));
}

Result<const ClipCandidate*, std::string> find_direct_clip(const AnimationCatalogue& catalogue,
                                                           std::string_view name) {
  const std::string key = TARVO2_TRY(canonical_lookup_name(name));
  const auto* clips = find_list(catalogue.clips, key);
  const ClipCandidate* best = nullptr;
  if (clips) {
    for (const ClipCandidate& candidate : *clips) {
      if (!best || candidate.record_offset >= best->record_offset) best = &candidate;
    }
  }
  if (!best) return Err("Missing direct clip " + key);
  return best;
}

const BankSource* find_bank_source_of(const AnimationCatalogue& catalogue, std::string_view name) {
  const auto it = catalogue.bank_of.find(canonicalise_fast_string(name));
  if (it == catalogue.bank_of.end() || it->second >= catalogue.bank_sources.size()) return nullptr;
  return &catalogue.bank_sources[it->second];
}

}  // namespace tarvo::data::animation_metadata
