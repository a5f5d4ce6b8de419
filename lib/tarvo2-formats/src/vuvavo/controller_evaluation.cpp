#include "lib/tarvo2-formats/src/vuvavo/controller_evaluation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vbr_sampling.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

constexpr std::uint32_t kMinusOne = 0xBF800000;

bool in_unit_interval(float x) { return std::isfinite(x) && x >= 0.0f && x <= 1.0f; }

bool valid_threshold(float t) { return std::isfinite(t) && t >= 0.0f && t < 0.5f; }

bool on_path(const ControllerPath& path, std::string_view name) {
  return std::find(path.names.begin(), path.names.end(), name) != path.names.end();
}

std::string memo_key(std::string_view name, std::string_view detail) {
  std::string key(name);
  key.push_back('\0');
  key.append(detail);
  return key;
}

// The IEEE total order as a signed integer key.
std::int32_t total_order_key(float f) {
  const auto i = std::bit_cast<std::int32_t>(f);
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

const VuvavoClip* find_clip(const VuvavoDatabase& db, std::string_view name) {
  for (const VuvavoClip& c : db.clips) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const VuvavoController* find_controller(const VuvavoDatabase& db, std::string_view name) {
  for (const VuvavoController& c : db.controllers) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Pushes a name for the lifetime of the guard.
class PathEntry {
 public:
  PathEntry(ControllerPath& path, std::string_view name) : path_(path) {
    path_.names.emplace_back(name);
  }
  ~PathEntry() { path_.names.pop_back(); }
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;

 private:
  ControllerPath& path_;
};

}  // namespace

VuvavoResult<PhaseBlendChoice> select_phase_blend_children(const VuvavoDatabase& db,
                                                           const VuvavoController& controller,
                                                           RuntimeAttributes attributes,
                                                           float threshold,
                                                           ControllerPath& path) {
  const auto& blend = std::get<VuvavoPhaseBlend>(controller.kind);
  const auto runtime = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) {
    return a.name == blend.attribute_name;
  });
  if (runtime == attributes.end()) {
    return vuvavo_err(K::kMissingPhaseBlendAttribute, controller.name, blend.attribute_name);
  }
  const float c = runtime->value;
  struct Child {
    const std::string* name;
    float coordinate;
  };
  std::vector<Child> children;
  children.reserve(blend.children.size());
  for (const std::string& child : blend.children) {
    const float coordinate =
        TARVO2_TRY(resolve_controller_coordinate(db, child, blend.attribute_name, attributes, path));
    children.push_back(Child{&child, coordinate});
  }
  std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
    return total_order_key(a.coordinate) < total_order_key(b.coordinate);
  });
  const std::size_t g = children.size();
  if (g < 2) return vuvavo_err(K::kPhaseBlendNeedsTwoChildren, controller.name, g);
  const auto below = std::partition_point(children.begin(), children.end(),
                                          [&](const Child& x) { return x.coordinate < c; });
  const auto p = static_cast<std::size_t>(below - children.begin());
  const std::size_t m = std::clamp<std::size_t>(p, 1, g - 1);
  const std::size_t o = m - 1;
  const float lo = children[o].coordinate;
  const float hi = children[m].coordinate;
  const float span = hi - lo;
  const float u = span == 0.0f ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, (c - lo) / span));
  float v = u;
  if (u <= threshold) {
    v = 0.0f;
  } else if (u >= 1.0f - threshold) {
    v = 1.0f;
  } else {
    const float t = (u - threshold) / (1.0f - (threshold + threshold));
    if (m == g - 1 && t > 0.5f) {
      v = (t * (t * (8.0f - 4.0f * t)) - 4.0f * t) + 1.0f;
    } else if (o == 0 && t <= 0.5f) {
      v = t * (t * -(t * 4.0f - 4.0f));
    }
  }
  return PhaseBlendChoice{*children[o].name, *children[m].name, u, v};
}

