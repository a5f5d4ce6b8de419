#include "lib/tarvo2-core/src/physics/collision/simulation_skater_dmo_contact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using solver::testing::ContactWorld;
using solver::testing::must;
using Kind = SkaterDmoOutcome::Kind;

// A dynamic object at x = 20 whose mesh part is a flat 4 x 4 floor (y = 0
// over local x, z in [0, 4]), and a skater sphere of radius 0.1 resting on
// it at world (21.3, 0.1, 1.3).
struct Scene {
  ContactWorld world;
  testing::FixtureMesh floor = testing::make_fixture_mesh(testing::flat_ground_spec(2, 4.0f));
  ClusteredMeshData mesh{floor.bytes, floor.header};
  RigidBodyHandle part;
  RigidBodyHandle skater_body;
  std::vector<AssemblyVolume> object_volumes;
  std::vector<RigidBodyHandle> handles;
  std::vector<const ClusteredMeshData*> meshes{&mesh};
  std::vector<AssemblyVolume> skater_volumes;
  std::vector<VolumeInstance> skater_instances;
  SkaterDmoContactList list;

  explicit Scene(const AssemblyVolume& skater_shape = sphere()) {
    part = world.add_box({20, 0, 0}, 0.5f);
    skater_body = world.add_box({21.3f, 0.1f, 1.3f}, 0.1f);
    AssemblyVolume root;
    root.kind = 4;
    root.shape = testing::primitive(4, {0.5f, 0.5f, 0.5f}, 0.0f);
    root.pose = testing::translation({20, 0, 0});
    AssemblyVolume mesh_part = root;
    mesh_part.kind = kAggregateVolumeKind;
    object_volumes = {root, mesh_part};
    handles = {part};
    skater_volumes = {skater_shape};
    skater_instances = {{skater_body, skater_body, {{21.1f, -0.1f, 1.1f}, {21.5f, 0.3f, 1.5f}}}};
  }
  static AssemblyVolume sphere() {
    AssemblyVolume v;
    v.kind = 1;
    v.shape = testing::primitive(1, {}, 0.1f);
    v.pose = testing::translation({21.3f, 0.1f, 1.3f});
    return v;
  }
  GroundContactAssembly skater() const {
    GroundContactAssembly a;
    a.volumes = skater_volumes;
    a.instances = skater_instances;
    a.pool = world.pool.get();
    return a;
  }
  SkaterDmoOutcome run(const WorldBounds& box) {
    return refresh_skater_dmo_contacts(skater(), box, {object_volumes, handles, meshes}, 77, list);
  }
  SkaterDmoOutcome run() { return run(skater_instances[0].bounds); }
};

TEST(SkaterDmoContacts, SkaterOnAMeshPartTouchesItInWorldSpace) {
  Scene s;
  const SkaterDmoOutcome r = s.run();
  ASSERT_EQ(r.kind, Kind::Done) << r.message();
  EXPECT_TRUE(r.touched);
  std::uint32_t face_contacts = 0;
  for (const auto& c : s.list.records) {
    EXPECT_EQ(c.solver_b, s.part);
    // The mesh was placed at x = 20: the floor under the sphere is world y 0.
    if (c.block.normal.y == 1.0f && std::fabs(c.block.point_b.x - 21.3f) < 1e-5f &&
        c.block.point_b.y == 0.0f) {
      ++face_contacts;
    }
  }
  EXPECT_EQ(face_contacts, 1u);
}

TEST(SkaterDmoContacts, ObjectsWithoutReachableMeshesAreNotTouched) {
  {
    Scene s;
    s.object_volumes.pop_back();  // no mesh part: the header is never read
    s.meshes.clear();
    const SkaterDmoOutcome r = s.run();
    EXPECT_EQ(r.kind, Kind::Done);
    EXPECT_FALSE(r.touched);
  }
  {
    Scene s;  // a box far from the mesh in its own frame
    const SkaterDmoOutcome r = s.run({{0, 5, 0}, {1, 6, 1}});
    EXPECT_EQ(r.kind, Kind::Done);
    EXPECT_FALSE(r.touched);
    EXPECT_TRUE(s.list.records.empty());
  }
  {
    Scene s;
    s.meshes = {nullptr};
    const SkaterDmoOutcome r = s.run();
    EXPECT_EQ(r.kind, Kind::MissingMesh);
    EXPECT_EQ(r.message(), "MissingMesh { identity: 77, body_slot: 0 }");
  }
}

TEST(SkaterDmoContacts, CulledPairsMakeNothing) {
  Scene s;
  s.object_volumes[1].group = 1;
  const std::uint32_t words[1] = {0b10};
  const CullingTable table{words, 2};
  GroundContactAssembly a = s.skater();
  a.culling = &table;
  const SkaterDmoOutcome r =
      refresh_skater_dmo_contacts(a, s.skater_instances[0].bounds, {s.object_volumes, s.handles, s.meshes}, 77, s.list);
  EXPECT_EQ(r.kind, Kind::Done);
  EXPECT_FALSE(r.touched);
  EXPECT_TRUE(s.list.records.empty());
}

// The list stops at 80 records; every point that finds it full is counted.
TEST(SkaterDmoContacts, FullListDropsPointsAndCountsThem) {
  AssemblyVolume box = Scene::sphere();
  box.kind = 4;
  box.shape = testing::primitive(4, {0.1f, 0.1f, 0.1f}, 0.0f);
  Scene alone(box);
  ASSERT_EQ(alone.run().kind, Kind::Done);
  const std::size_t points = alone.list.records.size();
  ASSERT_GE(points, 2u);
  EXPECT_EQ(alone.list.dropped, 0u);

  Scene crowded(box);
  crowded.list.records.resize(kSkaterDmoContactLimit - 1);
  const SkaterDmoOutcome r = crowded.run();
  EXPECT_TRUE(r.touched);
  EXPECT_EQ(crowded.list.records.size(), kSkaterDmoContactLimit);
  EXPECT_EQ(crowded.list.dropped, points - 1);

  Scene full(box);
  full.list.records.resize(kSkaterDmoContactLimit);
  EXPECT_FALSE(full.run().touched);
  EXPECT_EQ(full.list.dropped, points);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
