#include "lib/tarvo2-core/src/physics/collision/narrow_phase_clearance.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using namespace testing;

// An object of two unit boxes, the second grouped behind an aggregate.
std::vector<DmoCollisionModel> two_box_model() {
  assembly::CollisionPrimitive near = primitive(4, {1, 1, 1}, 0.0f);
  assembly::CollisionPrimitive far = primitive(4, {1, 1, 1}, 0.0f);
  far.transform[12] = 4.0f;  // x of the position row
  assembly::CollisionPrimitive aggregate = primitive(6, {}, 0.0f);
  aggregate.shape_words[0] = 0;
  return {DmoCollisionModel{{near, aggregate}, {{far}}}};
}

const ClearanceObject kObject{{-1, -1, -1}, {5, 1, 1}, {0u}};

// A vertical capsule (radius 0.5, half height 1) standing at (x, 0, z).
ClearanceCapsule capsule_at(float x, float z) {
  return {rotation({1, 0, 0}, -1.5707964f, {x, 0, z}), {x - 0.5f, -1.5f, z - 0.5f},
          {x + 0.5f, 1.5f, z + 0.5f}, 0.5f, 1.0f};
}

TEST(CapsuleClearance, BlockedByAnyShapeOfTheObject) {
  const auto models = two_box_model();
  const math::Matrix4 at_origin = translation({});
  struct Case {
    float x, z;
    bool blocked;
  };
  for (const Case c : {Case{0, 1.4f, true}, Case{4, 1.4f, true}, Case{2, 1.4f, false},
                       Case{0, 1.6f, false}, Case{0, 1.5f, true}, Case{9, 0, false}}) {
    const auto r = test_capsule_clearance(kObject, models, at_origin, capsule_at(c.x, c.z));
    ASSERT_TRUE(r) << r.error().debug_form();
    EXPECT_EQ(*r, c.blocked) << c.x << ", " << c.z;
  }
}

TEST(CapsuleClearance, ShapeCollectionFailuresPassThrough) {
  auto models = two_box_model();
  const math::Matrix4 t = translation({});
  const auto none = test_capsule_clearance({{-1, -1, -1}, {5, 1, 1}, {}}, models, t, capsule_at(0, 0));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().debug_form(), "Shapes(NoCollisionModel)");

  const auto range = test_capsule_clearance({{-1, -1, -1}, {5, 1, 1}, {3u}}, models, t, capsule_at(0, 0));
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().debug_form(), "Shapes(ModelIndexOutOfRange { index: 3, model_count: 1 })");

  models[0].groups[0].push_back(primitive(0, {}, 0.0f));
  const auto shapes = collect_dmo_contact_shapes({0u}, models, t);
  ASSERT_FALSE(shapes);
  EXPECT_EQ(shapes.error().debug_form(), "PrimitiveWithoutShape { index: 2 }");

  // Boxes apart: no shape is even collected.
  EXPECT_FALSE(*test_capsule_clearance({{-1, -1, -1}, {5, 1, 1}, {}}, models, t, capsule_at(20, 0)));
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
