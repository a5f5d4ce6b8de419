// Box-box and box-plane manifolds beside Bullet's box-box detector on the
// same poses: boxes in random orientations sunk 0.02 into each other.

#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>

#include <random>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_contacts.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_separation.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"

namespace {

using namespace tarvo2::core::physics::collision;
using tarvo2::core::math::Matrix4;
using tarvo2::core::math::Vec3;

constexpr int kPoses = 64;
const Vec3 kHalfA{0.5f, 0.3f, 0.8f};
const Vec3 kHalfB{1.0f, 0.5f, 1.0f};
const Vec3 kHalfSlab{20.0f, 0.5f, 20.0f};
const TriangleAcceptance kParams{0.9f, 0.0f, false};

struct Pose {
  Matrix4 a;
  Matrix4 b;
};

Vec3 random_unit(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  const Vec3 v{n(rng), n(rng), n(rng)};
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

Matrix4 moved(Matrix4 m, const Vec3& p) {
  m.rows[3] = {p.x, p.y, p.z, 1.0f};
  return m;
}

// A moved along `dir` from B until the two overlap by 0.02.
Pose sunk_pose(const Matrix4& a_rot, const Matrix4& b, const Vec3& half_b, const Vec3& dir) {
  float lo = 0.0f;
  float hi = 10.0f;
  for (int i = 0; i < 40; ++i) {
    const float mid = 0.5f * (lo + hi);
    const Vec3 c{b.rows[3].x + dir.x * mid, b.rows[3].y + dir.y * mid, b.rows[3].z + dir.z * mid};
    const auto sep = separation_query(testing::box(moved(a_rot, c), kHalfA), testing::box(b, half_b));
    if (sep->separation < -0.02f) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const Vec3 c{b.rows[3].x + dir.x * lo, b.rows[3].y + dir.y * lo, b.rows[3].z + dir.z * lo};
  return {moved(a_rot, c), b};
}

std::vector<Pose> box_box_poses() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  std::vector<Pose> poses;
  for (int i = 0; i < kPoses; ++i) {
    const Matrix4 a = testing::rotation(random_unit(rng), angle(rng), {});
    const Matrix4 b = testing::rotation(random_unit(rng), angle(rng), {});
    poses.push_back(sunk_pose(a, b, kHalfB, random_unit(rng)));
  }
  return poses;
}

// A box resting on the ground (y = 0), the slab's top face.
std::vector<Pose> box_plane_poses() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  std::vector<Pose> poses;
  for (int i = 0; i < kPoses; ++i) {
    const Matrix4 a = testing::rotation(random_unit(rng), angle(rng), {});
    poses.push_back(sunk_pose(a, testing::translation({0, -0.5f, 0}), kHalfSlab, {0, 1, 0}));
  }
  return poses;
}

btTransform bullet_transform(const Matrix4& m) {
  const auto& r = m.rows;
  // Our rows are the images of the axes; Bullet's basis holds them as columns.
  const btMatrix3x3 basis(r[0].x, r[1].x, r[2].x, r[0].y, r[1].y, r[2].y, r[0].z, r[1].z, r[2].z);
  return btTransform(basis, btVector3(r[3].x, r[3].y, r[3].z));
}

struct CountingResult : btDiscreteCollisionDetectorInterface::Result {
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar) override { ++count; }
  int count = 0;
};

void run_ours(benchmark::State& state, const std::vector<Pose>& poses, const Vec3& half_b,
              bool ground) {
  std::vector<std::pair<NarrowPhaseShape, NarrowPhaseShape>> shapes;
  for (const Pose& p : poses) {
    shapes.emplace_back(testing::box(p.a, kHalfA), testing::box(p.b, half_b));
  }
  const NarrowPhaseShape plane = testing::ground_triangle();
  int64_t points = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : shapes) {
      const NarrowPhaseManifold m = ground ? collide_shape_with_ground(a, {}, plane, {}, 0.0f, kParams)
                                           : collide_shape_pair(a, {}, b, {}, 0.0f, kParams);
      points += m.count;
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shapes.size()));
  state.counters["points/pair"] =
      static_cast<double>(points) / static_cast<double>(state.iterations() * kPoses);
}

void run_bullet(benchmark::State& state, const std::vector<Pose>& poses, const Vec3& half_b) {
  btBoxShape a(btVector3(kHalfA.x, kHalfA.y, kHalfA.z));
  btBoxShape b(btVector3(half_b.x, half_b.y, half_b.z));
  std::vector<btDiscreteCollisionDetectorInterface::ClosestPointInput> inputs(poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    inputs[i].m_transformA = bullet_transform(poses[i].a);
    inputs[i].m_transformB = bullet_transform(poses[i].b);
  }
  int64_t points = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      btBoxBoxDetector detector(&a, &b);
      CountingResult result;
      detector.getClosestPoints(input, result, nullptr);
      points += result.count;
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
  state.counters["points/pair"] =
      static_cast<double>(points) / static_cast<double>(state.iterations() * kPoses);
}

void BM_BoxBoxManifold(benchmark::State& state) { run_ours(state, box_box_poses(), kHalfB, false); }
void BM_BoxBoxBullet(benchmark::State& state) { run_bullet(state, box_box_poses(), kHalfB); }
void BM_BoxPlaneManifold(benchmark::State& state) {
  run_ours(state, box_plane_poses(), kHalfSlab, true);
}
void BM_BoxSlabManifold(benchmark::State& state) {
  run_ours(state, box_plane_poses(), kHalfSlab, false);
}
void BM_BoxPlaneBullet(benchmark::State& state) { run_bullet(state, box_plane_poses(), kHalfSlab); }

BENCHMARK(BM_BoxBoxManifold);
BENCHMARK(BM_BoxBoxBullet);
BENCHMARK(BM_BoxPlaneManifold);
BENCHMARK(BM_BoxSlabManifold);
BENCHMARK(BM_BoxPlaneBullet);

}  // namespace
