// One contact frame of a full body pool: 860 bodies in 40 islands (stacks of
// boxes on the static body, four corner contacts under every box), the
// contact phase, the plans and 10 iterations. Beside it, Bullet's
// sequential-impulse solver on the same bodies and contact count, also at 10
// iterations and without warm starting.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_phase.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_plan.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using testing::ContactWorld;
using testing::must;
using Handle = SimulationRigidBodyObservation;

constexpr int kBodies = 860;
constexpr int kIslands = 40;
constexpr int kIterations = 10;
constexpr float kHalf = 10.0f;

// Stack s holds boxes s, s + 40, s + 80, ...; box i stands on the box
// below it in its stack, or on the static body.
struct Scene {
  ContactWorld world{kBodies + 1};
  std::vector<std::pair<int, int>> supports;  // (box, box below or -1)

  Scene() {
    std::vector<int> height(kIslands, 0);
    for (int i = 0; i < kBodies; ++i) {
      const int stack = i % kIslands;
      const float x = static_cast<float>(stack % 8) * 40.0f;
      const float z = static_cast<float>(stack / 8) * 40.0f;
      const float y = kHalf + 2 * kHalf * static_cast<float>(height[stack]);
      world.add_box({x, y - 0.05f, z}, kHalf);
      supports.push_back({i, height[stack] == 0 ? -1 : i - kIslands});
      ++height[stack];
    }
  }

  struct Frame {
    bodies::DynamicUpdatePlan plan;
    bodies::IslandLabels labels;
    std::vector<ContactContribution> statics;
    std::vector<ContactContribution> pairs;
  };

  Frame begin() {
    auto& pool = *world.pool;
    bodies::begin_rigid_body_frame(pool, world.dt);
    must(bodies::reset_island_state(world.islands, pool));
    std::vector<bodies::IslandLink> links;
    for (const auto& [box, below] : supports) {
      const Handle h = world.boxes[box];
      const Handle g = below < 0 ? h : world.boxes[below];
      const uint64_t key = static_cast<uint64_t>(box % kIslands);
      links.push_back({{key, {h}}, {key, {g}}});
    }
    must(bodies::build_islands(world.islands, pool, links));
    Frame f{must(bodies::build_dynamic_update_plan(pool)),
            must(bodies::read_island_labels(world.islands, pool)),
            {},
            {}};
    for (const auto& [box, below] : supports) {
      const Handle a = world.boxes[box];
      const Handle b = below < 0 ? world.ground : world.boxes[below];
      const math::Vec3 p = pool.slots[a.id].position;
      const float top = below < 0 ? 0.0f : pool.slots[b.id].position.y + kHalf;
      for (int c = 0; c < 4; ++c) {
        const float dx = (c & 1) ? kHalf : -kHalf;
        const float dz = (c & 2) ? kHalf : -kHalf;
        const math::Vec3 pa{p.x + dx, p.y - kHalf, p.z + dz};
        const math::Vec3 pb{pa.x, top, pa.z};
        (below < 0 ? f.statics : f.pairs)
            .push_back(world.contribution(f.plan, a, b, pa, pb, {0, 1, 0}));
      }
    }
    for (auto& lane : pool.lanes) lane = bodies::SolverVelocityRecord{};
    return f;
  }
};

