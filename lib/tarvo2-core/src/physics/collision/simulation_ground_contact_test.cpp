#include "lib/tarvo2-core/src/physics/collision/simulation_ground_contact.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using solver::testing::ContactWorld;
using solver::testing::must;
using K = GroundContactError::Kind;

// A triangle record of the flat ground y = 0 under x, z in [-5, 5], facing up.
NativeGp ground_record(float y = 0.0f) {
  const NarrowPhaseShape s =
      testing::triangle({-5, y, -5}, {-5, y, 15}, {15, y, -5});
  NativeGp t;
  t.vertices = s.points;
  t.normal = s.face_normals[0];
  t.edge_directions = s.edge_directions;
  t.edge_lengths = s.lengths;
  t.edge_cosines = s.edge_values;
  t.flags = s.flags;
  t.shape_bytes = {s.face_normal_count, s.edge_count};
  t.kind = kNativeGpTriangleKind;
  t.packed_ids = 7u << 16;
  return t;
}

// A sphere volume of radius 0.1 resting on the ground at (x, 0.1, 0).
AssemblyVolume wheel(float x, float y = 0.1f) {
  AssemblyVolume v;
  v.kind = 1;
  v.shape = testing::primitive(1, {}, 0.1f);
  v.bounding_radius = 0.1f;
  v.padding = 0.01f;
  v.material = {0.5f, 0.4f, 0.2f};
  v.pose = testing::translation({x, y, 0});
  return v;
}

struct Scene {
  ContactWorld world;
  RigidBodyHandle deck;
  std::vector<AssemblyVolume> volumes;
  std::vector<VolumeInstance> instances;
  contacts::AssemblyContactStore store = must(contacts::new_assembly_contact_store(256, false));
  std::vector<std::uint32_t> culling_words;
  CullingTable culling;

  explicit Scene(std::size_t wheels = 1) {
    deck = world.add_box({0, 0.2f, 0}, 0.1f);
    for (std::size_t i = 0; i < wheels; ++i) add(wheel(static_cast<float>(i) * 0.5f));
  }
  void add(const AssemblyVolume& v) {
    volumes.push_back(v);
    const Vec3 p{v.pose.rows[3].x, v.pose.rows[3].y, v.pose.rows[3].z};
    const float r = v.bounding_radius;
    instances.push_back({deck, deck, {{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}}});
  }
  GroundContactAssembly assembly() const {
    GroundContactAssembly a;
    a.instances = instances;
    a.volumes = volumes;
    a.pool = world.pool.get();
    a.ground_body = world.ground;
    a.edge_value_limit = 0.999f;
    a.culling = culling_words.empty() ? nullptr : &culling;
    return a;
  }
  GroundContactResult<bool> run(const GroundContactAssembly& a, std::span<const NativeGp> t) {
    return update_ground_contacts(a, t, {&store, 1, 1});
  }
  GroundContactResult<bool> run() {
    const NativeGp t = ground_record();
    return run(assembly(), {&t, 1});
  }
};

TEST(GroundContacts, SphereOnGroundMakesOneContactWithTheVolumeAndGroundBodies) {
  Scene s;
  ASSERT_EQ(s.run().value(), false);
  ASSERT_EQ(s.store.count, 1u);
  const contacts::ContactContribution& c = s.store.slots[0];
  EXPECT_EQ(c.solver_a, s.deck);
  EXPECT_EQ(c.solver_b, s.world.ground);
  EXPECT_EQ(c.table_a, s.deck);  // the contact owner
  EXPECT_EQ(c.table_b, s.world.ground);
  // The normal points from the ground to the wheel; the points touch.
  EXPECT_EQ(c.block.normal.y, 1.0f);
  EXPECT_NEAR(c.block.point_a.y, 0.0f, 1e-6f);
}

// Every filter that must keep a pair away from the narrow phase.
TEST(GroundContacts, FilteredVolumesMakeNoContact) {
  struct Case {
    const char* name;
    void (*edit)(Scene&);
  };
  const Case cases[] = {
      {"frozen", [](Scene& s) { s.volumes[0].frozen = true; }},
      {"aggregate", [](Scene& s) { s.volumes[0].kind = kAggregateVolumeKind; }},
      {"culled",
       [](Scene& s) {
         s.culling_words = {0b10};  // row 0, column 1
         s.culling = {s.culling_words, 4};
       }},
      {"disabled among two",
       [](Scene& s) {
         s.volumes[0].enabled = false;
         s.volumes.push_back(wheel(0, 3.0f));  // too high to touch
         s.instances.push_back(s.instances[0]);
         s.instances[1].bounds = {{-0.1f, 2.9f, -0.1f}, {0.1f, 3.1f, 0.1f}};
       }},
      {"bounds apart", [](Scene& s) { s.instances[0].bounds = {{0, 0.001f, 0}, {1, 1, 1}}; }},
      {"static body",
       [](Scene& s) {
         s.instances[0].body = s.world.ground;
         s.instances[0].contact_owner = s.world.ground;
       }},
  };
  for (const Case& c : cases) {
    Scene s;
    s.culling = {};
    c.edit(s);
    GroundContactAssembly a = s.assembly();
    a.ground_group = 1;
    const NativeGp t = ground_record();
    ASSERT_TRUE(s.run(a, {&t, 1})) << c.name;
    EXPECT_EQ(s.store.count, 0u) << c.name;
  }
}

