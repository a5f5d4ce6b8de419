#pragma once

// Binding of the operations of a bound state graph: each condition,
// behaviour and hook names its operation by text; the names the engine
// implements natively become native operations with the attributes they
// need, every other name stays a named operation for the graph host to
// resolve. Parameter elements become parameter records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tarvo-data/src/scoring/native_scoring.hpp"
#include "engine/tarvo-data/src/state_graph/binding.hpp"
#include "engine/tarvo-data/src/state_graph/stock_conditions.hpp"

namespace tarvo::data::state_graph {

// An operation of a bound graph: its element, its domain (0 action,
// 1 condition, anything else foreign) and its child elements.
struct GraphOperation {
  std::size_t element = 0;
  std::uint8_t domain = 0;
  std::vector<std::size_t> children;
};

// Conditions are in the condition domain; behaviours and hooks are actions.
std::vector<GraphOperation> list_graph_operations(const BoundStateGraph& graph,
                                                  const std::vector<StateGraphElement>& elements);

enum class NativeOperationKind : std::uint8_t {
  kCurrentState = 0,
  kHasAGIntent = 2,
  kTimeSinceLastInput = 3,
  kPhysicsSpeedCompare = 4,
  kPhysicsSpeedAndSlopeCompare = 5,
  kPhysFilteredState = 6,
  kIsGrinding = 7,
  kIsMirrored = 8,
  kIsRidingFakie = 9,
  kDisablePushBrake = 10,
  kLeafCondition = 11,
  kPhysicsRequestsDismount = 12,
  kIsLandingOnBoard = 13,
  kCreateMGIntentFromAGIntent = 14,
  kCreateMGTimeIntentFromAGIntent = 15,
  kCreateConstMGIntent = 16,
  kBoardAdjust = 17,
  kCreateTrickIntentFromGesture = 18,
  kFraskHook = 19,
  kBodyFlippingSignal = 20,
  kPrintText2D = 21,
  kNamed = 22,
};

enum class LeafConditionKind : std::uint8_t {
  kHasGestureIntent,
  kHasAnimAttribute,
  kInParentStateForTime,
  kGameplay,  // IsHandPlanting, IsFootPlanting, IsGrabbingObject
  kIsTricking,
  kIsDroppingIn,
  kIsInLocomotion,
  kDisableDismount,
  kTimeToLand,
};

// Which fields are meaningful depends on the kind (see the binder).
struct NativeOperation {
  NativeOperationKind kind = NativeOperationKind::kNamed;
  std::string text;       // state, intent, grind name, print text, override, or the name
  bool has_text = false;  // for the optional texts (grind name, override)
  NumericCondition comparison;
  bool along_tarvo_z = false;
  std::uint32_t physical_state = 0;  // "invalid" 0 .. "offboardair" 7
  std::uint32_t gesture_group = 0;   // "Square" 0 .. "N90Tail" 6
  LeafConditionKind leaf = LeafConditionKind::kIsTricking;
  FastString30Words attribute{};  // HasAnimAttribute
  std::int32_t sequence_id = -1;  // HasAnimAttribute
  GameplayCondition gameplay;
  std::uint8_t domain = 0;  // named operations
};

// Filter codes: 0 none, "negate" 1, "abs" 2, "oneMinus" 3, "clamp" 4,
// "angleFlip" 5, "angleRot90" 6, "angleRotN90" 7.
std::uint32_t parse_filter_name(std::optional<std::string_view> text);

struct BoundParameter {
  std::optional<std::string> name;
  std::optional<std::string> mg_intent;
  std::optional<std::string> mg_intent_mag;
  std::optional<std::string> mg_intent_angle;
  std::optional<std::string> ag_intent;
  std::optional<std::string> value;
  float value_number = 0;  // when `value` is present
  bool value_flag = false;
  std::optional<float> default_value;
  std::optional<float> scale;
  bool on_update = true;
  std::uint32_t filter1 = 0;
  std::uint32_t filter2 = 0;
  std::uint32_t fakie_filter = 0;
  std::uint32_t mirror_filter = 0;
  std::uint32_t angle_filter = 0;
  bool negate_on_mirror = true;
};

struct BoundOperation {
  NativeOperation operation;
  BoundParameter own;
  std::vector<BoundParameter> parameters;  // one per child element, in order
};

tarvo2::base::Result<std::vector<BoundOperation>, std::string> bind_graph_operations(
    const std::vector<GraphOperation>& operations, const std::vector<StateGraphElement>& elements);
tarvo2::base::Result<NativeOperation, std::string> bind_operation(
    std::uint8_t domain, const GraphAttributeMap& attributes);
BoundParameter bind_parameter(const GraphAttributeMap& attributes);

// "Square" 0, "Nose" 1, "Tail" 2, "90Nose" 3, "90Tail" 4, "N90Nose" 5,
// "N90Tail" 6; otherwise "HasGestureIntent has undefined group `{group}`".
tarvo2::base::Result<std::uint32_t, std::string> parse_gesture_group(std::string_view group);

// At most 20 intents, in insertion order.
struct NamedIntentList {
  static constexpr std::size_t kCapacity = 20;
  std::vector<std::pair<FastString30Words, float>> entries;
};
// False (and the list unchanged) when the list is full.
bool push_named_intent(NamedIntentList& list, std::string_view name, float value);

}  // namespace tarvo::data::state_graph
