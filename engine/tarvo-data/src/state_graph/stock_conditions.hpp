#pragma once

// The parameter readers that graph conditions share: the numeric comparison a
// condition node states, and the gameplay conditions that the action graph
// binds (hand plants, foot plants, grabbing an object). Only parsing lives
// here; the graph hosts evaluate what was bound.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tarvo-data/src/state_graph/graph_attributes.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::state_graph {

struct NumericCondition {
  // 0 none, 1 equal, 2 not equal, 3 greater, 4 less, 5 greater or equal,
  // 6 less or equal, 7 greater in absolute value.
  std::uint8_t comparison = 0;
  float threshold = 0;
  bool absolute = false;
  bool operator==(const NumericCondition&) const = default;
};

// Either `comparison` (a word) with `value`, or the first present of
// `equal`, `notEqual`, `greater`, `greaterThanAbs`, `less`, `greaterEqual`,
// `lessEqual` with its own number; `abs` sets absolute. Never fails.
NumericCondition parse_numeric_condition(const GraphAttributeMap& attributes);

enum class GameplayConditionKind : std::uint8_t {
  kGrabbingObject = 10,
  kHandPlanting = 15,
  kFootPlanting = 16,
};

struct GameplayCondition {
  GameplayConditionKind kind = GameplayConditionKind::kFootPlanting;
  std::uint8_t state = 0;      // hand plants: 0 air, 1 ground
  std::uint8_t direction = 2;  // hand plants: 0 backside, 1 frontside, 2 either
  bool operator==(const GameplayCondition&) const = default;
};

// Binds IsHandPlanting, IsFootPlanting and IsGrabbingObject; a hand plant
// needs `state` "air" or "ground".
tarvo2::base::Result<GameplayCondition, std::string> bind_gameplay_condition(
    std::string_view name, const GraphAttributeMap& attributes);

}  // namespace tarvo::data::state_graph
