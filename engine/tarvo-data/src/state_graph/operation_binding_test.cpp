#include "engine/tarvo-data/src/state_graph/operation_binding.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>

#include "engine/tarvo-data/testing/state_graph_writer.hpp"

namespace tarvo::data::state_graph {
namespace {

using testing::GraphAttributeSpec;

GraphAttributeSpec text(std::string key, std::string value) {
  return {std::move(key), std::move(value), 0, 0};
}
GraphAttributeSpec number(std::string key, float value) {
  return {std::move(key), "", std::bit_cast<std::uint32_t>(value), 0};
}
GraphAttributeSpec flag(std::string key, std::uint8_t value) {
  return {std::move(key), "", 0, value};
}

std::vector<StateGraphAttribute> attributes(const std::vector<GraphAttributeSpec>& specs) {
  std::vector<StateGraphAttribute> out;
  for (const auto& s : specs) out.push_back({s.key, s.value, s.number, s.flag});
  return out;
}

tarvo2::base::Result<NativeOperation, std::string> bind(
    std::uint8_t domain, const std::vector<GraphAttributeSpec>& specs) {
  const auto list = attributes(specs);
  return bind_operation(domain, build_graph_attribute_map(list));
}

TEST(OperationBinding, NativeConditionsAndActions) {
  struct Case {
    std::uint8_t domain;
    std::string name;
    NativeOperationKind kind;
  };
  const Case cases[] = {
      {1, "CurrentState", NativeOperationKind::kCurrentState},
      {1, "IsMirrored", NativeOperationKind::kIsMirrored},
      {1, "IsLandingOnBoard", NativeOperationKind::kIsLandingOnBoard},
      {1, "PhysicsRequestsDismount", NativeOperationKind::kPhysicsRequestsDismount},
      {1, "IsTricking", NativeOperationKind::kLeafCondition},
      {1, "BoardAdjust", NativeOperationKind::kNamed},
      {0, "IsLandingOnBoard", NativeOperationKind::kNamed},
      {0, "BoardAdjust", NativeOperationKind::kBoardAdjust},
      {0, "FraskHook", NativeOperationKind::kFraskHook},
      {0, "PrintText2D", NativeOperationKind::kPrintText2D},
      {7, "BoardAdjust", NativeOperationKind::kNamed},
  };
  for (const Case& c : cases) {
    const auto op = bind(c.domain, {text("name", c.name)});
    ASSERT_TRUE(op) << op.error();
    EXPECT_EQ(op->kind, c.kind) << c.name << " in " << int{c.domain};
  }
  const auto named = bind(7, {text("name", "Custom")});
  EXPECT_EQ(named->text, "Custom");
  EXPECT_EQ(named->domain, 7);
}

TEST(OperationBinding, OperationData) {
  const auto state = bind(1, {text("name", "PhysFilteredState"), text("state", "offboardair")});
  EXPECT_EQ(state->physical_state, 7u);
  EXPECT_EQ(bind(1, {text("name", "PhysFilteredState"), text("state", "invalid")})->physical_state,
            0u);
  EXPECT_EQ(bind(1, {text("name", "PhysFilteredState"), text("state", "Air")}).error(),
            "PhysFilteredState has undefined state `Air`");

  EXPECT_EQ(bind(1, {text("name", "HasGestureIntent")}).error(),
            "HasGestureIntent has undefined group ``");
  EXPECT_EQ(bind(1, {text("name", "HasGestureIntent"), text("group", "N90Tail")})->gesture_group,
            6u);
  const auto trick = bind(0, {text("name", "CreateTrickIntentFromGesture")});
  EXPECT_EQ(trick->gesture_group, 0u);
  EXPECT_FALSE(trick->has_text);
  EXPECT_EQ(bind(0, {text("name", "CreateTrickIntentFromGesture"), text("group", "Side")}).error(),
            "HasGestureIntent has undefined group `Side`");

  const auto anim = bind(
      1, {text("name", "HasAnimAttribute"), text("attribute", "Land"), number("greater", 0.5f)});
  EXPECT_EQ(anim->sequence_id, -1);
  EXPECT_EQ(anim->attribute, pack_engine_fast_string30("Land"));
  EXPECT_EQ(anim->comparison, (NumericCondition{3, 0.5f, false}));
  EXPECT_EQ(bind(1, {text("name", "HasAnimAttribute"), number("sequenceid", 3e9f)})->sequence_id,
            2147483647);

  const auto speed =
      bind(1, {text("name", "PhysicsSpeedCompare"), flag("alongTarvoZ", 1),
               text("comparison", "GreaterEqual"), number("value", 2.0f), flag("abs", 1)});
  EXPECT_TRUE(speed->along_tarvo_z);
  EXPECT_EQ(speed->comparison, (NumericCondition{5, 2.0f, true}));

  const auto hand =
      bind(1, {text("name", "IsHandPlanting"), text("state", "ground"), text("dir", "fs")});
  EXPECT_EQ(hand->gameplay, (GameplayCondition{GameplayConditionKind::kHandPlanting, 1, 2}));
  EXPECT_EQ(bind(1, {text("name", "IsHandPlanting")}).error(),
            "IsHandPlanting has unauthored state \"\"");

  EXPECT_EQ(bind(1, {}).error(), "operation has no name attribute");
}

TEST(OperationBinding, NumericConditionForms) {
  struct Case {
    std::vector<GraphAttributeSpec> attributes;
    NumericCondition expected;
  };
  const Case cases[] = {
      {{text("comparison", "greaterEqual"), number("value", 2)}, {1, 2, false}},
      {{text("comparison", "LessThan")}, {4, 0, false}},
      {{number("less", 1), number("greater", 5)}, {3, 5, false}},
      {{number("greaterThanAbs", -1)}, {7, -1, false}},
      {{flag("abs", 1)}, {0, 0, true}},
  };
  for (const Case& c : cases) {
    const auto list = attributes(c.attributes);
    EXPECT_EQ(parse_numeric_condition(build_graph_attribute_map(list)), c.expected);
  }
}

TEST(OperationBinding, Parameters) {
  const auto list = attributes({text("filter", "abs"),
                                text("filter2", "clamp"),
                                text("mirrorFilter", "bogus"),
                                number("scale", 0.5f),
                                {"value", "1.5", std::bit_cast<std::uint32_t>(1.5f), 1}});
  const BoundParameter p = bind_parameter(build_graph_attribute_map(list));
  EXPECT_EQ(p.filter1, 2u);
  EXPECT_EQ(p.filter2, 4u);
  EXPECT_EQ(p.mirror_filter, 0u);
  EXPECT_TRUE(p.on_update);
  EXPECT_TRUE(p.negate_on_mirror);
  EXPECT_EQ(p.scale, 0.5f);
  EXPECT_EQ(p.default_value, std::nullopt);
  EXPECT_EQ(p.value, "1.5");
  EXPECT_EQ(p.value_number, 1.5f);
  EXPECT_TRUE(p.value_flag);
  EXPECT_EQ(p.name, std::nullopt);

  const auto both = attributes({text("filter", "abs"), text("filter1", "negate"),
                                flag("onUpdate", 0), flag("negateOnMirror", 0)});
  const BoundParameter q = bind_parameter(build_graph_attribute_map(both));
  EXPECT_EQ(q.filter1, 1u);
  EXPECT_FALSE(q.on_update);
  EXPECT_FALSE(q.negate_on_mirror);
}

TEST(OperationBinding, BindsTheOperationsOfAGraph) {
  using testing::GraphNodeSpec;
  const GraphNodeSpec root{
      "state",
      {text("name", "Root")},
      {{"behaviour",
        {text("name", "CreateConstMGIntent"), text("MGIntent", "Push")},
        {{"param", {text("name", "a")}, {}}, {"param", {text("name", "b")}, {}}}},
       {"transition",
        {text("target", "Root")},
        {{"expression",
          {},
          {{"condition", {text("name", "PhysFilteredState"), text("state", "x")}, {}}}}}}}};
  const auto doc = parse_engine_state_graph(testing::write_state_graph(root));
  ASSERT_TRUE(doc) << doc.error();
  const auto graph = bind_state_graph(doc->elements);
  ASSERT_TRUE(graph) << graph.error();
  const auto operations = list_graph_operations(*graph, doc->elements);
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[1].domain, 1);

  const auto bound = bind_graph_operations({operations[0]}, doc->elements);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ((*bound)[0].operation.kind, NativeOperationKind::kCreateConstMGIntent);
  EXPECT_EQ((*bound)[0].own.mg_intent, "Push");
  ASSERT_EQ((*bound)[0].parameters.size(), 2u);
  EXPECT_EQ((*bound)[0].parameters[1].name, "b");

  const auto failed = bind_graph_operations(operations, doc->elements);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), fmt::format("Graph condition at byte {}: PhysFilteredState has "
                                        "undefined state `x`",
                                        doc->elements[operations[1].element].offset));
}

TEST(OperationBinding, NamedIntentListHoldsTwenty) {
  NamedIntentList list;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(push_named_intent(list, "ControlledWipeout", 1.0f));
  EXPECT_FALSE(push_named_intent(list, "ControlledWipeout", 1.0f));
  EXPECT_EQ(list.entries.size(), 20u);
}

}  // namespace
}  // namespace tarvo::data::state_graph
