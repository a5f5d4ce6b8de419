#include "engine/tarvo-data/src/state_graph/binding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "engine/tarvo-data/testing/state_graph_writer.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

namespace tarvo::data::state_graph {
namespace {

using testing::GraphAttributeSpec;
using testing::GraphNodeSpec;

GraphAttributeSpec text(std::string key, std::string value) {
  return {std::move(key), std::move(value), 0, 0};
}
GraphAttributeSpec flag(std::string key, std::uint8_t value) {
  return {std::move(key), "", 0, value};
}

std::vector<StateGraphElement> elements_of(const GraphNodeSpec& root) {
  auto doc = parse_engine_state_graph(testing::write_state_graph(root));
  if (!doc) ADD_FAILURE() << doc.error();
  return doc ? doc->elements : std::vector<StateGraphElement>{};
}

tarvo2::base::Result<BoundStateGraph, std::string> bind(const GraphNodeSpec& root) {
  return bind_state_graph(elements_of(root));
}

GraphNodeSpec state(std::string name, std::vector<GraphAttributeSpec> extra = {},
                    std::vector<GraphNodeSpec> children = {}) {
  extra.insert(extra.begin(), text("name", std::move(name)));
  return {"state", std::move(extra), std::move(children)};
}

TEST(StateGraphBinding, BindsStatesTransitionsExpressionsAndNatives) {
  const GraphNodeSpec root =
      state("Root", {},
            {state("Ground", {text("interruptable", "false")},
                   {{"behaviour", {text("name", "Ride")}, {{"param", {text("name", "p")}, {}}}},
                    {"transition",
                     {text("target", "Air"), text("priority", "urgent")},
                     {{"expression",
                       {text("op", "or")},
                       {{"condition", {text("name", "C1"), text("mask", "sustain")}, {}},
                        {"expression", {text("op", "nand")}, {}}}},
                      {"hook", {}, {}}}}}),
             state("Air", {text("interruptable", "Root"), flag("active", 0)})});
  const auto g = bind(root);
  ASSERT_TRUE(g) << g.error();
  ASSERT_EQ(g->states.size(), 3u);
  const BoundState& ground = g->states[1];
  EXPECT_EQ(g->states[0].children, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(ground.interruptable, 0u);
  EXPECT_EQ(g->states[0].interruptable, 1u);
  EXPECT_EQ(g->states[2].interruptable, 2u);
  EXPECT_EQ(g->states[2].interrupt_target, 0u);
  EXPECT_FALSE(g->states[2].active);
  ASSERT_EQ(g->transitions.size(), 1u);
  const BoundTransition& t = g->transitions[0];
  EXPECT_EQ(t.source, 1u);
  EXPECT_EQ(t.target, 2u);  // a sibling of the source, found through the parent
  EXPECT_EQ(t.priority, 3u);
  EXPECT_EQ(t.condition, 0u);
  EXPECT_TRUE(t.enabled);
  ASSERT_EQ(g->expressions.size(), 2u);
  EXPECT_EQ(g->expressions[0].op, 2u);
  EXPECT_EQ(g->expressions[1].op, 0u);
  EXPECT_EQ(g->expressions[0].operands, (std::vector<ExpressionOperand>{{3, 1}, {2, 1}}));
  ASSERT_EQ(g->natives.size(), 3u);
  EXPECT_EQ(g->natives[0].kind, NativeKind::kBehaviour);
  EXPECT_EQ(g->natives[0].mask, std::nullopt);
  EXPECT_EQ(g->natives[0].params.size(), 1u);
  EXPECT_EQ(g->natives[1].mask, 2u);
  EXPECT_EQ(g->natives[1].parent_kind, NativeParentKind::kExpression);
  EXPECT_EQ(g->natives[2].kind, NativeKind::kHook);
  EXPECT_EQ(g->natives[2].name, "__unknown__");
  EXPECT_EQ(t.hooks, (std::vector<std::size_t>{2}));
}

TEST(StateGraphBinding, DisabledStatesDisableEverythingBelow) {
  const GraphNodeSpec root = state(
      "Root", {},
      {state("Off", {flag("enabled", 0)},
             {state("Inner", {flag("enabled", 1)}), {"transition", {text("target", "Root")}, {}}}),
       state("On", {},
             {{"transition", {text("target", "Off")}, {}},
              {"transition", {text("target", "Nowhere")}, {}},
              {"transition", {text("target", "Root.On")}, {}}})});
  const auto g = bind(root);
  ASSERT_TRUE(g) << g.error();
  EXPECT_FALSE(g->states[2].enabled);
  EXPECT_FALSE(g->transitions[0].enabled);
  EXPECT_FALSE(g->transitions[1].enabled);  // target disabled
  EXPECT_FALSE(g->transitions[2].enabled);  // target not found
  EXPECT_EQ(g->transitions[2].target, std::nullopt);
  EXPECT_TRUE(g->transitions[3].enabled);
  EXPECT_EQ(g->transitions[3].target, 3u);
}

TEST(StateGraphBinding, ResolvesDottedPaths) {
  const auto g = bind(state("Root", {}, {state("Air", {}, {state("Air")}), state("Ground")}));
  ASSERT_TRUE(g) << g.error();
  // From the inner Air, "Air" finds itself before its parent's child.
  EXPECT_EQ(resolve_state_path(g->states, 2, "Air", true), 2u);
  EXPECT_EQ(resolve_state_path(g->states, 2, "Root.Air", true), 1u);
  EXPECT_EQ(resolve_state_path(g->states, 3, "Air.Air", true), 2u);
  EXPECT_EQ(resolve_state_path(g->states, 0, "Ground", false), 3u);
  EXPECT_EQ(resolve_state_path(g->states, 1, "Ground", false), std::nullopt);
  EXPECT_EQ(resolve_state_path(g->states, 1, "Root.Nope", true), std::nullopt);
}

TEST(StateGraphBinding, ShapeFailures) {
  struct Case {
    GraphNodeSpec root;
    std::string message;
  };
  const Case cases[] = {
      {{"transition", {}, {}}, "Graph transition at byte 0: transition requires a state parent"},
      {state("R", {}, {{"widget", {}, {}}}), "Graph widget at byte 26: unsupported graph element"},
      {state("R", {}, {{"param", {}, {}}}), "Graph param at byte 26: unbound parameter handler"},
      {state("R", {}, {{"behaviour", {}, {{"param", {}, {{"x", {}, {}}}}}}}),
       "Graph param at byte 44: parameter children have no native object parent"},
      {state("R", {}, {{"hook", {}, {}}}), "Graph hook at byte 26: unsupported operation parent"},
      {state("R", {}, {{"behaviour", {}, {{"expression", {}, {}}}}}),
       "Graph expression at byte 44: expression requires state, transition or expression parent"},
      {state("R", {}, {{"behaviour", {}, {state("S")}}}),
       "Graph state at byte 44: state requires a state parent"},
      {state("R", {}, {state("A", {text("interruptable", "Nowhere")})}),
       "Graph state at byte 26: unresolved interrupt ancestor"},
      {state("R", {}, {state("A", {text("interruptable", "B")}), state("B")}),
       "Graph state at byte 26: interrupt target is not an ancestor"},
  };
  for (const Case& c : cases) {
    const auto g = bind(c.root);
    ASSERT_FALSE(g) << c.message;
    EXPECT_EQ(g.error(), c.message);
  }
  EXPECT_EQ(bind_state_graph({}).error(), "Graph has no root state");
  EXPECT_TRUE(bind(state("R", {}, {state("A", {text("interruptable", "A")})})));
}

TEST(StateGraphBinding, RejectsBrokenOwnership) {
  std::vector<StateGraphElement> elements = elements_of(state("R", {}, {state("A"), state("B")}));
  ASSERT_EQ(elements.size(), 3u);
  auto self = elements;
  self[1].children = {1};
  EXPECT_EQ(bind_state_graph(self).error(), "Graph state at byte 26: invalid preorder ownership");
  auto beyond = elements;
  beyond[0].children.push_back(3);
  EXPECT_EQ(bind_state_graph(beyond).error(), "Graph state at byte 0: invalid preorder ownership");
  auto twice = elements;
  twice[1].children = {2};
  EXPECT_EQ(bind_state_graph(twice).error(), "Graph state at byte 26: invalid preorder ownership");
}

TEST(StateGraphBinding, FirstNameAttributeWinsAndNativeErrorsNameTheNative) {
  const auto elements = elements_of(
      state("R", {text("name", "Second")}, {{"behaviour", {text("name", "Ride")}, {}}}));
  const auto g = bind_state_graph(elements);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->states[0].name, "R");
  EXPECT_EQ(format_graph_native_error(elements, g->natives[0], "no handler"),
            "Graph behaviour at byte 43: behaviour `Ride`: no handler");
}

// Random trees over a few repeated names, each state with a transition to a
// random one- to three-segment path and, some, an interrupt naming an
// ancestor: binding must resolve every path as the path walk does.
GraphNodeSpec random_state(std::mt19937& rng, int depth, const std::string& ancestor) {
  static const char* const kNames[] = {"A", "B", "C", "Root", "X"};
  auto pick = [&] { return std::string(kNames[rng() % 5]); };
  std::string name = depth == 0 ? "Root" : pick();
  std::string target = pick();
  for (auto n = rng() % 3; n > 0; --n) target += "." + pick();
  std::vector<GraphAttributeSpec> attributes;
  if (rng() % 3 == 0) attributes.push_back(text("interruptable", rng() % 2 ? ancestor : name));
  std::vector<GraphNodeSpec> children = {{"transition", {text("target", target)}, {}}};
  if (depth < 6) {
    for (auto n = rng() % 4; n > 0; --n) children.push_back(random_state(rng, depth + 1, name));
  }
  return state(name, std::move(attributes), std::move(children));
}

TEST(StateGraphBinding, ResolvesEveryPathAsThePathWalkDoes) {
  std::mt19937 rng(7);
  int bound = 0;
  for (int round = 0; round < 300; ++round) {
    const std::vector<StateGraphElement> elements = elements_of(random_state(rng, 0, "Root"));
    const auto g = bind_state_graph(elements);
    if (!g) {
      EXPECT_NE(g.error().find("interrupt"), std::string::npos) << g.error();
      continue;
    }
    ++bound;
    for (const BoundTransition& t : g->transitions) {
      const std::string& path = elements[t.element].attributes[0].value;
      EXPECT_EQ(t.target, resolve_state_path(g->states, t.source, path, true)) << path;
    }
    for (std::size_t s = 0; s < g->states.size(); ++s) {
      if (g->states[s].interruptable != 2) continue;
      const std::string& path = elements[g->states[s].element].attributes[1].value;
      EXPECT_EQ(g->states[s].interrupt_target, resolve_state_path(g->states, s, path, true))
          << path;
    }
  }
  EXPECT_GT(bound, 100);
}

// A chain of states, each with a transition to the root and interruptable by
// it: climbing from every one of them costs the square of the depth.
TEST(StateGraphBinding, DeepChainsBindInLinearTime) {
  const std::size_t depth = 50000;
  std::vector<StateGraphElement> elements;
  for (std::size_t i = 0; i < depth; ++i) {
    StateGraphElement s{"state", {{"name", i == 0 ? "Root" : "S", 0, 0}}, {}, 0, 0};
    if (i > 0) s.attributes.push_back({"interruptable", "Root", 0, 0});
    s.children.push_back(elements.size() + 1);
    if (i + 1 < depth) s.children.push_back(elements.size() + 2);
    elements.push_back(std::move(s));
    elements.push_back({"transition", {{"target", i % 2 ? "Root" : "Root.S", 0, 0}}, {}, 0, 0});
  }
  const auto start = tarvo2::platform::clock::thread_cpu_time();
  const auto g = bind_state_graph(elements);
  const auto spent = tarvo2::platform::clock::thread_cpu_time() - start;
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->states.back().interrupt_target, 0u);
  EXPECT_EQ(g->transitions.back().target, depth % 2 ? 1u : 0u);
  EXPECT_LT(spent, std::chrono::seconds(3));
}

}  // namespace
}  // namespace tarvo::data::state_graph