VuvavoResult<float> resolve_controller_coordinate(const VuvavoDatabase& db, std::string_view name,
                                                  std::string_view attribute,
                                                  RuntimeAttributes attributes,
                                                  ControllerPath& path) {
  if (on_path(path, name)) return vuvavo_err(K::kControllerCycle, name);
  if (const VuvavoClip* clip = find_clip(db, name)) {
    for (const VuvavoAttribute& a : clip->attributes) {
      if (a.name == attribute && std::bit_cast<std::uint32_t>(a.window_start) == kMinusOne) {
        if (const auto value = attribute_scalar(a)) return *value;
        break;
      }
    }
    return vuvavo_err(K::kClipScalarAttributeNotFound, name, attribute);
  }
  if (const VuvavoController* controller = find_controller(db, name)) {
    if (!std::holds_alternative<VuvavoPhaseBlend>(controller->kind)) {
      return vuvavo_err(K::kControllerIsNotPhaseBlend, name);
    }
    const std::string key = memo_key(name, attribute);
    if (const auto found = path.coordinates.find(key); found != path.coordinates.end()) {
      return found->second;
    }
    PathEntry entry(path, name);
    const PhaseBlendChoice choice =
        TARVO2_TRY(select_phase_blend_children(db, *controller, attributes, 0.0f, path));
    const float f = TARVO2_TRY(resolve_controller_coordinate(db, choice.lower, attribute, attributes, path));
    const float h = TARVO2_TRY(resolve_controller_coordinate(db, choice.upper, attribute, attributes, path));
    const float coordinate = f + choice.u * (h - f);
    path.coordinates.emplace(key, coordinate);
    return coordinate;
  }
  return vuvavo_err(K::kControllerNotFound, name);
}

std::vector<ClipWeight> blend_clip_weights(const std::vector<ClipWeight>& lower,
                                           const std::vector<ClipWeight>& upper, float v) {
  std::vector<ClipWeight> out;
  const auto add = [&](const ClipWeight& w, float e) {
    if (e == 0.0f) return;
    for (ClipWeight& existing : out) {
      if (existing.name == w.name) {
        existing.weight += e;
        return;
      }
    }
    out.push_back(ClipWeight{w.name, e});
  };
  for (const ClipWeight& w : lower) add(w, (1.0f - v) * w.weight);
  for (const ClipWeight& w : upper) add(w, v * w.weight);
  return out;
}

VuvavoResult<ControllerPose> sample_controller_pose(const VuvavoDatabase& db,
                                                    std::string_view name,
                                                    const VuvavoHierarchy& hierarchy, float time,
                                                    RuntimeAttributes attributes, float threshold) {
  if (!in_unit_interval(time)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, time);
  if (!valid_threshold(threshold)) return vuvavo_err(K::kInvalidPhaseBlendCullThreshold, threshold);
  ControllerPath path;
  return evaluate_controller_pose(db, name, hierarchy, time, attributes, threshold, path);
}

VuvavoResult<ControllerPose> evaluate_controller_pose(const VuvavoDatabase& db,
                                                      std::string_view name,
                                                      const VuvavoHierarchy& hierarchy, float time,
                                                      RuntimeAttributes attributes, float threshold,
                                                      ControllerPath& path) {
  if (on_path(path, name)) return vuvavo_err(K::kControllerCycle, name);
  if (const VuvavoClip* clip = find_clip(db, name)) {
    ControllerPose out;
    out.pose = TARVO2_TRY(sample_vbr_clip_normalized(*clip, hierarchy, time));
    out.contributions.push_back(ClipWeight{clip->name, 1.0f});
    out.duration = clip_duration(*clip);
    return out;
  }
  if (const VuvavoController* controller = find_controller(db, name)) {
    if (!std::holds_alternative<VuvavoPhaseBlend>(controller->kind)) {
      return vuvavo_err(K::kControllerIsNotPhaseBlend, name);
    }
    if (const auto found = path.poses.find(std::string(name)); found != path.poses.end()) {
      return found->second;
    }
    PathEntry entry(path, name);
    const PhaseBlendChoice choice =
        TARVO2_TRY(select_phase_blend_children(db, *controller, attributes, threshold, path));
    const ControllerPose lower = TARVO2_TRY(
        evaluate_controller_pose(db, choice.lower, hierarchy, time, attributes, threshold, path));
    const ControllerPose upper = TARVO2_TRY(
        evaluate_controller_pose(db, choice.upper, hierarchy, time, attributes, threshold, path));
    if (lower.pose.size() != upper.pose.size()) {
      return vuvavo_err(K::kPhaseBlendPoseSizeMismatch, lower.pose.size(), upper.pose.size());
    }
    ControllerPose out;
    out.pose.reserve(lower.pose.size());
    for (std::size_t i = 0; i < lower.pose.size(); ++i) {
      out.pose.push_back(TARVO2_TRY(blend_sqt(lower.pose[i], upper.pose[i], choice.v)));
    }
    out.contributions = blend_clip_weights(lower.contributions, upper.contributions, choice.v);
    out.duration = lower.duration + choice.u * (upper.duration - lower.duration);
    path.poses.emplace(std::string(name), out);
    return out;
  }
  return vuvavo_err(K::kControllerNotFound, name);
}

