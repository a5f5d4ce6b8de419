#pragma once

// The tree nodes of an animation bank (blend spaces over one to four
// parameters, phase blends, selectors, selection spaces) and the attribute
// records of its clips, read from their records and checked before the
// bank's catalogue accepts them. Reads fail with an AbinError at the
// offending offset; checks fail with a text that begins with the node's name.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tarvo-data/src/abin/bank.hpp"

namespace tarvo::data::animation_metadata {

// The payload's big-endian words; a trailing one to three bytes are dropped.
std::vector<std::uint32_t> payload_words(std::span<const std::uint8_t> payload);

struct BlendSimplex {
  std::vector<std::uint32_t> children;
  std::vector<std::vector<float>> matrix_rows;  // K values per vertex
  std::vector<std::vector<float>> normals;      // K values per vertex
  std::vector<float> scalars;
};

struct BlendSpace {
  std::string name;
  std::uint64_t record_offset = 0;
  std::vector<std::string> dimension_names;
  std::vector<std::string> child_names;
  std::vector<BlendSimplex> simplices;
};

struct PhaseBlend {
  std::string name;
  std::uint64_t record_offset = 0;
  std::string parameter_name;
  std::vector<std::string> child_names;
};

struct Selector {
  std::string name;
  std::uint64_t record_offset = 0;
  std::string parameter_name;
  std::string default_child;
  std::vector<std::string> child_names;
  std::vector<std::string> keys;
};

struct SelectionParameter {
  std::string name;
  std::uint32_t kept_word = 0;
  std::array<float, 3> metrics{};
};

struct SelectionCandidate {
  std::string name;
  std::vector<float> values;
};

struct SelectionSpace {
  std::string name;
  std::uint64_t record_offset = 0;
  std::vector<SelectionParameter> parameters;
  std::vector<SelectionCandidate> candidates;
};

struct ClipAttributeRecord {
  std::string name;
  std::vector<float> values;
  std::uint64_t record_offset = 0;
  float first = 0;
  float second = 0;
  std::uint8_t type = 0;
};

struct ClipAttributes {
  std::string clip_name;
  std::vector<ClipAttributeRecord> attributes;
  std::uint64_t record_offset = 0;
};

abin::AbinResult<BlendSpace> read_blend_space(const abin::AnimationBank& bank,
                                              const abin::BankRecord& record);
abin::AbinResult<PhaseBlend> read_phase_blend(const abin::AnimationBank& bank,
                                              const abin::BankRecord& record);
abin::AbinResult<Selector> read_selector(const abin::AnimationBank& bank,
                                         const abin::BankRecord& record);
abin::AbinResult<SelectionSpace> read_selection_space(const abin::AnimationBank& bank,
                                                      const abin::BankRecord& record);
abin::AbinResult<ClipAttributes> read_clip_attributes(const abin::AnimationBank& bank,
                                                      const abin::BankRecord& record);

using CheckResult = tarvo2::base::Result<void, std::string>;
CheckResult validate_blend_space(const BlendSpace& node, std::uint64_t bank_size);
CheckResult validate_selection_space(const SelectionSpace& node, std::uint64_t bank_size);
CheckResult check_phase_blend(const PhaseBlend& node, std::uint64_t bank_size);
CheckResult check_selector(const Selector& node, std::uint64_t bank_size);
// The clip header (from its bank record) and its attribute records.
CheckResult check_clip(const ClipAttributes& clip, const abin::BankClip& header,
                       std::uint64_t bank_size);

}  // namespace tarvo::data::animation_metadata
