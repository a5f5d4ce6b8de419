#include "lib/tarvo2-core/src/physics/collision/collision_object_sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/src/collision/vec3.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::Vec3;

math::Matrix4 placement(float angle, Vec3 position) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{math::Vector4{c, 0, -s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{s, 0, c, 0},
           math::Vector4{position.x, position.y, position.z, 1}}};
}

math::Matrix4 inverse_placement(float angle, Vec3 position) {
  // The transpose of the rotation, and the position taken back through it.
  const float c = std::cos(angle), s = std::sin(angle);
  const float x = -(c * position.x - s * position.z);
  const float z = -(s * position.x + c * position.z);
  return {{math::Vector4{c, 0, s, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{-s, 0, c, 0},
           math::Vector4{x, -position.y, z, 1}}};
}

// A flat ground and a ramp, rail and box mesh, placed twice: the ground
// lowered a little, the props turned by 30 degrees about y and moved.
struct Scene {
  std::vector<ft::MeshSpec> specs;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::pair<float, Vec3>> placements;
  std::vector<CollisionObjectInstance> instances;
  std::shared_ptr<CollisionObject> shared;

  void add(const ft::MeshSpec& spec, float angle, Vec3 position, bool own) {
    specs.push_back(spec);
    bytes.push_back(ft::write_clustered_mesh(spec));
    placements.push_back({angle, position});
    const auto& data = bytes.back();
    ClusteredMeshData mesh{data, formats::collision::read_clustered_mesh_header(data).value()};
    CollisionObjectInstance instance;
    auto owner = std::make_shared<CollisionObjectOwner>();
    if (own) {
      owner->object = CollisionObject{{mesh}};
      instance.owner_kind = 1;
    } else {
      shared = std::make_shared<CollisionObject>(CollisionObject{{mesh}});
      owner->referenced = shared;
      instance.owner_kind = 0;
    }
    instance.owner = owner;
    instance.owner_token = owner;
    const auto& box = mesh.header;
    instance.bounds = LocalBounds{{box.bounding_box_min[0], box.bounding_box_min[1], box.bounding_box_min[2]},
                                  {box.bounding_box_max[0], box.bounding_box_max[1], box.bounding_box_max[2]}};
    instance.local_to_world = placement(angle, position);
    instance.world_to_local = inverse_placement(angle, position);
    instances.push_back(instance);
  }

  // Every triangle in world space, in instance and stored order.
  std::vector<WorldTriangle> brute_triangles() const {
    std::vector<WorldTriangle> out;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const auto [angle, p] = placements[i];
      const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
      for (const auto& t : ft::spec_triangles(specs[i])) {
        WorldTriangle w;
        for (std::size_t k = 0; k < 3; ++k) {
          const auto& v = t.vertices[k];
          w.vertices[k] = {static_cast<float>(c * v[0] + s * v[2] + p.x), v[1] + p.y,
                           static_cast<float>(-s * v[0] + c * v[2] + p.z)};
        }
        w.surface_id = specs[i].units[t.unit].surface_id.value_or(0);
        out.push_back(w);
      }
    }
    return out;
  }
};

Scene make_scene() {
  Scene scene;
  scene.bytes.reserve(4);
  scene.add(testing::flat_ground_spec(8, 16.0f), 0.0f, {-2.0f, -0.25f, -2.0f}, true);
  scene.add(testing::ramp_rail_box_spec(), 0.5235988f, {1.0f, 0.0f, 3.0f}, false);
  return scene;
}

formats::collision::Triangle as_triangle(const WorldTriangle& t) {
  return {{{t.vertices[0].x, t.vertices[0].y, t.vertices[0].z},
           {t.vertices[1].x, t.vertices[1].y, t.vertices[1].z},
           {t.vertices[2].x, t.vertices[2].y, t.vertices[2].z}}};
}

TEST(CollisionObjectSweep, MatchesBruteForceOverEveryTriangle) {
  const Scene scene = make_scene();
  const auto triangles = scene.brute_triangles();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> xz(-3.0f, 15.0f), y(-1.0f, 2.5f), radius(0.0f, 0.4f);
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 from{xz(rng), y(rng), xz(rng)};
    const Vec3 to{from.x + (xz(rng) - 6.0f) * 0.3f, y(rng) - 0.5f, from.z + (xz(rng) - 6.0f) * 0.3f};
    const float r = i % 4 == 0 ? 0.0f : radius(rng);
    const auto got = sweep_sphere_collision_objects(scene.instances, from, to, r);
    ASSERT_TRUE(got) << got.error().message();
    // Brute force: every triangle's clamped fraction; the earliest wins, and
    // on a tie (the kd tree's order differs from the stored one) any of the
    // tied hits may be the one kept.
    struct Candidate {
      float fraction;
      formats::collision::SphereTriangleHit hit;
      const WorldTriangle* triangle;
    };
    std::vector<Candidate> candidates;
    float best = 3.4028235e38f;
    for (const auto& t : triangles) {
      const auto hit = formats::collision::sweep_sphere_triangle(
          {from.x, from.y, from.z}, {to.x - from.x, to.y - from.y, to.z - from.z}, r, as_triangle(t));
      if (!hit) continue;
      const float f = std::clamp(hit->time, 0.0f, 1.0f);
      candidates.push_back({f, *hit, &t});
      best = std::min(best, f);
    }
    SCOPED_TRACE(::testing::Message() << "sweep " << i);
    ASSERT_EQ(got->hit, candidates.empty() ? 0u : 1u);
    if (candidates.empty()) continue;
    ++hits;
    bool matched = false;
    for (const Candidate& c : candidates) {
      if (c.fraction - best > 1e-5f) continue;
      using formats::collision::operator-;
      const auto tri = as_triangle(*c.triangle);
      const auto n = formats::collision::normalized(
          formats::collision::cross(tri[1] - tri[0], tri[2] - tri[0]));
      const auto close = [](float a, float b, float tol) { return std::fabs(a - b) <= tol; };
      if (close(got->point.x, c.hit.point[0], 1e-3f) && close(got->point.y, c.hit.point[1], 1e-3f) &&
          close(got->point.z, c.hit.point[2], 1e-3f) && close(got->normal.x, n[0], 1e-4f) &&
          close(got->normal.y, n[1], 1e-4f) && close(got->normal.z, n[2], 1e-4f) &&
          got->surface_id == c.triangle->surface_id) {
        matched = true;
      }
    }
    EXPECT_TRUE(matched) << "point " << got->point.x << " " << got->point.y << " " << got->point.z;
  }
  EXPECT_GT(hits, 100);
}

