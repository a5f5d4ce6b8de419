#include "engine/tarvo-data/src/state_graph/stock_conditions.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "lib/tarvo2-base/src/debug_format.hpp"

namespace tarvo::data::state_graph {

using tarvo2::base::Err;

NumericCondition parse_numeric_condition(const GraphAttributeMap& attributes) {
  NumericCondition out;
  out.absolute = graph_attribute_bool(attributes, "abs", 0) != 0;
  if (const auto word = graph_attribute_value(attributes, "comparison")) {
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> kWords{{
        {"NotEqual", 2},
        {"LessThan", 4},
        {"LessEqual", 6},
        {"GreaterThan", 3},
        {"GreaterEqual", 5},
    }};
    out.comparison = 1;
    for (const auto& [text, code] : kWords) {
      if (*word == text) out.comparison = code;
    }
    out.threshold = graph_attribute_float(attributes, "value", 0.0f);
    return out;
  }
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 7> kKeys{{
      {"equal", 1},
      {"notEqual", 2},
      {"greater", 3},
      {"greaterThanAbs", 7},
      {"less", 4},
      {"greaterEqual", 5},
      {"lessEqual", 6},
  }};
  for (const auto& [key, code] : kKeys) {
    if (find_graph_attribute(attributes, key) != nullptr) {
      out.comparison = code;
      out.threshold = graph_attribute_float(attributes, key, 0.0f);
      break;
    }
  }
  return out;
}

tarvo2::base::Result<GameplayCondition, std::string> bind_gameplay_condition(
    std::string_view name, const GraphAttributeMap& attributes) {
  GameplayCondition out;
  if (name == "IsGrabbingObject") {
    out.kind = GameplayConditionKind::kGrabbingObject;
  } else if (name == "IsFootPlanting") {
    out.kind = GameplayConditionKind::kFootPlanting;
  } else if (name == "IsHandPlanting") {
    out.kind = GameplayConditionKind::kHandPlanting;
    const auto state = graph_attribute_value(attributes, "state");
    if (state == "air") {
      out.state = 0;
    } else if (state == "ground") {
      out.state = 1;
    } else {
      return Err(fmt::format("IsHandPlanting has unauthored state {}",
                             tarvo2::base::debug(std::string(state.value_or("")))));
    }
    const auto dir = graph_attribute_value(attributes, "dir");
    out.direction = dir == "FS" ? 1 : dir == "BS" ? 0 : 2;
  } else {
    return Err(fmt::format("{} is not a gameplay condition", name));
  }
  return out;
}

}  // namespace tarvo::data::state_graph
