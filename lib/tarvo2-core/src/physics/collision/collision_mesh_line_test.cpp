#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "lib/tarvo2-core/src/physics/collision/collision_line_profile.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::NativeVector;

NativeVector point(float x, float y, float z) { return {1, 1.0f, x, y, z}; }

GroundMesh ground_mesh(const ft::MeshSpec& spec) {
  ft::MeshLayout layout;
  GroundMesh mesh;
  mesh.bytes = ft::write_clustered_mesh(spec, &layout);
  mesh.root_offset = static_cast<std::uint32_t>(layout.kd_tree_offset);
  return mesh;
}

math::Matrix4 turn_y(float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, -s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{s, 0, c, 0},
           math::Vector4{x, y, z, 1}}};
}

math::Matrix4 turn_y_inverse(float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{-s, 0, c, 0},
           math::Vector4{-(c * x - s * z), -y, -(s * x + c * z), 1}}};
}

// A triangle of the brute-force reference, in world space, with what a hit
// on it reports.
struct Reference {
  std::array<NativeVector, 3> vertices;
  std::uint64_t instance;
  std::uint16_t surface;
};

std::array<math::Vec3, 3> placed(const math::Matrix4& t, const ft::SpecTriangle& tri) {
  std::array<math::Vec3, 3> out{};
  const auto& [r0, r1, r2, r3] = t.rows;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& p = tri.vertices[k];
    out[k] = {std::fma(p[2], r2.x, std::fma(p[1], r1.x, std::fma(p[0], r0.x, r3.x))),
              std::fma(p[2], r2.y, std::fma(p[1], r1.y, std::fma(p[0], r0.y, r3.y))),
              std::fma(p[2], r2.z, std::fma(p[1], r1.z, std::fma(p[0], r0.z, r3.z)))};
  }
  return out;
}

void add_references(std::vector<Reference>& out, const ft::MeshSpec& spec,
                    const math::Matrix4& t, std::uint64_t instance) {
  for (const auto& tri : ft::spec_triangles(spec)) {
    const auto v = placed(t, tri);
    out.push_back({{NativeVector{1, 1.0f, v[0].x, v[0].y, v[0].z},
                    NativeVector{1, 1.0f, v[1].x, v[1].y, v[1].z},
                    NativeVector{1, 1.0f, v[2].x, v[2].y, v[2].z}},
                   instance,
                   spec.units[tri.unit].surface_id.value_or(0)});
  }
}

// The nearest hit by testing every triangle.
struct BruteHit {
  float parameter = 3.4028235e38f;
  std::uint32_t count = 0;
  std::uint64_t instance = 0;
  std::uint16_t surface = 0;
  std::uint32_t ties = 0;  // hits at the kept parameter, itself included
};

BruteHit brute_force(const std::vector<Reference>& triangles, const LineTest& line) {
  BruteHit best;
  const NativeVector d = math::native_vector_sub(line.end, line.start);
  for (const Reference& t : triangles) {
    LineTriangleHit hit;
    if (!line_triangle_test(line.start, d, t.vertices[0], t.vertices[1], t.vertices[2],
                            line.radius, 0.0f, hit)) {
      continue;
    }
    ++best.count;
    const float p = std::clamp(hit.parameter, 0.0f, 1.0f);
    if (p == best.parameter) ++best.ties;
    if (p < best.parameter) {
      best.parameter = p;
      best.instance = t.instance;
      best.surface = t.surface;
      best.ties = 1;
    }
  }
  return best;
}

struct GroundWorld {
  std::vector<ft::MeshSpec> specs;
  std::unique_ptr<SimulationEnvironmentUnlockRouter> router;
  std::vector<Reference> triangles;

  GroundWorld() : router(std::make_unique<SimulationEnvironmentUnlockRouter>(16, false)) {
    auto table = std::make_shared<GroundMeshTable>();
    auto arena = std::make_shared<StaticGroundArena>();
    for (float i = 0; i < 2; ++i) {
      specs.push_back(testing::flat_ground_spec(6, 8.0f, 0.0f, 8.0f * i, 0.0f));
    }
    specs.push_back(testing::ramp_rail_box_spec());
    for (std::size_t m = 0; m < specs.size(); ++m) {
      table->meshes.push_back(ground_mesh(specs[m]));
      arena->ground_pairs.push_back({m, m});
      add_references(triangles, specs[m], identity_matrix4(), m);
    }
    arena->mesh_table = table;
    EXPECT_TRUE(admit_static_ground_arena(*router, arena));
  }
  std::span<const StaticGroundSlot> slots() const { return router->ground_pool.slots(); }
};

struct ObjectWorld {
  std::vector<ft::MeshSpec> specs;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<CollisionObjectInstance> instances;
  std::vector<Reference> triangles;