void BM_ContactFrame(benchmark::State& state) {
  Scene scene;
  int64_t contacts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene::Frame f = scene.begin();
    contacts = static_cast<int64_t>(f.statics.size() + f.pairs.size());
    state.ResumeTiming();
    PreparedContactPhase phase = must(run_contact_island_phase(
        scene.world.manager, {f.statics, f.pairs, {}, {}}, f.plan, f.labels));
    ContactRfPlan rf = must(prepare_contact_plans(phase, bodies::kIslandCount, f.plan));
    ContactSerialPlanBinding binding{&rf, &f.plan, scene.world.pool->lanes};
    run_island_iterations(contact_serial_plan_hook(binding), {}, {}, bodies::kIslandCount,
                          kIterations);
    benchmark::DoNotOptimize(scene.world.pool->lanes.data());
  }
  state.counters["contacts"] = static_cast<double>(contacts);
  state.counters["us_per_body_iteration"] = benchmark::Counter(
      static_cast<double>(kBodies * kIterations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactFrame)->Unit(benchmark::kMicrosecond);

// The whole constraint frame: the contacts above plus, in every stack, a
// ball joint and an angular drive between each of the two top boxes and the
// box below it (80 joints, 80 drives): the three island phases, their plans
// and 10 iterations of contacts, joints and drives per island.
void BM_SolverFrame(benchmark::State& state) {
  Scene scene;
  auto& pool = *scene.world.pool;
  joints::SimulationJointPool joint_pool = must(joints::new_simulation_joint_pool(128));
  drives::SimulationDrivePool drive_pool = must(drives::new_drive_pool(128, pool));
  joints::JointLimits ball{};
  ball.angular_rate_limit_0 = 3.4e38f;
  ball.angular_rate_limit_12 = 3.4e38f;
  ball.angular_limit_kind = 4;
  ball.angular_mode = 2;
  const drives::DriveSettings angular{0,     0,   0,    drives::kDriveModeSpring,
                                      20000, 400, 1e6f, drives::kDriveModeSpring};
  for (int box = kBodies - 2 * kIslands; box < kBodies; ++box) {
    const Handle a = scene.world.boxes[box - kIslands];
    const Handle b = scene.world.boxes[box];
    must(joints::insert_joint(
        joint_pool, a, b,
        std::make_shared<const joints::JointFrames>(joints::JointFrames{
            {0, 0, 0, 1}, {0, -kHalf, 0, 0}, {0, 0, 0, 1}, {0, kHalf, 0, 0}, {0, 0, 0, 1}}),
        std::make_shared<const joints::JointLimits>(ball)));
    must(drives::add_drive(
        drive_pool, pool, a, b,
        drives::make_drive_frames({{{0, 0, 0, 1}, {0, 0, 0, 0}}, {{0, 0, 0, 1}, {0, 0, 0, 0}}}),
        drives::make_drive_dynamics(drives::encode_drive_dynamics(angular))));
  }
  for (auto _ : state) {
    state.PauseTiming();
    Scene::Frame f = scene.begin();
    state.ResumeTiming();
    PreparedContactPhase phase = must(run_contact_island_phase(
        scene.world.manager, {f.statics, f.pairs, {}, {}}, f.plan, f.labels));
    joints::PreparedJointPhase joint_phase =
        must(joints::run_joint_island_phase(joint_pool, f.plan, f.labels));
    drives::PreparedDrivePhase drive_phase =
        must(drives::run_drive_island_phase(drive_pool, f.plan, f.labels));
    ContactRfPlan rf = must(prepare_contact_plans(phase, bodies::kIslandCount, f.plan));
    joints::JointRfPlan joint_plan =
        must(joints::prepare_joint_plans(joint_phase, bodies::kIslandCount, f.plan));
    drives::DriveRfPlan drive_plan =
        must(drives::prepare_drive_plans(drive_phase, bodies::kIslandCount, drive_pool, f.plan));
    ContactSerialPlanBinding binding{&rf, &f.plan, pool.lanes};
    joints::JointSerialPlanBinding joint_binding{&joint_plan, &f.plan, pool.lanes};
    drives::DriveSerialPlanBinding drive_binding{&drive_plan, &f.plan, pool.lanes};
    run_island_iterations(contact_serial_plan_hook(binding),
                          joints::joint_serial_plan_hook(joint_binding),
                          drives::drive_serial_plan_hook(drive_binding), bodies::kIslandCount,
                          kIterations);
    benchmark::DoNotOptimize(pool.lanes.data());
    state.counters["joints"] = static_cast<double>(joint_plan.entries.size());
    state.counters["drives"] = static_cast<double>(drive_plan.entries.size());
    state.counters["contacts"] = static_cast<double>(rf.entries.size());
  }
  state.counters["us_per_body_iteration"] = benchmark::Counter(
      static_cast<double>(kBodies * kIterations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SolverFrame)->Unit(benchmark::kMicrosecond);

// The iterations alone, on a prepared frame.
void BM_ContactIterations(benchmark::State& state) {
  Scene scene;
  Scene::Frame f = scene.begin();
  PreparedContactPhase phase = must(run_contact_island_phase(
      scene.world.manager, {f.statics, f.pairs, {}, {}}, f.plan, f.labels));
  ContactRfPlan rf = must(prepare_contact_plans(phase, bodies::kIslandCount, f.plan));
  ContactSerialPlanBinding binding{&rf, &f.plan, scene.world.pool->lanes};
  for (auto _ : state) {
    run_island_iterations(contact_serial_plan_hook(binding), {}, {}, bodies::kIslandCount,
                          kIterations);
    benchmark::DoNotOptimize(scene.world.pool->lanes.data());
  }
  state.counters["us_per_body_iteration"] = benchmark::Counter(
      static_cast<double>(kBodies * kIterations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactIterations)->Unit(benchmark::kMicrosecond);

// Bullet on the same stacks: one manifold of four points per supported box.
struct BulletScene {
  btBoxShape box{btVector3(kHalf, kHalf, kHalf)};
  btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
  std::unique_ptr<btRigidBody> ground;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btPersistentManifold>> manifolds;
  std::vector<btCollisionObject*> objects;
  std::vector<btPersistentManifold*> manifold_list;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btSequentialImpulseConstraintSolver solver;
  btContactSolverInfo info;

  explicit BulletScene(const Scene& scene) {
    ground = std::make_unique<btRigidBody>(0.0f, nullptr, &plane);
    btVector3 inertia;
    box.calculateLocalInertia(1.0f, inertia);
    for (const Handle& h : scene.world.boxes) {
      const math::Vec3 p = scene.world.pool->slots[h.id].position;
      btTransform t;
      t.setIdentity();
      t.setOrigin(btVector3(p.x, p.y, p.z));
      motions.push_back(std::make_unique<btDefaultMotionState>(t));
      bodies.push_back(std::make_unique<btRigidBody>(1.0f, motions.back().get(), &box, inertia));
      bodies.back()->setGravity(btVector3(0, -600, 0));
      objects.push_back(bodies.back().get());
    }
    for (const auto& [index, below] : scene.supports) {
      btRigidBody* a = bodies[static_cast<size_t>(index)].get();
      btRigidBody* b = below < 0 ? ground.get() : bodies[static_cast<size_t>(below)].get();
      manifolds.push_back(std::make_unique<btPersistentManifold>(a, b, 0, 0.04f, 0.04f));
      btPersistentManifold* m = manifolds.back().get();
      for (int c = 0; c < 4; ++c) {
        const btScalar dx = (c & 1) ? kHalf : -kHalf;
        const btScalar dz = (c & 2) ? kHalf : -kHalf;
        const btVector3 on_a = a->getWorldTransform().getOrigin() + btVector3(dx, -kHalf, dz);
        const btVector3 on_b(on_a.x(), on_a.y() + 0.05f, on_a.z());
        btManifoldPoint point(a->getWorldTransform().invXform(on_a),
                              b->getWorldTransform().invXform(on_b), btVector3(0, 1, 0), -0.05f);
        point.m_positionWorldOnA = on_a;
        point.m_positionWorldOnB = on_b;
        point.m_combinedFriction = 0.5f;
        m->addManifoldPoint(point);
      }
      manifold_list.push_back(m);
    }
    info.m_numIterations = kIterations;
    info.m_timeStep = 1.0f / 60.0f;
    info.m_solverMode &= ~SOLVER_USE_WARMSTARTING;
  }

  void reset() {
    for (auto& b : bodies) {
      b->setLinearVelocity(btVector3(0, -10, 0));
      b->setAngularVelocity(btVector3(0, 0, 0));
    }
    for (auto* m : manifold_list) {
      for (int i = 0; i < m->getNumContacts(); ++i) m->getContactPoint(i).m_appliedImpulse = 0;
    }
  }
};

void BM_BulletSequentialImpulse(benchmark::State& state) {
  Scene scene;
  BulletScene bullet(scene);
  int64_t contacts = 0;
  for (const auto* m : bullet.manifold_list) contacts += m->getNumContacts();
  for (auto _ : state) {
    state.PauseTiming();
    bullet.reset();
    state.ResumeTiming();
    bullet.solver.solveGroup(bullet.objects.data(), static_cast<int>(bullet.objects.size()),
                             bullet.manifold_list.data(),
                             static_cast<int>(bullet.manifold_list.size()), nullptr, 0, bullet.info,
                             nullptr, &bullet.dispatcher);
    benchmark::DoNotOptimize(bullet.bodies[0]->getLinearVelocity());
  }
  state.counters["contacts"] = static_cast<double>(contacts);
  state.counters["us_per_body_iteration"] = benchmark::Counter(
      static_cast<double>(kBodies * kIterations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BulletSequentialImpulse)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