TEST(GroundContacts, SingleDisabledVolumeIsStillTested) {
  Scene s;
  s.volumes[0].enabled = false;
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.store.count, 1u);
}

TEST(GroundContacts, BoundsTouchingOnAFaceStillOverlap) {
  Scene s;
  s.instances[0].bounds.min.y = 0.0f;  // the ground's plane exactly
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.store.count, 1u);
}

TEST(GroundContacts, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    void (*edit)(Scene&, GroundContactAssembly&);
    GroundContactError::Kind kind;
    std::uint64_t field;
  };
  const Case cases[] = {
      {"no volume body", [](Scene& s, GroundContactAssembly&) { s.instances[0].body.reset(); },
       K::MissingExtra, 0},
      {"no ground body", [](Scene&, GroundContactAssembly& a) { a.ground_body.reset(); },
       K::MissingGroundBody, 0},
      {"culling word",
       [](Scene& s, GroundContactAssembly& a) {
         s.culling_words = {0};
         s.culling = {s.culling_words, 40};
         s.volumes[0].group = 1;
         a.culling = &s.culling;
       },
       K::CullingWord, 40},
      {"stale body",
       [](Scene& s, GroundContactAssembly&) { s.instances[0].body->occurrence += 100; }, K::Body,
       0},
      {"unsupported", [](Scene& s, GroundContactAssembly&) { s.volumes[0].shape.vtable_offset = 0; },
       K::UnsupportedVolume, 0},
      {"binding", [](Scene& s, GroundContactAssembly&) { s.instances[0].contact_owner.id = kUnboundBodyIndex; },
       K::BindingOverflow, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    GroundContactAssembly a = s.assembly();
    c.edit(s, a);
    a.instances = s.instances;
    a.volumes = s.volumes;
    const NativeGp t = ground_record();
    auto r = s.run(a, {&t, 1});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    if (c.kind == K::CullingWord) {
      EXPECT_EQ(r.error().index, c.field);
    }
    if (c.kind == K::Body) {
      EXPECT_EQ(r.error().body.kind, bodies::RigidBodyPoolErrorKind::kStaleHandle);
    }
  }
}

TEST(GroundContacts, FullStoreReportsSaturatedAndStopsTheFlush) {
  Scene s(4);
  s.store = must(contacts::new_assembly_contact_store(256, false));
  const NativeGp t = ground_record();
  const std::vector<NativeGp> triangles(13, t);  // 13 x 4 wheels = 52 contacts
  auto r = s.run(s.assembly(), triangles);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(s.store.count, contacts::kAssemblyContactSlots);
  // Every later flush of the step ends at its first append.
  EXPECT_TRUE(s.run().value());
  EXPECT_EQ(s.store.count, contacts::kAssemblyContactSlots);
}

TEST(GroundContacts, ApproachPaddingIsClampedToHalf) {
  struct Case {
    Vec3 velocity;
    float expected;
  };
  const Case cases[] = {
      {{0, 6, 0}, 0.01f},         // moving away: the volume's own padding
      {{0, -6, 0}, 0.1f + 0.01f},  // -(v . n) / 60
      {{0, -600, 0}, 0.5f + 0.01f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(approach_padding(c.velocity, {0, 1, 0}, 0.01f), c.expected);
  }
}

TEST(GroundContacts, ReadsStagedMotionBeforeTheSlot) {
  Scene s;
  bodies::DynamicUpdate staged{};
  staged.handle = s.deck;
  staged.transform = testing::translation({3, 4, 5});
  staged.linear_velocity = {0, -9, 0};
  s.world.pool->staged_updates.push_back(staged);
  const ContactBodySnapshot b = read_contact_body_state(*s.world.pool, s.deck).value();
  EXPECT_EQ(b.motion.position.y, 4.0f);
  EXPECT_EQ(b.motion.linear_velocity.y, -9.0f);
  EXPECT_EQ(b.state & bodies::kStateMask, bodies::kStateActive);
  RigidBodyHandle foreign = s.deck;
  foreign.authority += 1;
  EXPECT_EQ(read_contact_body_state(*s.world.pool, foreign).error().kind,
            bodies::RigidBodyPoolErrorKind::kForeignHandle);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