  void add(const ft::MeshSpec& spec, float angle, float x, float z) {
    specs.push_back(spec);
    bytes.push_back(ft::write_clustered_mesh(spec));
    ClusteredMeshData mesh{bytes.back(),
                           formats::collision::read_clustered_mesh_header(bytes.back()).value()};
    auto owner = std::make_shared<CollisionObjectOwner>();
    owner->object = CollisionObject{{mesh}};
    CollisionObjectInstance instance;
    instance.owner = owner;
    instance.owner_token = owner;
    const auto& h = mesh.header;
    instance.bounds = LocalBounds{{h.bounding_box_min[0], h.bounding_box_min[1], h.bounding_box_min[2]},
                                  {h.bounding_box_max[0], h.bounding_box_max[1], h.bounding_box_max[2]}};
    instance.local_to_world = turn_y(angle, x, 0.0f, z);
    instance.world_to_local = turn_y_inverse(angle, x, 0.0f, z);
    add_references(triangles, spec, instance.local_to_world, instances.size());
    instances.push_back(instance);
  }
};

LineTest random_line(std::mt19937& rng, float extent) {
  std::uniform_real_distribution<float> xz(-1.0f, extent), y(-0.5f, 2.0f), radius(0.0f, 0.3f);
  std::uniform_int_distribution<int> thick(0, 2);
  const NativeVector s = point(xz(rng), y(rng) + 0.5f, xz(rng));
  const NativeVector e = point(s.x + (xz(rng) - extent / 2) * 0.3f, y(rng) - 0.6f,
                               s.z + (xz(rng) - extent / 2) * 0.3f);
  return {s, e, thick(rng) == 0 ? radius(rng) : 0.0f};
}

TEST(CollisionMeshLine, GroundSweepMatchesBruteForceToTheBit) {
  const GroundWorld world;
  std::mt19937 rng(21);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    const LineTest line = random_line(rng, 17.0f);
    LineHit hit = fresh_line_hit();
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, line, hit));
    const BruteHit expected = brute_force(world.triangles, line);
    SCOPED_TRACE(::testing::Message() << "line " << i << " radius " << line.radius);
    ASSERT_EQ(hit.hit, expected.count > 0 ? 1u : 0u);
    EXPECT_EQ(hit.hit_count, expected.count);
    if (!hit.hit) continue;
    ++hits;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hit.parameter),
              std::bit_cast<std::uint32_t>(expected.parameter));
    // Equal parameters (a thick line starting against several triangles)
    // keep the first in sweep order, which is not the stored order.
    if (expected.ties == 1) {
      EXPECT_EQ(hit.instance_index, expected.instance);
    }
    EXPECT_FALSE(hit.owner);
  }
  EXPECT_GT(hits, 80);
}

TEST(CollisionMeshLine, ObjectSweepMatchesBruteForceAndHoldsOneOwnerReference) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(5, 10.0f, 0.0f), 0.0f, -1.0f, -1.0f);
  world.add(testing::ramp_rail_box_spec(), 0.4f, 1.0f, 2.0f);
  world.add(testing::ramp_rail_box_spec(), -1.1f, 6.0f, 7.0f);
  std::vector<long> baseline;
  for (const auto& instance : world.instances) baseline.push_back(instance.owner_token.use_count());
  std::mt19937 rng(4);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    const LineTest line = random_line(rng, 12.0f);
    auto got = run_collision_object_line_test(world.instances, line);
    ASSERT_TRUE(got);
    const BruteHit expected = brute_force(world.triangles, line);
    SCOPED_TRACE(::testing::Message() << "line " << i << " radius " << line.radius);
    ASSERT_EQ(got->hit, expected.count > 0 ? 1u : 0u);
    EXPECT_EQ(got->hit_count, expected.count);
    if (!got->hit) continue;
    ++hits;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got->parameter),
              std::bit_cast<std::uint32_t>(expected.parameter));
    if (expected.ties == 1) {
      EXPECT_EQ(got->instance_index, expected.instance);
      EXPECT_EQ(got->surface_id, expected.surface);
    }
    const auto& instance = world.instances[got->instance_index];
    EXPECT_EQ(got->owner, instance.owner_token);
    EXPECT_EQ(instance.owner_token.use_count(), baseline[got->instance_index] + 1);
  }
  EXPECT_GT(hits, 100);
  // Every reference a sweep took went with its record.
  for (std::size_t k = 0; k < world.instances.size(); ++k) {
    EXPECT_EQ(world.instances[k].owner_token.use_count(), baseline[k]);
  }
}

