#include "engine/tarvo-data/src/state_graph/binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "engine/tarvo-data/src/state_graph/graph_attributes.hpp"
#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::state_graph {

using tarvo2::base::Err;

namespace {

enum class BindingKind : std::uint8_t { kState = 0, kTransition = 1, kExpression = 2, kNative = 3 };

struct Binding {
  BindingKind kind;
  std::size_t index;
};

constexpr std::uint32_t kState = tarvo2::formats::attrib::hash_name32("state");
constexpr std::uint32_t kTransition = tarvo2::formats::attrib::hash_name32("transition");
constexpr std::uint32_t kExpression = tarvo2::formats::attrib::hash_name32("expression");
constexpr std::uint32_t kParam = tarvo2::formats::attrib::hash_name32("param");
constexpr std::uint32_t kBehaviour = tarvo2::formats::attrib::hash_name32("behaviour");
constexpr std::uint32_t kCondition = tarvo2::formats::attrib::hash_name32("condition");
constexpr std::uint32_t kHook = tarvo2::formats::attrib::hash_name32("hook");

std::uint32_t word_code(std::optional<std::string_view> text,
                        std::initializer_list<std::pair<std::string_view, std::uint32_t>> words,
                        std::uint32_t fallback) {
  if (!text) return fallback;
  for (const auto& [word, code] : words) {
    if (*text == word) return code;
  }
  return fallback;
}

bool flag_or_true(const GraphAttributeMap& map, std::string_view name) {
  return graph_attribute_bool(map, name, 1) != 0;
}

std::string_view native_kind_name(NativeKind kind) {
  switch (kind) {
    case NativeKind::kBehaviour:
      return "behaviour";
    case NativeKind::kCondition:
      return "condition";
    case NativeKind::kHook:
      return "hook";
  }
  return "native";
}

// The first child of a state whose name has the given hash.
using ChildLookup = std::function<std::optional<std::size_t>(std::size_t, std::uint32_t)>;

std::optional<std::size_t> resolve_single(const std::vector<BoundState>& states, std::size_t start,
                                          std::uint32_t hash, bool ancestor_search,
                                          const ChildLookup& matching_child) {
  if (!ancestor_search) return matching_child(start, hash);
  std::optional<std::size_t> current = start;
  while (current) {
    if (auto child = matching_child(*current, hash)) return child;
    if (state_name_hash(states[*current].name) == hash) return current;
    current = states[*current].parent;
  }
  return std::nullopt;
}

// `nearest` is the ancestor search of a single name (resolve_single with
// ancestor_search), `matching_child` the child lookup.
std::optional<std::size_t> resolve_path(std::size_t start, std::string_view path,
                                        bool ancestor_search, const ChildLookup& matching_child,
                                        const ChildLookup& nearest) {
  std::size_t current = start;
  while (true) {
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
      const std::uint32_t hash = state_name_hash(path);
      return ancestor_search ? nearest(current, hash) : matching_child(current, hash);
    }
    const auto found = nearest(current, state_name_hash(path.substr(0, dot)));
    if (!found) return std::nullopt;
    current = *found;
    path.remove_prefix(dot + 1);
    ancestor_search = false;
  }
}