TEST(CollisionObjectSweep, BoxGatherMatchesBruteForceAndStopsAt64) {
  const Scene scene = make_scene();
  const auto triangles = scene.brute_triangles();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> xz(-3.0f, 15.0f), size(0.1f, 2.0f);
  for (int i = 0; i < 200; ++i) {
    const Vec3 min{xz(rng), -0.5f, xz(rng)};
    const Vec3 max{min.x + size(rng), min.y + size(rng), min.z + size(rng)};
    const auto got = collect_collision_object_triangles(scene.instances, min, max);
    ASSERT_TRUE(got);
    std::size_t expected = 0;
    for (const auto& t : triangles) {
      // Vertices on the box faces may round either way; keep clear of them.
      if (formats::collision::triangle_box_overlap({min.x, min.y, min.z}, {max.x, max.y, max.z},
                                                   as_triangle(t))) {
        ++expected;
      }
    }
    SCOPED_TRACE(::testing::Message() << "box " << i);
    EXPECT_NEAR(static_cast<double>(got->size()), static_cast<double>(std::min<std::size_t>(expected, 64)),
                expected > 64 ? 0.0 : 1.0);
  }
  // The whole ground: more than 64 triangles, the first 64 come back.
  const auto all = collect_collision_object_triangles(scene.instances, {-3, -1, -3}, {20, 3, 20});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 64u);
}

TEST(CollisionObjectSweep, SurfaceIdsAndFaceNormalOfTheRampFromAbove) {
  Scene scene;
  scene.add(testing::ramp_rail_box_spec(), 0.0f, {0, 0, 0}, true);
  // Straight down onto the ramp's middle (x 1, height 0.5).
  const auto hit = sweep_sphere_collision_objects(scene.instances, {1, 3, 1}, {1, -1, 1}, 0.0f);
  ASSERT_TRUE(hit);
  ASSERT_EQ(hit->hit, 1u);
  EXPECT_NEAR(hit->point.y, 0.5f, 1e-6f);
  EXPECT_EQ(hit->surface_id, 10u);
  EXPECT_NEAR(hit->normal.x, -1.0f / std::sqrt(5.0f), 1e-6f);
  EXPECT_NEAR(hit->normal.y, 2.0f / std::sqrt(5.0f), 1e-6f);
  // The rail from above: its top face, surface 20.
  const auto rail = sweep_sphere_collision_objects(scene.instances, {5, 2, 1}, {5, 0, 1}, 0.02f);
  ASSERT_TRUE(rail);
  ASSERT_EQ(rail->hit, 1u);
  EXPECT_EQ(rail->surface_id, 20u);
  EXPECT_NEAR(rail->point.y, 0.55f, 1e-5f);
}

TEST(CollisionObjectSweep, NegligibleMotionAndBrokenBounds) {
  Scene scene = make_scene();
  scene.instances[1].bounds =
      base::Err(formats::collision::CollisionObjectError{formats::collision::CollisionObjectError::NoClusters{}});
  // A sweep that does not move tests nothing, not even the broken instance.
  const auto still = sweep_sphere_collision_objects(scene.instances, {1, 1, 1},
                                                    {1.00001f, 1, 1}, 0.5f);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->hit, 0u);
  // Any real query fails with the stored error, even one far from it.
  const auto far = sweep_sphere_collision_objects(scene.instances, {100, 1, 100}, {100, -1, 100}, 0.1f);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), 3u);
  EXPECT_FALSE(collect_collision_object_triangles(scene.instances, {100, 0, 100}, {101, 1, 101}));
}

TEST(EarliestSweepHit, ClampsNegativeFractionsAndKeepsTheFirstOfEqualOnes) {
  EarliestSweepHit best;
  const std::array<Vec3, 3> up{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}};
  const std::array<Vec3, 3> flat{{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}};
  best.offer(-0.5f, {1, 1, 1}, up, 4);
  best.offer(0.0f, {2, 2, 2}, up, 5);
  EXPECT_EQ(best.result().point.x, 1.0f);
  EXPECT_EQ(best.result().surface_id, 4u);
  EXPECT_EQ(best.result().normal.y, 1.0f);
  EarliestSweepHit degenerate;
  degenerate.offer(std::nanf(""), {3, 3, 3}, flat, 0);
  EXPECT_EQ(degenerate.result().hit, 1u);
  EXPECT_EQ(degenerate.result().normal.x, 0.0f);
  EXPECT_EQ(degenerate.result().normal.y, 0.0f);
  degenerate.offer(0.99f, {4, 4, 4}, up, 0);  // NaN counted as 1
  EXPECT_EQ(degenerate.result().point.x, 4.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