TEST(CollisionMeshLine, EqualParametersKeepTheFirstInstance) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  auto got = run_collision_object_line_test(world.instances, {point(1.3f, 1, 1.7f),
                                                              point(1.3f, -1, 1.7f), 0.0f});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->hit_count, 2u);
  EXPECT_EQ(got->instance_index, 0u);
  EXPECT_EQ(got->parameter, 0.5f);
  EXPECT_EQ(got->position.y, 0.0f);
  EXPECT_EQ(got->normal.y, 1.0f);
}

TEST(CollisionMeshLine, FailuresNameTheInstanceAndLeakNoReference) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 50.0f, 50.0f);
  const long before = world.instances[0].owner_token.use_count();
  world.instances[1].bounds =
      base::Err(ClusteredMeshError{ClusteredMeshError::InvalidBoundingBox{}});
  const LineTest down{point(1.3f, 1, 1.7f), point(1.3f, -1, 1.7f), 0.0f};
  LineHit hit = fresh_line_hit();
  const auto failed = run_mesh_line_batch(world.instances, 5, down, hit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().instance_index, 6u);
  EXPECT_EQ(failed.error().debug_form(),
            "LineSweepError { instance_index: 6, error: Bounds(InvalidBoundingBox) }");
  hit = fresh_line_hit();
  EXPECT_EQ(world.instances[0].owner_token.use_count(), before);

  // A mesh whose cluster table is cut short fails in its walk.
  world.instances[1].bounds = world.instances[0].bounds;
  auto owner = std::make_shared<CollisionObjectOwner>(*world.instances[0].owner);
  auto& mesh = owner->object->meshes[0];
  mesh.header.cluster_count = 0;
  world.instances[0].owner = owner;
  const auto walk = run_collision_object_line_test(world.instances, down);
  ASSERT_FALSE(walk);
  const auto& inner = std::get<MeshLineError>(walk.error().error);
  EXPECT_EQ(inner.stage, MeshLineError::Stage::kWalk);

  // A line shorter than 2^-16 on every axis tests nothing at all.
  LineHit none = fresh_line_hit();
  EXPECT_TRUE(run_mesh_line_batch(world.instances, 0,
                                  {point(1, 1, 1), point(1.00001f, 1, 1), 0.0f}, none));
  EXPECT_EQ(none.hit, 0u);
}

TEST(CollisionLineProfile, CountsNestedScopesAndPrintsTheSummary) {
  const GroundWorld world;
  ::unsetenv("TARVO2_PROFILE_COLLISION");
  const auto inactive = begin_collision_line_profile("camera_drop");
  EXPECT_FALSE(inactive.active);
  EXPECT_FALSE(collision_line_profile_active());

  ::setenv("TARVO2_PROFILE_COLLISION", "", 1);
  const LineTest down{point(3.3f, 1, 2.7f), point(3.3f, -1, 2.7f), 0.0f};
  LineHit hit;
  ::testing::internal::CaptureStderr();
  const auto outer = begin_collision_line_profile("camera_positioner");
  ASSERT_TRUE(outer.active);
  ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, down, hit));
  {
    const auto inner = begin_collision_line_profile("camera_drop");
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, down, hit));
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0,
                                            {point(1, 1, 1), point(1, 1, 1), 0}, hit));
    const CollisionLineProfile counts = current_collision_line_profile();
    EXPECT_EQ(counts.collections, 2u);
    EXPECT_EQ(counts.meshes, 3u);
    EXPECT_EQ(counts.survivors, 1u);
    EXPECT_GT(counts.units, 0u);
    EXPECT_GT(counts.triangles, 0u);
    end_collision_line_profile(inner);
  }
  EXPECT_EQ(current_collision_line_profile().collections, 1u);
  end_collision_line_profile(outer);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ::unsetenv("TARVO2_PROFILE_COLLISION");
  EXPECT_FALSE(collision_line_profile_active());
  EXPECT_NE(printed.find("diagnostic line internals camera_drop: collections=2 meshes=3 survivors=1 units="),
            std::string::npos) << printed;
  EXPECT_NE(printed.find("diagnostic line internals camera_positioner: collections=1 meshes=3 survivors=1"),
            std::string::npos) << printed;
}

TEST(CollisionLineProfile, SummaryClampsNegativeRemaindersAndPrintsPlainDecimals) {
  CollisionLineProfile totals;
  totals.mesh = {0, 1'000'000};         // 1 ms in mesh tests
  totals.gp = {0, 800'000};             // but 1.5 ms measured inside them
  totals.intersection = {0, 700'000};
  EXPECT_EQ(collision_line_profile_summary("x", totals, std::chrono::microseconds(2500)),
            "diagnostic line internals x: collections=0 meshes=0 survivors=0 units=0 "
            "triangles=0 gp=0.8ms intersection=0.7ms mesh_other=0ms collection_other=1.5ms "
            "total=2.5ms");
  EXPECT_EQ(plain_decimal(0.000125), "0.000125");
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