VuvavoResult<std::vector<ControllerAttributeSample>> collect_controller_attributes(
    const VuvavoDatabase& db, std::string_view name, float current, float previous, bool wrapped,
    RuntimeAttributes attributes, float threshold) {
  if (!in_unit_interval(current)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, current);
  if (!in_unit_interval(previous)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, previous);
  if (!valid_threshold(threshold)) return vuvavo_err(K::kInvalidPhaseBlendCullThreshold, threshold);
  ControllerPath path;
  return gather_controller_attributes(db, name, current, previous, wrapped, attributes, threshold,
                                      0b00111, path);
}

VuvavoResult<std::vector<ControllerAttributeSample>> gather_controller_attributes(
    const VuvavoDatabase& db, std::string_view name, float current, float previous, bool wrapped,
    RuntimeAttributes attributes, float threshold, std::uint8_t mask, ControllerPath& path) {
  if (on_path(path, name)) return vuvavo_err(K::kControllerCycle, name);
  if (const VuvavoClip* clip = find_clip(db, name)) {
    if (!in_unit_interval(current)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, current);
    if (!in_unit_interval(previous)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, previous);
    if (wrapped && current >= previous) {
      return vuvavo_err(K::kInvalidAnimationTimeTransition, previous, current);
    }
    const float d = clip_duration(*clip);
    const float cur = d * current;
    const float prev = d * previous;
    std::vector<ControllerAttributeSample> out;
    for (const VuvavoAttribute& a : clip->attributes) {
      ControllerAttributeSample sample;
      if (std::bit_cast<std::uint32_t>(a.window_start) == kMinusOne) {
        sample.kind = 6;
      } else {
        const float ws = d * a.window_start;
        const float we = d * a.window_end;
        const bool reached = wrapped ? (cur >= ws || prev < we) : (cur >= ws && prev < we);
        sample.kind = !reached ? 17 : (cur < ws || cur > we) ? 9 : 5;
        if ((mask & 1) == 0 || (mask & sample.kind & 0b11100) == 0) continue;
        sample.window_start = ws;
        sample.window_end = we;
      }
      sample.attribute = a;
      out.push_back(std::move(sample));
    }
    return out;
  }
  if (const VuvavoController* controller = find_controller(db, name)) {
    if (!std::holds_alternative<VuvavoPhaseBlend>(controller->kind)) {
      return vuvavo_err(K::kControllerIsNotPhaseBlend, name);
    }
    const std::string key = memo_key(name, std::string(1, static_cast<char>(mask)));
    if (const auto found = path.gathered.find(key); found != path.gathered.end()) {
      return found->second;
    }
    PathEntry entry(path, name);
    const PhaseBlendChoice choice =
        TARVO2_TRY(select_phase_blend_children(db, *controller, attributes, threshold, path));
    std::vector<ControllerAttributeSample> out;
    if (choice.u < threshold) {
      out = TARVO2_TRY(gather_controller_attributes(db, choice.lower, current, previous, wrapped,
                                                    attributes, threshold, mask, path));
    } else if (choice.u > 1.0f - threshold) {
      out = TARVO2_TRY(gather_controller_attributes(db, choice.upper, current, previous, wrapped,
                                                    attributes, threshold, mask, path));
    } else {
      const auto lower = TARVO2_TRY(gather_controller_attributes(
          db, choice.lower, current, previous, wrapped, attributes, threshold, mask, path));
      const auto upper = TARVO2_TRY(gather_controller_attributes(
          db, choice.upper, current, previous, wrapped, attributes, threshold, 0b11111, path));
      out = TARVO2_TRY(blend_attribute_lists(lower, upper, choice.u));
    }
    path.gathered.emplace(key, out);
    return out;
  }
  return vuvavo_err(K::kControllerNotFound, name);
}

