#include "lib/tarvo2-core/src/physics/solver/bodies/primitive_swept_boxes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

namespace tarvo2::core::physics::solver::bodies {
namespace {

using Handle = SimulationRigidBodyObservation;
using Kind = PrimitiveSweptBoxesError::Kind;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

const math::Matrix4 kAt123{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}};

AssemblyPrimitive unit_box(uint32_t body, uint32_t kind = assembly::kPrimitiveBox) {
  AssemblyPrimitive p{};
  p.primitive.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  p.primitive.vtable_offset = kind;
  p.primitive.shape_words = {std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f),
                             std::bit_cast<uint32_t>(1.0f)};
  p.body = body;
  return p;
}

struct Assembly {
  RigidBodyPool pool;
  std::vector<Handle> handles;
};

Assembly assembly_of(uint32_t bodies) {
  auto pool = new_rigid_body_pool(bodies + 1);
  if (!pool) throw std::runtime_error(pool.error().message());
  Assembly a{std::move(pool).value(), {}};
  for (uint32_t i = 0; i < bodies; ++i) {
    auto h = insert_rigid_body(a.pool, kAt123, nullptr, kInsertStatic);
    if (!h || !*h) throw std::runtime_error("insertion failed");
    a.handles.push_back(**h);
  }
  return a;
}

TEST(PrimitiveSweptBoxes, BoxesAndLinkAddresses) {
  Assembly a = assembly_of(2);
  const auto layout = xenon_address_layout(kWorldXenonBase, 860, 360, 540).value();
  const std::vector<AssemblyPrimitive> prims{
      unit_box(1), unit_box(0, assembly::kPrimitiveAggregate), unit_box(0, 9)};
  auto boxes = primitive_swept_boxes(prims, a.handles, a.pool, false, layout);
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 3u);
  ASSERT_TRUE((*boxes)[0]);
  EXPECT_FALSE((*boxes)[1]);
  EXPECT_FALSE((*boxes)[2]);
  const PrimitiveSweptBox& b = *(*boxes)[0];
  EXPECT_EQ(b.handle, a.handles[1]);
  // At rest: the unit box about (1, 2, 3) grown by 5 percent.
  EXPECT_EQ(bits(b.box.min.x), bits(1.0f - 1.04999995f));
  EXPECT_EQ(bits(b.box.max.z), bits(3.0f + 1.04999995f));
  // Body 1 is the Static ring's tail: next is the Static anchor, previous slot 0.
  EXPECT_EQ(bits(b.motion.linear_velocity.w), layout.anchors + 176 * kStaticList);
  EXPECT_EQ(bits(b.motion.angular_velocity.w), layout.bodies);

  auto plain = primitive_swept_boxes(prims, a.handles, a.pool, true, layout);
  ASSERT_TRUE(plain);
  EXPECT_EQ(bits((*plain)[0]->motion.linear_velocity.w), 0u);
  EXPECT_EQ(bits((*plain)[0]->box.max.x), bits(b.box.max.x));
}

TEST(PrimitiveSweptBoxes, Failures) {
  Assembly a = assembly_of(2);
  const auto layout = xenon_address_layout(kWorldXenonBase, 860, 360, 540).value();
  const std::vector<AssemblyPrimitive> outside{unit_box(2)};
  EXPECT_EQ(primitive_swept_boxes(outside, a.handles, a.pool, true, layout).error().kind,
            Kind::kBodyNumber);
  std::vector<Handle> stale = a.handles;
  stale[0].occurrence += 9;
  const std::vector<AssemblyPrimitive> first{unit_box(0)};
  auto failed = primitive_swept_boxes(first, stale, a.pool, true, layout);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().pool.kind, RigidBodyPoolErrorKind::kStaleHandle);
  const auto tiny = xenon_address_layout(kWorldXenonBase, 1, 1, 1).value();
  auto address = primitive_swept_boxes(first, a.handles, a.pool, false, tiny);
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().message(),
            "Simulation address lookup failed: rigid-body slot 1 is outside Xenon Simulation "
            "capacity 1");
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