// Binding resolves a path for every transition; a map from (state, child
// name hash) to the first such child keeps each step constant-time however
// many children a state has.
class ChildIndex {
 public:
  explicit ChildIndex(const std::vector<BoundState>& states) {
    for (std::size_t s = 0; s < states.size(); ++s) {
      for (const std::size_t c : states[s].children) {
        first_.try_emplace(key(s, state_name_hash(states[c].name)), c);
      }
    }
  }
  std::optional<std::size_t> operator()(std::size_t state, std::uint32_t hash) const {
    const auto it = first_.find(key(state, hash));
    if (it == first_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static std::uint64_t key(std::size_t state, std::uint32_t hash) {
    return (static_cast<std::uint64_t>(state) << 32) | hash;
  }
  std::unordered_map<std::uint64_t, std::size_t> first_;
};

// The ancestor searches of binding, answered during one depth-first walk of
// the state tree instead of by climbing from every state and transition
// (which costs the square of a deep graph). Per name hash, a stack holds
// what each state on the path from the root to the visited state would match
// (its first child of that name, else itself), deepest last.
class AncestorSearch {
 public:
  AncestorSearch(const std::vector<BoundState>& states, const ChildIndex& children)
      : states_(states),
        children_(children),
        hashes_(states.size()),
        depth_(states.size()),
        on_path_(states.size(), false),
        enter_(states.size()),
        leave_(states.size()) {
    for (std::size_t s = 0; s < states.size(); ++s) hashes_[s] = state_name_hash(states[s].name);
  }

  // Visits every state from `root` down, calling `at(state)` while the
  // state is the deepest on the path.
  template <typename AtState>
  void walk(std::size_t root, AtState&& at) {
    struct Open {
      std::size_t state;
      std::size_t next_child;
      std::size_t pushed_from;
    };
    std::vector<Open> path;
    std::size_t clock = 0;
    auto enter = [&](std::size_t s, std::size_t depth) {
      enter_[s] = clock++;
      depth_[s] = depth;
      on_path_[s] = true;
      const std::size_t from = pushed_.size();
      for (const std::size_t c : states_[s].children) {
        if (children_(s, hashes_[c]) == c) push(hashes_[c], depth, c);
      }
      if (!children_(s, hashes_[s])) push(hashes_[s], depth, s);
      path.push_back({s, 0, from});
      at(s);
    };
    enter(root, 0);
    while (!path.empty()) {
      Open& top = path.back();
      const std::vector<std::size_t>& kids = states_[top.state].children;
      if (top.next_child < kids.size()) {
        const std::size_t child = kids[top.next_child++];
        enter(child, path.size());
        continue;
      }
      leave_[top.state] = clock++;
      on_path_[top.state] = false;
      for (std::size_t i = pushed_.size(); i > top.pushed_from; --i)
        matches_[pushed_[i - 1]].pop_back();
      pushed_.resize(top.pushed_from);
      path.pop_back();
    }
  }

  // The ancestor search from `state`, which is on the path or below it by
  // as many levels as path segments have descended.
  std::optional<std::size_t> nearest(std::size_t state, std::uint32_t hash) const {
    while (!on_path_[state]) {
      if (auto child = children_(state, hash)) return child;
      if (hashes_[state] == hash) return state;
      state = *states_[state].parent;
    }
    const auto it = matches_.find(hash);
    if (it == matches_.end()) return std::nullopt;
    const auto& stack = it->second;
    const auto above =
        std::upper_bound(stack.begin(), stack.end(), depth_[state],
                         [](std::size_t depth, const Match& m) { return depth < m.depth; });
    if (above == stack.begin()) return std::nullopt;
    return std::prev(above)->state;
  }

  // After the walk: whether `ancestor` is `state` or one of its ancestors.
  bool is_ancestor(std::size_t ancestor, std::size_t state) const {
    return enter_[ancestor] <= enter_[state] && leave_[state] <= leave_[ancestor];
  }

 private:
  struct Match {
    std::size_t depth;
    std::size_t state;
  };
  void push(std::uint32_t hash, std::size_t depth, std::size_t state) {
    matches_[hash].push_back({depth, state});
    pushed_.push_back(hash);
  }

  const std::vector<BoundState>& states_;
  const ChildIndex& children_;
  std::vector<std::uint32_t> hashes_;
  std::vector<std::size_t> depth_;
  std::vector<bool> on_path_;
  std::vector<std::size_t> enter_;
  std::vector<std::size_t> leave_;
  std::unordered_map<std::uint32_t, std::vector<Match>> matches_;
  std::vector<std::uint32_t> pushed_;  // hashes pushed by the states on the path, in order
};

}  // namespace

std::uint32_t state_name_hash(std::string_view name) {
  return tarvo2::base::fnv1_32(name);
}

std::optional<std::size_t> resolve_state_path(const std::vector<BoundState>& states,
                                              std::size_t start, std::string_view path,
                                              bool ancestor_search) {
  const ChildLookup scan = [&](std::size_t state,
                               std::uint32_t hash) -> std::optional<std::size_t> {
    for (const std::size_t child : states[state].children) {
      if (state_name_hash(states[child].name) == hash) return child;
    }
    return std::nullopt;
  };
  const ChildLookup nearest = [&](std::size_t state, std::uint32_t hash) {
    return resolve_single(states, state, hash, true, scan);
  };
  return resolve_path(start, path, ancestor_search, scan, nearest);
}

std::string format_graph_element_error(const std::vector<StateGraphElement>& elements,
                                       std::size_t element, std::string_view message) {
  const StateGraphElement& e = elements[element];
  return fmt::format("Graph {} at byte {}: {}", e.name, e.offset, message);
}

std::string format_graph_native_error(const std::vector<StateGraphElement>& elements,
                                      const BoundNative& native, std::string_view message) {
  return format_graph_element_error(
      elements, native.element,
      fmt::format("{} `{}`: {}", native_kind_name(native.kind), native.name, message));
}

tarvo2::base::Result<BoundStateGraph, std::string> bind_state_graph(
    const std::vector<StateGraphElement>& elements) {
  BoundStateGraph g;
  const std::size_t count = elements.size();
  std::vector<std::optional<std::size_t>> parents(count);
  std::vector<std::optional<Binding>> bindings(count);

  for (std::size_t i = 0; i < count; ++i) {
    const StateGraphElement& e = elements[i];
    auto fail = [&](std::string_view message) {
      return Err(format_graph_element_error(elements, i, message));
    };
    for (const std::size_t c : e.children) {
      if (c <= i || c >= count || parents[c]) return fail("invalid preorder ownership");
      parents[c] = i;
    }
    const std::optional<Binding> parent = parents[i] ? bindings[*parents[i]] : std::nullopt;
    const GraphAttributeMap attributes = build_graph_attribute_map(e.attributes);

    bool enabled = flag_or_true(attributes, "enabled");
    if (parent) {
      bool parent_enabled = true;
      switch (parent->kind) {
        case BindingKind::kState:
          parent_enabled = g.states[parent->index].enabled;
          break;
        case BindingKind::kTransition:
          parent_enabled = g.transitions[parent->index].enabled;
          break;
        case BindingKind::kExpression:
          parent_enabled = g.expressions[parent->index].enabled;
          break;
        case BindingKind::kNative:
          parent_enabled = g.natives[parent->index].enabled;
          break;
      }
      if (!parent_enabled) enabled = false;
    }
    std::string name(graph_attribute_value(attributes, "name").value_or(kUnknownGraphName));
    const std::uint32_t kind = graph_name_hash(e.name);

    if (kind == kState) {
      const bool root = !parent && i == 0;
      if (!root && (!parent || parent->kind != BindingKind::kState)) {
        return fail("state requires a state parent");
      }
      BoundState s;
      if (parent) s.parent = parent->index;
      s.name = std::move(name);
      s.element = i;
      // Absent means "true"; any other word names the ancestor that may
      // interrupt this state.
      const auto interruptable = graph_attribute_value(attributes, "interruptable");
      s.interruptable =
          word_code(interruptable, {{"true", 1}, {"false", 0}}, interruptable ? 2 : 1);
      s.enabled = enabled;
      s.active = flag_or_true(attributes, "active");
      const std::size_t index = g.states.size();
      if (parent) g.states[parent->index].children.push_back(index);
      g.states.push_back(std::move(s));
      bindings[i] = Binding{BindingKind::kState, index};
    } else if (kind == kTransition) {
      if (!parent || parent->kind != BindingKind::kState) {
        return fail("transition requires a state parent");
      }
      BoundTransition t;
      t.element = i;
      t.source = parent->index;
      t.priority = word_code(graph_attribute_value(attributes, "priority"),
                             {{"urgent", 3}, {"high", 2}, {"med", 1}}, 0);
      t.enabled = enabled;
      const std::size_t index = g.transitions.size();
      g.states[parent->index].transitions.push_back(index);
      g.transitions.push_back(std::move(t));
      bindings[i] = Binding{BindingKind::kTransition, index};
    } else if (kind == kExpression) {
      BoundExpression x;
      x.element = i;
      x.op = word_code(graph_attribute_value(attributes, "op"), {{"and", 1}, {"or", 2}, {"not", 3}},
                       0);
      x.enabled = enabled;
      const std::size_t index = g.expressions.size();
      if (!parent || parent->kind == BindingKind::kNative) {
        return fail("expression requires state, transition or expression parent");
      }
      if (parent->kind == BindingKind::kState) {
        g.states[parent->index].condition = index;
      } else if (parent->kind == BindingKind::kTransition) {
        g.transitions[parent->index].condition = index;
      } else {
        g.expressions[parent->index].operands.push_back({2, index});
      }
      g.expressions.push_back(std::move(x));
      bindings[i] = Binding{BindingKind::kExpression, index};
    } else if (kind == kParam) {
      if (!parent || parent->kind != BindingKind::kNative) return fail("unbound parameter handler");
      g.natives[parent->index].params.push_back(i);
      if (!e.children.empty()) return fail("parameter children have no native object parent");
    } else if (kind == kBehaviour || kind == kCondition || kind == kHook) {
      if (!parent) return fail("operation requires a parent");
      BoundNative n;
      n.name = std::move(name);
      n.element = i;
      n.enabled = enabled;
      n.parent_index = parent->index;
      const std::size_t index = g.natives.size();
      if (kind == kHook && parent->kind == BindingKind::kTransition) {
        n.kind = NativeKind::kHook;
        n.parent_kind = NativeParentKind::kTransition;
        g.transitions[parent->index].hooks.push_back(index);
      } else if (kind == kCondition && parent->kind == BindingKind::kExpression) {
        n.kind = NativeKind::kCondition;
        n.parent_kind = NativeParentKind::kExpression;
        n.mask = word_code(graph_attribute_value(attributes, "mask"),
                           {{"always", 3}, {"sustain", 2}, {"postcond", 4}}, 1);
        g.expressions[parent->index].operands.push_back({3, index});
      } else if (kind == kBehaviour && parent->kind == BindingKind::kState) {
        n.kind = NativeKind::kBehaviour;
        n.parent_kind = NativeParentKind::kState;
        g.states[parent->index].behaviours.push_back(index);
      } else {
        return fail("unsupported operation parent");
      }
      g.natives.push_back(std::move(n));
      bindings[i] = Binding{BindingKind::kNative, index};
    } else {
      return fail("unsupported graph element");
    }
  }

  if (g.states.empty()) return Err(std::string("Graph has no root state"));
  const ChildIndex child_index(g.states);
  const ChildLookup indexed = [&](std::size_t state, std::uint32_t hash) {
    return child_index(state, hash);
  };
  AncestorSearch search(g.states, child_index);
  const ChildLookup nearest = [&](std::size_t state, std::uint32_t hash) {
    return search.nearest(state, hash);
  };
  auto target_text = [&](std::size_t element, std::string_view key) {
    const GraphAttributeMap attributes = build_graph_attribute_map(elements[element].attributes);
    return std::string(graph_attribute_value(attributes, key).value_or(""));
  };
  std::vector<std::optional<std::size_t>> interrupt_targets(g.states.size());
  std::vector<std::optional<std::size_t>> transition_targets(g.transitions.size());
  search.walk(g.root_state, [&](std::size_t s) {
    const BoundState& state = g.states[s];
    if (state.interruptable == 2) {
      interrupt_targets[s] =
          resolve_path(s, target_text(state.element, "interruptable"), true, indexed, nearest);
    }
    for (const std::size_t t : state.transitions) {
      transition_targets[t] =
          resolve_path(s, target_text(g.transitions[t].element, "target"), true, indexed, nearest);
    }
  });

  for (std::size_t s = 0; s < g.states.size(); ++s) {
    if (g.states[s].interruptable != 2) continue;
    const auto target = interrupt_targets[s];
    if (!target) {
      return Err(format_graph_element_error(elements, g.states[s].element,
                                            "unresolved interrupt ancestor"));
    }
    if (!search.is_ancestor(*target, s)) {
      return Err(format_graph_element_error(elements, g.states[s].element,
                                            "interrupt target is not an ancestor"));
    }
    g.states[s].interrupt_target = *target;
  }

  for (std::size_t t = 0; t < g.transitions.size(); ++t) {
    BoundTransition& transition = g.transitions[t];
    transition.target = transition_targets[t];
    if (!transition.target || !g.states[*transition.target].enabled) transition.enabled = false;
  }
  return g;
}

}  // namespace tarvo::data::state_graph
