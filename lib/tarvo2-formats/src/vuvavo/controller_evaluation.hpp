#pragma once

// Evaluating a database's controllers against runtime attribute values. A
// phase blend picks, among its children sorted by their coordinate (a clip's
// clip-wide scalar attribute, or a nested phase blend's blended coordinate),
// the two that bracket the runtime value of its attribute, and blends them.
// Poses come from the VBR clip sampler, so only VBR clips evaluate.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

struct RuntimeAttribute {
  std::string name;
  float value = 0;
};

struct PhaseBlendChoice {
  std::string lower;
  std::string upper;
  float u = 0;  // linear weight
  float v = 0;  // weight after culling and easing at the ends
};

struct ClipWeight {
  std::string name;
  float weight = 0;
  bool operator==(const ClipWeight&) const = default;
};

struct ControllerPose {
  std::vector<VuvavoSqt> pose;
  std::vector<ClipWeight> contributions;
  float duration = 0;
};

struct ControllerAttributeSample {
  VuvavoAttribute attribute;  // name and value as stored
  std::uint32_t marker = 0xFFFFFFFF;
  float window_start = -1.0f;  // seconds; -1 for a clip-wide attribute
  float window_end = -1.0f;
  std::uint8_t kind = 0;  // 6 clip-wide, 5 inside, 9 reached outside, 17 not reached
};

using RuntimeAttributes = std::span<const RuntimeAttribute>;
// The state of one evaluation: the names being evaluated, outermost first (a
// name met again is a cycle), and the results already computed. A name that
// evaluated once evaluates the same under any path (its reachable graph has
// no cycle, or the first evaluation would have failed), so shared children
// of a controller graph are evaluated once rather than once per route.
struct ControllerPath {
  std::vector<std::string> names;
  std::unordered_map<std::string, float> coordinates;  // name, NUL, attribute
  std::unordered_map<std::string, ControllerPose> poses;
  std::unordered_map<std::string, std::vector<ControllerAttributeSample>> gathered;  // name, NUL, mask

  bool empty() const { return names.empty(); }
};

VuvavoResult<PhaseBlendChoice> select_phase_blend_children(const VuvavoDatabase& db,
                                                           const VuvavoController& blend,
                                                           RuntimeAttributes attributes,
                                                           float threshold,
                                                           ControllerPath& path);

VuvavoResult<float> resolve_controller_coordinate(const VuvavoDatabase& db, std::string_view name,
                                                  std::string_view attribute,
                                                  RuntimeAttributes attributes,
                                                  ControllerPath& path);

VuvavoResult<ControllerPose> sample_controller_pose(const VuvavoDatabase& db,
                                                    std::string_view name,
                                                    const VuvavoHierarchy& hierarchy, float time,
                                                    RuntimeAttributes attributes, float threshold);

VuvavoResult<ControllerPose> evaluate_controller_pose(const VuvavoDatabase& db,
                                                      std::string_view name,
                                                      const VuvavoHierarchy& hierarchy, float time,
                                                      RuntimeAttributes attributes, float threshold,
                                                      ControllerPath& path);

VuvavoResult<std::vector<ControllerAttributeSample>> collect_controller_attributes(
    const VuvavoDatabase& db, std::string_view name, float current, float previous, bool wrapped,
    RuntimeAttributes attributes, float threshold);

VuvavoResult<std::vector<ControllerAttributeSample>> gather_controller_attributes(
    const VuvavoDatabase& db, std::string_view name, float current, float previous, bool wrapped,
    RuntimeAttributes attributes, float threshold, std::uint8_t mask, ControllerPath& path);

VuvavoResult<std::vector<ControllerAttributeSample>> blend_attribute_lists(
    const std::vector<ControllerAttributeSample>& lower,
    const std::vector<ControllerAttributeSample>& upper, float u);

std::vector<ClipWeight> blend_clip_weights(const std::vector<ClipWeight>& lower,
                                           const std::vector<ClipWeight>& upper, float v);

const std::string& controller_name(const VuvavoController& controller);
std::vector<std::string> controller_child_names(const VuvavoController& controller);

// The name and value of a gathered name-value attribute.
std::optional<std::pair<std::string, std::uint32_t>> controller_attribute_name_value(
    const ControllerAttributeSample& sample);

}  // namespace tarvo2::formats::vuvavo
