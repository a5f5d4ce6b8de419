#include "lib/tarvo2-core/src/physics/collision/simulation_dmo_dmo_contact.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using solver::testing::ContactWorld;
using solver::testing::must;

// A unit cube volume (half size 0.5) at p.
AssemblyVolume cube(const Vec3& p, std::uint16_t body_slot = 0) {
  AssemblyVolume v;
  v.kind = 4;
  v.shape = testing::primitive(4, {0.5f, 0.5f, 0.5f}, 0.0f);
  v.padding = 0.01f;
  v.material = {0.5f, 0.4f, 0.2f};
  v.pose = testing::translation(p);
  v.body_slot = body_slot;
  return v;
}

VolumeInstance instance_of(const AssemblyVolume& v, const RigidBodyHandle& body) {
  const Vec3 p{v.pose.rows[3].x, v.pose.rows[3].y, v.pose.rows[3].z};
  return {body, body, {{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}}};
}

struct Object {
  std::vector<AssemblyVolume> volumes;
  std::vector<VolumeInstance> instances;
  DmoContactObject view(std::uint64_t identity) const { return {volumes, instances, nullptr, identity}; }
};

Object object_at(ContactWorld& w, const Vec3& p, std::uint32_t kind = bodies::kStateActive) {
  const RigidBodyHandle h =
      kind == bodies::kInsertStatic
          ? *must(bodies::insert_rigid_body(*w.pool, testing::translation(p), nullptr, kind))
          : w.add_box(p, 0.5f);
  Object o;
  o.volumes.push_back(cube(p));
  o.instances.push_back(instance_of(o.volumes[0], h));
  return o;
}

struct Pair {
  ContactWorld world;
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
  GroundContactResult<bool> run(const Object& a, const Object& b, bool self = false) {
    DmoDmoContactInput in{a.view(1), b.view(2), world.pool.get(), nullptr, self, 0.0f};
    return update_dmo_dmo_contacts(in, {&store, 1, 1});
  }
};

TEST(DmoDmoContacts, StackedCubesTouchWithFourPointsAlongTheFace) {
  Pair p;
  const Object a = object_at(p.world, {0, 1.0f, 0});
  const Object b = object_at(p.world, {0, 0.0f, 0});  // faces touching at y = 0.5
  ASSERT_TRUE(p.run(a, b).value());
  ASSERT_EQ(p.store.count, 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.store.slots[i].block.normal.y, 1.0f);  // from b towards a
    EXPECT_EQ(p.store.slots[i].solver_a, *a.instances[0].body);
  }
}

TEST(DmoDmoContacts, FiltersKeepPairsFromTheNarrowPhase) {
  struct Case {
    const char* name;
    void (*edit)(Object& a, Object& b);
    std::uint32_t contacts;
  };
  const Case cases[] = {
      {"a disabled though alone", [](Object& a, Object&) { a.volumes[0].enabled = false; }, 0},
      {"b disabled and alone is still tested", [](Object&, Object& b) { b.volumes[0].enabled = false; }, 4},
      {"mesh volume", [](Object& a, Object&) { a.volumes[0].kind = kAggregateVolumeKind; }, 0},
      {"bounds apart", [](Object& a, Object&) { a.instances[0].bounds.min.y = 0.6f; }, 0},
  };
  for (const Case& c : cases) {
    Pair p;
    Object a = object_at(p.world, {0, 1.0f, 0});
    Object b = object_at(p.world, {0, 0.0f, 0});
    c.edit(a, b);
    ASSERT_TRUE(p.run(a, b)) << c.name;
    EXPECT_EQ(p.store.count, c.contacts) << c.name;
  }
}

TEST(DmoDmoContacts, TwoStaticBodiesNeverTouch) {
  Pair p;
  const Object a = object_at(p.world, {0, 1.0f, 0}, bodies::kInsertStatic);
  const Object b = object_at(p.world, {0, 0.0f, 0}, bodies::kInsertStatic);
  EXPECT_FALSE(p.run(a, b).value());
  EXPECT_EQ(p.store.count, 0u);
}

TEST(DmoDmoContacts, SelfPairsSkipTheSameVolumeAndTheSameBodySlot) {
  Pair p;
  Object o = object_at(p.world, {0, 1.0f, 0});
  const RigidBodyHandle lower = p.world.add_box({0, 0, 0}, 0.5f);
  o.volumes.push_back(cube({0, 0, 0}, 1));
  o.instances.push_back(instance_of(o.volumes[1], lower));
  ASSERT_TRUE(p.run(o, o, true).value());
  EXPECT_EQ(p.store.count, 8u);  // (0, 1) and (1, 0)
  o.volumes[1].body_slot = 0;
  p.store = must(contacts::new_assembly_contact_store(64, false));
  EXPECT_FALSE(p.run(o, o, true).value());
  EXPECT_EQ(p.store.count, 0u);
}

TEST(DmoDmoContacts, CullingWordOutsideTheTableFails) {
  Pair p;
  Object a = object_at(p.world, {0, 1.0f, 0});
  const Object b = object_at(p.world, {0, 0.0f, 0});
  a.volumes[0].group = 3;
  const std::uint32_t words[1] = {0};
  const CullingTable table{words, 16};
  DmoDmoContactInput in{a.view(1), b.view(2), p.world.pool.get(), &table, false, 0.0f};
  auto r = update_dmo_dmo_contacts(in, {&p.store, 1, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "CullingWord { index: 48 }");
}

TEST(DmoDmoContacts, NoRoomOnTheFirstPointLeavesTouchedUnset) {
  Pair p;
  const Object a = object_at(p.world, {0, 1.0f, 0});
  const Object b = object_at(p.world, {0, 0.0f, 0});
  p.store.count = contacts::kAssemblyContactSlots;
  EXPECT_FALSE(p.run(a, b).value());
}

// Candidate pairs come from containers whose order is the allocator's; the
// contacts must not depend on it.
TEST(DmoDmoContacts, CandidatesSortedByIdentityGiveTheSameContactsInAnyOrder) {
  ContactWorld world;
  std::vector<Object> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(object_at(world, {0, static_cast<float>(i), 0}));
  std::vector<DmoContactObject> views;
  for (std::size_t i = 0; i < objects.size(); ++i) views.push_back(objects[i].view(10 + i));

  const auto contacts_of = [&](std::vector<DmoPairCandidate> candidates) {
    sort_dmo_pair_candidates(candidates);
    contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(64, false));
    for (const DmoPairCandidate& c : candidates) {
      DmoDmoContactInput in{*c.a, *c.b, world.pool.get(), nullptr, false, 0.0f};
      must(update_dmo_dmo_contacts(in, {&store, 1, 1}));
    }
    std::vector<std::uint8_t> bytes(store.count * sizeof(contacts::ContactSolverBlock));
    for (std::uint32_t i = 0; i < store.count; ++i) {
      std::memcpy(bytes.data() + i * sizeof(contacts::ContactSolverBlock), &store.slots[i].block,
                  sizeof(contacts::ContactSolverBlock));
    }
    return bytes;
  };
  const auto forward = contacts_of({{&views[0], &views[1]}, {&views[1], &views[2]}});
  const auto backward = contacts_of({{&views[2], &views[1]}, {&views[1], &views[0]}});
  ASSERT_FALSE(forward.empty());
  EXPECT_EQ(forward, backward);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
