#include "engine/tarvo-data/src/state_graph/operation_binding.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <utility>

namespace tarvo::data::state_graph {

using tarvo2::base::Err;

namespace {

constexpr std::array<std::string_view, 7> kGestureGroups{"Square", "Nose",    "Tail",   "90Nose",
                                                         "90Tail", "N90Nose", "N90Tail"};
constexpr std::array<std::string_view, 8> kPhysicalStates{
    "invalid", "ground", "air", "grind", "wipeout", "teleport", "offboard", "offboardair"};
constexpr std::array<std::string_view, 7> kFilters{"negate",    "abs",        "oneMinus",   "clamp",
                                                   "angleFlip", "angleRot90", "angleRotN90"};

std::optional<std::string> optional_text(const GraphAttributeMap& attributes,
                                         std::string_view key) {
  const auto value = graph_attribute_value(attributes, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::string text_or_empty(const GraphAttributeMap& attributes, std::string_view key) {
  return std::string(graph_attribute_value(attributes, key).value_or(""));
}

std::optional<float> optional_float(const GraphAttributeMap& attributes, std::string_view key) {
  if (find_graph_attribute(attributes, key) == nullptr) return std::nullopt;
  return graph_attribute_float(attributes, key, 0.0f);
}

// Toward zero; NaN is 0 and values past the range saturate.
std::int32_t saturating_int32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

using OperationResult = tarvo2::base::Result<NativeOperation, std::string>;

std::optional<LeafConditionKind> leaf_condition(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, LeafConditionKind>, 11> kLeaves{{
      {"HasGestureIntent", LeafConditionKind::kHasGestureIntent},
      {"HasAnimAttribute", LeafConditionKind::kHasAnimAttribute},
      {"InParentStateForTime", LeafConditionKind::kInParentStateForTime},
      {"IsHandPlanting", LeafConditionKind::kGameplay},
      {"IsFootPlanting", LeafConditionKind::kGameplay},
      {"IsGrabbingObject", LeafConditionKind::kGameplay},
      {"IsTricking", LeafConditionKind::kIsTricking},
      {"IsDroppingIn", LeafConditionKind::kIsDroppingIn},
      {"IsInLocomotion", LeafConditionKind::kIsInLocomotion},
      {"DisableDismount", LeafConditionKind::kDisableDismount},
      {"TimeToLand", LeafConditionKind::kTimeToLand},
  }};
  for (const auto& [leaf_name, kind] : kLeaves) {
    if (name == leaf_name) return kind;
  }
  return std::nullopt;
}

OperationResult bind_leaf_condition(LeafConditionKind leaf, std::string_view name,
                                    const GraphAttributeMap& attributes) {
  NativeOperation op;
  op.kind = NativeOperationKind::kLeafCondition;
  op.leaf = leaf;
  switch (leaf) {
    case LeafConditionKind::kHasGestureIntent:
      op.gesture_group = TARVO2_TRY(parse_gesture_group(text_or_empty(attributes, "group")));
      break;
    case LeafConditionKind::kHasAnimAttribute:
      op.attribute = pack_engine_fast_string30(text_or_empty(attributes, "attribute"));
      op.sequence_id = saturating_int32(graph_attribute_float(attributes, "sequenceid", -1.0f));
      op.comparison = parse_numeric_condition(attributes);
      break;
    case LeafConditionKind::kInParentStateForTime:
    case LeafConditionKind::kTimeToLand:
      op.comparison = parse_numeric_condition(attributes);
      break;
    case LeafConditionKind::kGameplay:
      op.gameplay = TARVO2_TRY(bind_gameplay_condition(name, attributes));
      break;
    default:
      break;
  }
  return op;
}

// Kinds 0 to 10, or none for any other name.
tarvo2::base::Result<std::optional<NativeOperation>, std::string> bind_physical_condition(
    std::string_view name, const GraphAttributeMap& attributes) {
  NativeOperation op;
  if (name == "CurrentState") {
    op.kind = NativeOperationKind::kCurrentState;
    op.text = text_or_empty(attributes, "state");
  } else if (name == "HasAGIntent") {
    op.kind = NativeOperationKind::kHasAGIntent;
    op.text = text_or_empty(attributes, "intent");
    op.comparison = parse_numeric_condition(attributes);
  } else if (name == "TimeSinceLastInput") {
    op.kind = NativeOperationKind::kTimeSinceLastInput;
    op.comparison = parse_numeric_condition(attributes);
  } else if (name == "PhysicsSpeedCompare") {
    op.kind = NativeOperationKind::kPhysicsSpeedCompare;
    op.along_tarvo_z = graph_attribute_bool(attributes, "alongTarvoZ", 0) != 0;
    op.comparison = parse_numeric_condition(attributes);
  } else if (name == "PhysicsSpeedAndSlopeCompare") {
    op.kind = NativeOperationKind::kPhysicsSpeedAndSlopeCompare;
    op.comparison = parse_numeric_condition(attributes);
  } else if (name == "PhysFilteredState") {
    op.kind = NativeOperationKind::kPhysFilteredState;
    const std::string state = text_or_empty(attributes, "state");
    const auto it = std::find(kPhysicalStates.begin(), kPhysicalStates.end(), state);
    if (it == kPhysicalStates.end()) {
      return Err(fmt::format("PhysFilteredState has undefined state `{}`", state));
    }
    op.physical_state = static_cast<std::uint32_t>(it - kPhysicalStates.begin());
  } else if (name == "IsGrinding") {
    op.kind = NativeOperationKind::kIsGrinding;
    if (auto grind = optional_text(attributes, "grindName")) {
      op.text = std::move(*grind);
      op.has_text = true;
    }
  } else if (name == "IsMirrored") {
    op.kind = NativeOperationKind::kIsMirrored;
  } else if (name == "IsRidingFakie") {
    op.kind = NativeOperationKind::kIsRidingFakie;
  } else if (name == "DisablePushBrake") {
    op.kind = NativeOperationKind::kDisablePushBrake;
  } else {
    return std::optional<NativeOperation>();
  }
  return std::optional<NativeOperation>(std::move(op));
}

// The graph host's names for the native actions and the two native
// conditions it answers itself; anything else stays named.
NativeOperation bind_action_by_name(std::uint8_t domain, std::string_view name) {
  NativeOperation op;
  static constexpr std::array<std::pair<std::string_view, NativeOperationKind>, 6> kActions{{
      {"CreateMGIntentFromAGIntent", NativeOperationKind::kCreateMGIntentFromAGIntent},
      {"CreateMGTimeIntentFromAGIntent", NativeOperationKind::kCreateMGTimeIntentFromAGIntent},
      {"CreateConstMGIntent", NativeOperationKind::kCreateConstMGIntent},
      {"BoardAdjust", NativeOperationKind::kBoardAdjust},
      {"FraskHook", NativeOperationKind::kFraskHook},
      {"BodyFlippingSignal", NativeOperationKind::kBodyFlippingSignal},
  }};
  if (domain == 0) {
    for (const auto& [action, kind] : kActions) {
      if (name == action) {
        op.kind = kind;
        return op;
      }
    }
  } else if (domain == 1) {
    if (name == "IsLandingOnBoard") {
      op.kind = NativeOperationKind::kIsLandingOnBoard;
      return op;
    }
    if (name == "PhysicsRequestsDismount") {
      op.kind = NativeOperationKind::kPhysicsRequestsDismount;
      return op;
    }
  }
  op.kind = NativeOperationKind::kNamed;
  op.text = std::string(name);
  op.domain = domain;
  return op;
}

}  // namespace

std::vector<GraphOperation> list_graph_operations(const BoundStateGraph& graph,
                                                  const std::vector<StateGraphElement>& elements) {
  std::vector<GraphOperation> out;
  out.reserve(graph.natives.size());
  for (const BoundNative& n : graph.natives) {
    out.push_back({n.element, static_cast<std::uint8_t>(n.kind == NativeKind::kCondition ? 1 : 0),
                   elements[n.element].children});
  }
  return out;
}

tarvo2::base::Result<std::uint32_t, std::string> parse_gesture_group(std::string_view group) {
  const auto it = std::find(kGestureGroups.begin(), kGestureGroups.end(), group);
  if (it == kGestureGroups.end()) {
    return Err(fmt::format("HasGestureIntent has undefined group `{}`", group));
  }
  return static_cast<std::uint32_t>(it - kGestureGroups.begin());
}

std::uint32_t parse_filter_name(std::optional<std::string_view> text) {
  if (!text) return 0;
  const auto it = std::find(kFilters.begin(), kFilters.end(), *text);
  return it == kFilters.end() ? 0 : static_cast<std::uint32_t>(it - kFilters.begin()) + 1;
}

tarvo2::base::Result<NativeOperation, std::string> bind_operation(
    std::uint8_t domain, const GraphAttributeMap& attributes) {
  const auto name = graph_attribute_value(attributes, "name");
  if (!name) return Err(std::string("operation has no name attribute"));
  if (domain == 1) {
    if (const auto leaf = leaf_condition(*name))
      return bind_leaf_condition(*leaf, *name, attributes);
    auto physical = TARVO2_TRY(bind_physical_condition(*name, attributes));
    if (physical) return std::move(*physical);
    return bind_action_by_name(domain, *name);
  }
  if (domain == 0) {
    NativeOperation op;
    if (*name == "PrintText2D") {
      op.kind = NativeOperationKind::kPrintText2D;
      op.text = text_or_empty(attributes, "text");
      return op;
    }
    if (*name == "CreateTrickIntentFromGesture") {
      op.kind = NativeOperationKind::kCreateTrickIntentFromGesture;
      op.gesture_group = TARVO2_TRY(
          parse_gesture_group(graph_attribute_value(attributes, "group").value_or("Square")));
      if (auto override_text = optional_text(attributes, "override")) {
        op.text = std::move(*override_text);
        op.has_text = true;
      }
      return op;
    }
  }
  return bind_action_by_name(domain, *name);
}

BoundParameter bind_parameter(const GraphAttributeMap& attributes) {
  BoundParameter p;
  p.name = optional_text(attributes, "name");
  p.mg_intent = optional_text(attributes, "MGIntent");
  p.mg_intent_mag = optional_text(attributes, "MGIntentMag");
  p.mg_intent_angle = optional_text(attributes, "MGIntentAngle");
  p.ag_intent = optional_text(attributes, "AGIntent");
  if (const StateGraphAttribute* value = find_graph_attribute(attributes, "value")) {
    p.value = value->value;
    p.value_number = std::bit_cast<float>(value->number);
    p.value_flag = value->flag != 0;
  }
  p.default_value = optional_float(attributes, "defaultValue");
  p.scale = optional_float(attributes, "scale");
  p.on_update = graph_attribute_bool(attributes, "onUpdate", 1) != 0;
  const auto filter1 = graph_attribute_value(attributes, "filter1");
  p.filter1 = parse_filter_name(filter1 ? filter1 : graph_attribute_value(attributes, "filter"));
  p.filter2 = parse_filter_name(graph_attribute_value(attributes, "filter2"));
  p.fakie_filter = parse_filter_name(graph_attribute_value(attributes, "fakieFilter"));
  p.mirror_filter = parse_filter_name(graph_attribute_value(attributes, "mirrorFilter"));
  p.angle_filter = parse_filter_name(graph_attribute_value(attributes, "angleFilter"));
  p.negate_on_mirror = graph_attribute_bool(attributes, "negateOnMirror", 1) != 0;
  return p;
}

tarvo2::base::Result<std::vector<BoundOperation>, std::string> bind_graph_operations(
    const std::vector<GraphOperation>& operations, const std::vector<StateGraphElement>& elements) {
  std::vector<BoundOperation> out;
  out.reserve(operations.size());
  for (const GraphOperation& operation : operations) {
    const StateGraphElement& element = elements[operation.element];
    const GraphAttributeMap attributes = build_graph_attribute_map(element.attributes);
    auto bound = bind_operation(operation.domain, attributes);
    if (!bound) {
      return Err(format_graph_element_error(elements, operation.element, bound.error()));
    }
    BoundOperation b{std::move(bound).value(), bind_parameter(attributes), {}};
    for (const std::size_t child : operation.children) {
      b.parameters.push_back(bind_parameter(build_graph_attribute_map(elements[child].attributes)));
    }
    out.push_back(std::move(b));
  }
  return out;
}

bool push_named_intent(NamedIntentList& list, std::string_view name, float value) {
  if (list.entries.size() >= NamedIntentList::kCapacity) return false;
  list.entries.emplace_back(pack_engine_fast_string30(name), value);
  return true;
}

}  // namespace tarvo::data::state_graph
