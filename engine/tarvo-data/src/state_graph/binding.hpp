#pragma once

// Binding of a compiled state graph: checks the element tree and turns it into
// typed lists of states, transitions, condition expressions and native
// objects (behaviours, conditions, hooks), linked by list indices. Binding is
// pure; the graph hosts attach their handlers to the natives by name later.
//
// Attribute values outside the words each field knows fall back to that
// field's default; only the shape of the tree can fail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tarvo-data/src/state_graph/state_graph.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::state_graph {

enum class NativeKind : std::uint8_t { kBehaviour = 0, kCondition = 1, kHook = 2 };
enum class NativeParentKind : std::uint8_t { kState = 0, kTransition = 1, kExpression = 2 };

inline constexpr std::string_view kUnknownGraphName = "__unknown__";

struct BoundState {
  std::optional<std::size_t> parent;
  std::optional<std::size_t> condition;         // expression index
  std::optional<std::size_t> interrupt_target;  // state index
  std::string name;
  std::vector<std::size_t> children;     // state indices
  std::vector<std::size_t> behaviours;   // native indices
  std::vector<std::size_t> transitions;  // transition indices
  std::size_t element = 0;
  std::uint32_t interruptable = 1;  // 1 "true", 0 "false", 2 an ancestor's name
  bool enabled = true;
  bool active = true;
};

struct BoundTransition {
  std::optional<std::size_t> target;
  std::optional<std::size_t> condition;
  std::vector<std::size_t> hooks;
  std::size_t element = 0;
  std::size_t source = 0;
  std::uint32_t priority = 0;  // "urgent" 3, "high" 2, "med" 1
  bool enabled = true;
};

struct ExpressionOperand {
  std::uint8_t kind = 0;  // 2 a nested expression, 3 a condition native
  std::size_t index = 0;
  bool operator==(const ExpressionOperand&) const = default;
};

struct BoundExpression {
  std::vector<ExpressionOperand> operands;
  std::size_t element = 0;
  std::uint32_t op = 0;  // "and" 1, "or" 2, "not" 3
  bool enabled = true;
};

struct BoundNative {
  NativeParentKind parent_kind = NativeParentKind::kState;
  std::size_t parent_index = 0;
  std::string name;
  std::vector<std::size_t> params;    // "param" element indices
  std::optional<std::uint32_t> mask;  // conditions: "always" 3, "sustain" 2, "postcond" 4, else 1
  std::size_t element = 0;
  NativeKind kind = NativeKind::kBehaviour;
  bool enabled = true;
};

struct BoundStateGraph {
  std::vector<BoundState> states;
  std::vector<BoundTransition> transitions;
  std::vector<BoundExpression> expressions;
  std::vector<BoundNative> natives;
  std::size_t root_state = 0;
};

tarvo2::base::Result<BoundStateGraph, std::string> bind_state_graph(
    const std::vector<StateGraphElement>& elements);

// The state a path names: "A.B" finds A from `start` searching ancestors,
// then B among A's children. A single name with ancestor search is the first
// matching child of the current state, else the state itself, else the same
// search from its parent. Names compare by their 32-bit FNV-1 hash.
std::optional<std::size_t> resolve_state_path(const std::vector<BoundState>& states,
                                              std::size_t start, std::string_view path,
                                              bool ancestor_search);

// "Graph {element name} at byte {offset}: {message}".
std::string format_graph_element_error(const std::vector<StateGraphElement>& elements,
                                       std::size_t element, std::string_view message);
// "{kind} `{name}`: {message}" wrapped for the native's element.
std::string format_graph_native_error(const std::vector<StateGraphElement>& elements,
                                      const BoundNative& native, std::string_view message);

std::uint32_t state_name_hash(std::string_view name);

}  // namespace tarvo::data::state_graph