VuvavoResult<std::vector<ControllerAttributeSample>> blend_attribute_lists(
    const std::vector<ControllerAttributeSample>& lower,
    const std::vector<ControllerAttributeSample>& upper, float u) {
  std::vector<ControllerAttributeSample> out;
  std::size_t k = 0;
  const float w = 1.0f - u;
  const auto mix = [&](std::uint32_t l, std::uint32_t r) {
    return std::bit_cast<std::uint32_t>(w * std::bit_cast<float>(l) + u * std::bit_cast<float>(r));
  };
  for (const ControllerAttributeSample& l : lower) {
    std::size_t i = k;
    while (i < upper.size() && upper[i].attribute.name != l.attribute.name) ++i;
    if (i == upper.size()) continue;
    k = i;
    const ControllerAttributeSample& r = upper[i];
    ControllerAttributeSample merged = l;
    if ((l.kind & 0b10) == 0) {
      merged.window_start = w * l.window_start + u * r.window_start;
      merged.window_end = w * l.window_end + u * r.window_end;
    }
    const std::uint8_t kind = l.attribute.kind;
    if (kind != r.attribute.kind || (kind != 0 && kind != 1 && kind != 3)) {
      return vuvavo_err(K::kRuntimeAttributeTypeMismatch, l.attribute.name);
    }
    if (kind == 0) {
      merged.attribute.scalar_word = std::bit_cast<std::uint32_t>(
          std::bit_cast<float>(l.attribute.scalar_word) * w +
          u * std::bit_cast<float>(r.attribute.scalar_word));
    } else if (kind == 1) {
      for (std::size_t j = 0; j < 4; ++j) {
        merged.attribute.words[j] = mix(l.attribute.words[j], r.attribute.words[j]);
      }
    } else {
      const std::uint32_t value =
          mix(base::load_u32_be(l.attribute.name_value, 20), base::load_u32_be(r.attribute.name_value, 20));
      for (std::size_t j = 0; j < 4; ++j) {
        merged.attribute.name_value[20 + j] = static_cast<std::uint8_t>(value >> (24 - 8 * j));
      }
    }
    out.push_back(std::move(merged));
  }
  return out;
}

const std::string& controller_name(const VuvavoController& controller) { return controller.name; }

std::vector<std::string> controller_child_names(const VuvavoController& controller) {
  std::vector<std::string> out;
  if (const auto* b = std::get_if<VuvavoBlendSpace>(&controller.kind)) {
    out = b->names;
  } else if (const auto* p = std::get_if<VuvavoPhaseBlend>(&controller.kind)) {
    out = p->children;
  } else if (const auto* s = std::get_if<VuvavoSelector>(&controller.kind)) {
    for (const auto& c : s->children) out.push_back(c.attribute);
  } else if (const auto* q = std::get_if<VuvavoSequence>(&controller.kind)) {
    for (const auto& c : q->children) out.push_back(c.name);
  } else if (const auto* n = std::get_if<VuvavoNamePairs>(&controller.kind)) {
    for (const auto& c : n->pairs) out.push_back(c.first);
  }
  return out;
}

std::optional<std::pair<std::string, std::uint32_t>> controller_attribute_name_value(
    const ControllerAttributeSample& sample) {
  return read_name_value_attribute(sample.attribute);
}

}  // namespace tarvo2::formats::vuvavo
