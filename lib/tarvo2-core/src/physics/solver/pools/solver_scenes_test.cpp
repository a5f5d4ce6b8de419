// Whole scenes through the pools' public operations: joints and drives
// built frame after frame by their island phases, prepared into plans and
// solved island by island, with the bodies moved by a semi-implicit Euler
// step. The hashes of every body's state pin the results to the bit, and
// must be the same in every build.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_solve.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_normalization.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_phase.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_plan.hpp"

namespace tarvo2::core::physics::solver {
namespace {

using testing::FramePlan;
using testing::Handle;
using testing::must;
using math::Quaternion;
using math::Vec3;

constexpr uint32_t kIterations = 10;

struct Scene : testing::SolverWorld {
  joints::SimulationJointPool joints = must(joints::new_simulation_joint_pool(16));
  drives::SimulationDrivePool drives;
  std::vector<Handle> bodies;
  std::vector<bodies::IslandLink> links;

  Scene() : SolverWorld(16), drives(must(drives::new_drive_pool(16, *pool))) {}

  void join(const Handle& b, const Handle& a, const joints::JointFrames& frames,
            const joints::JointLimits& limits) {
    must(joints::insert_joint(joints, b, a, std::make_shared<const joints::JointFrames>(frames),
                              std::make_shared<const joints::JointLimits>(limits)));
  }

  void drive(const Handle& parent, const Handle& child, const drives::DriveFramesValue& frames,
             const drives::DriveSettings& settings) {
    must(drives::add_drive(drives, *pool, parent, child, drives::make_drive_frames(frames),
                           drives::make_drive_dynamics(drives::encode_drive_dynamics(settings))));
  }

  // One physics frame: the joint and drive phases, their plans, and for each
  // scheduled island the iterations of the joint and then the drive plan.
  void step() {
    const auto normalized = drives::normalize_drive_frames(drives);
    ASSERT_EQ(normalized.kind, drives::DriveNormalizationOutcome::Kind::kCompleted);
    FramePlan f = begin(links);
    joints::PreparedJointPhase joint_phase =
        must(joints::run_joint_island_phase(joints, f.plan, f.labels));
    drives::PreparedDrivePhase drive_phase =
        must(drives::run_drive_island_phase(drives, f.plan, f.labels));
    ASSERT_TRUE(joint_phase.guards.empty());
    ASSERT_TRUE(drive_phase.guards.empty());
    joints::JointRfPlan joint_plan =
        must(joints::prepare_joint_plans(joint_phase, bodies::kIslandCount, f.plan));
    drives::DriveRfPlan drive_plan =
        must(drives::prepare_drive_plans(drive_phase, bodies::kIslandCount, drives, f.plan));
    joints::JointSerialPlanBinding joint_binding{&joint_plan, &f.plan, pool->lanes};
    drives::DriveSerialPlanBinding drive_binding{&drive_plan, &f.plan, pool->lanes};
    contacts::run_island_iterations({}, joints::joint_serial_plan_hook(joint_binding),
                                    drives::drive_serial_plan_hook(drive_binding),
                                    bodies::kIslandCount, kIterations);
    ASSERT_EQ(joint_plan.rejected_updates, 0u);
    ASSERT_EQ(drive_plan.rejected_updates, 0u);
    integrate();
  }

  bool all_finite() const {
    for (const bodies::RigidBodySlot& s : pool->slots) {
      const float fields[] = {s.position.x,        s.position.y,         s.position.z,
                              s.orientation.x,     s.orientation.y,      s.orientation.z,
                              s.orientation.w,     s.linear_velocity.x,  s.linear_velocity.y,
                              s.linear_velocity.z, s.angular_velocity.x, s.angular_velocity.y,
                              s.angular_velocity.z};
      for (float f : fields) {
        if (!std::isfinite(f)) return false;
      }
    }
    return true;
  }

  // FNV-1a over every body's position, orientation and velocities.
  uint64_t hash() const {
    std::string bytes;
    for (const Handle& h : bodies) {
      const bodies::RigidBodySlot& s = pool->slots[h.id];
      const float fields[] = {s.position.x,        s.position.y,         s.position.z,
                              s.orientation.x,     s.orientation.y,      s.orientation.z,
                              s.orientation.w,     s.linear_velocity.x,  s.linear_velocity.y,
                              s.linear_velocity.z, s.angular_velocity.x, s.angular_velocity.y,
                              s.angular_velocity.z};
      bytes.append(reinterpret_cast<const char*>(fields), sizeof fields);
    }
    return base::fnv1a_64(bytes);
  }
};

// Runs 600 frames, checking that every body stays finite, and returns the
// hashes after frames 1, 60 and 600.
std::array<uint64_t, 3> run(Scene& scene) {
  std::array<uint64_t, 3> hashes{};
  for (int frame = 1; frame <= 600; ++frame) {
    scene.step();
    if (::testing::Test::HasFatalFailure()) return hashes;
    EXPECT_TRUE(scene.all_finite()) << "frame " << frame;
    if (frame == 1) hashes[0] = scene.hash();
    if (frame == 60) hashes[1] = scene.hash();
    if (frame == 600) hashes[2] = scene.hash();
  }
  return hashes;
}

constexpr float kHuge = 3.4e38f;

joints::JointLimits ball() {
  joints::JointLimits l{};
  l.angular_rate_limit_0 = kHuge;
  l.angular_rate_limit_12 = kHuge;
  l.angular_limit_kind = 4;
  l.angular_mode = 2;
  return l;
}

// Rows 1 and 2 locked: the anchors turn only about their x axes.
joints::JointLimits hinge() {
  joints::JointLimits l = ball();
  l.angular_limit_kind = 0;
  return l;
}

// Turns the anchor x axis onto world z.
constexpr Quaternion kXToZ{0, -0.707106769f, 0, 0.707106769f};

TEST(SolverScenes, PendulumOfJoints) {
  Scene s;
  // Four links of length 1 laid out along +x from a pivot at (0, 5, 0); the
  // first hangs from the static body by a ball joint, the others by hinges
  // about z.
  for (int i = 0; i < 4; ++i) {
    s.bodies.push_back(s.add({0.5f + static_cast<float>(i), 5, 0}, 1, 12));
  }
  s.join(s.ground, s.bodies[0],
         {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0, 5, 0, 0}, {0, 0, 0, 1}}, ball());
  for (int i = 1; i < 4; ++i) {
    s.join(s.bodies[i - 1], s.bodies[i],
           {kXToZ, {-0.5f, 0, 0, 0}, kXToZ, {0.5f, 0, 0, 0}, {0, 0, 0, 1}}, hinge());
    s.links.push_back(testing::link_of(s.bodies[i - 1], s.bodies[i]));
  }
  const std::array<uint64_t, 3> hashes = run(s);

  // The chain stays connected: each joint's anchors within a few millimetres.
  const auto anchor = [&](const Handle& h, float x) {
    const bodies::RigidBodySlot& b = s.pool->slots[h.id];
    return Vec3{b.position.x + x * b.rotation[0].x, b.position.y + x * b.rotation[0].y,
                b.position.z + x * b.rotation[0].z};
  };
  const Vec3 first = anchor(s.bodies[0], -0.5f);
  EXPECT_NEAR(first.x, 0, 0.01f);
  EXPECT_NEAR(first.y, 5, 0.01f);
  for (int i = 1; i < 4; ++i) {
    const Vec3 a = anchor(s.bodies[i - 1], 0.5f);
    const Vec3 b = anchor(s.bodies[i], -0.5f);
    EXPECT_NEAR(a.x, b.x, 0.01f);
    EXPECT_NEAR(a.y, b.y, 0.01f);
    EXPECT_NEAR(a.z, b.z, 0.01f);
  }
  // Hinges about z keep the chain in its plane.
  for (const Handle& h : s.bodies) EXPECT_NEAR(s.pool->slots[h.id].position.z, 0, 1e-3f);

  EXPECT_EQ(hashes, (std::array<uint64_t, 3>{0x20fbd98f990c5972ull, 0x425bab2b44424561ull,
                                             0xa9d846c9d5fa16d5ull}));
}

TEST(SolverScenes, DrivenLimbReachesItsTarget) {
  Scene s;
  // An upper arm hanging from a shoulder at (0, 3, 0) and a forearm at its
  // elbow, both laid out along +x; drives turn the upper arm a quarter turn
  // down about z and the forearm a further eighth turn relative to it.
  const Handle upper = s.add({0.5f, 3, 0}, 1, 12);
  const Handle fore = s.add({1.5f, 3, 0}, 1, 12);
  s.bodies = {upper, fore};
  s.links.push_back(testing::link_of(upper, fore));
  s.join(s.ground, upper,
         {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 0, 1}}, ball());
  s.join(upper, fore, {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0.5f, 0, 0, 0}, {0, 0, 0, 1}},
         ball());
  const Quaternion quarter_down{0, 0, -0.707106769f, 0.707106769f};
  const Quaternion eighth_down{0, 0, -0.382683426f, 0.923879504f};
  // Angular spring only; the joints hold the anchors together.
  const drives::DriveSettings angular{0,     0,   0,    drives::kDriveModeSpring,
                                      20000, 400, 1e6f, drives::kDriveModeSpring};
  s.drive(s.ground, upper, {{{0, 0, 0, 1}, {0, 0, 0, 0}}, {quarter_down, {0, 0, 0, 0}}}, angular);
  s.drive(upper, fore, {{{0, 0, 0, 1}, {0, 0, 0, 0}}, {eighth_down, {0, 0, 0, 0}}}, angular);
  const std::array<uint64_t, 3> hashes = run(s);

  // Each limb's x axis points where its target turns it.
  const auto axis = [&](const Handle& h) { return s.pool->slots[h.id].rotation[0]; };
  const float c8 = 0.707106769f;  // cos and sin of an eighth turn
  EXPECT_NEAR(axis(upper).x, 0, 0.01f);
  EXPECT_NEAR(axis(upper).y, -1, 0.01f);
  EXPECT_NEAR(axis(fore).x, -c8, 0.01f);
  EXPECT_NEAR(axis(fore).y, -c8, 0.01f);
  // At rest.
  EXPECT_NEAR(s.pool->slots[fore.id].angular_velocity.z, 0, 0.01f);

  EXPECT_EQ(hashes, (std::array<uint64_t, 3>{0xa7c1b09556e6b21full, 0xbd3496e55c700e87ull,
                                             0x019792be5ea2ab7cull}));
}

// A box resting on the static body carries a second body by a ball joint and
// turns it by a drive: contact, joint and drive rows share one island. The
// island iterations must give, to the bit, what running the three serial
// plans by hand gives, each iteration contacts, then joints, then drives;
// another order gives other records.
TEST(SolverScenes, ContactsJointsAndDrivesShareAnIsland) {
  testing::ContactWorld w;
  const Handle box = w.add_box({0, 9.9f, 0}, 10);
  const Handle arm = w.add_box({25, 10, 0}, 5);
  joints::SimulationJointPool joint_pool = must(joints::new_simulation_joint_pool(4));
  drives::SimulationDrivePool drive_pool = must(drives::new_drive_pool(4, *w.pool));
  must(joints::insert_joint(
      joint_pool, box, arm,
      std::make_shared<const joints::JointFrames>(joints::JointFrames{
          {0, 0, 0, 1}, {-5, 0, 0, 0}, {0, 0, 0, 1}, {10, 0, 0, 0}, {0, 0, 0, 1}}),
      std::make_shared<const joints::JointLimits>(ball())));
  const drives::DriveSettings angular{0,     0,   0,    drives::kDriveModeSpring,
                                      20000, 400, 1e6f, drives::kDriveModeSpring};
  must(drives::add_drive(
      drive_pool, *w.pool, box, arm,
      drives::make_drive_frames({{{0, 0, 0, 1}, {0, 0, 0, 0}},
                                 {{0, 0, -0.382683426f, 0.923879504f}, {0, 0, 0, 0}}}),
      drives::make_drive_dynamics(drives::encode_drive_dynamics(angular))));

  bodies::begin_rigid_body_frame(*w.pool, w.dt);
  must(bodies::reset_island_state(w.islands, *w.pool));
  const bodies::IslandLink link = testing::link_of(box, arm);
  must(bodies::build_islands(w.islands, *w.pool, {&link, 1}));
  const bodies::IslandLabels labels = must(bodies::read_island_labels(w.islands, *w.pool));
  const bodies::DynamicUpdatePlan plan = must(bodies::build_dynamic_update_plan(*w.pool));
  ASSERT_EQ(labels.entries[box.id].label, labels.entries[arm.id].label);
  const uint32_t island = labels.entries[box.id].label;

  std::vector<contacts::ContactContribution> statics;
  for (float x : {-10.0f, 10.0f}) {
    for (float z : {-10.0f, 10.0f}) {
      statics.push_back(w.contribution(plan, box, w.ground, {x, -0.1f, z}, {x, 0, z}, {0, 1, 0}));
    }
  }
  contacts::PreparedContactPhase contact_phase =
      must(contacts::run_contact_island_phase(w.manager, {statics, {}, {}, {}}, plan, labels));
  joints::PreparedJointPhase joint_phase =
      must(joints::run_joint_island_phase(joint_pool, plan, labels));
  drives::PreparedDrivePhase drive_phase =
      must(drives::run_drive_island_phase(drive_pool, plan, labels));
  contacts::ContactRfPlan contact_plan =
      must(contacts::prepare_contact_plans(contact_phase, bodies::kIslandCount, plan));
  joints::JointRfPlan joint_plan =
      must(joints::prepare_joint_plans(joint_phase, bodies::kIslandCount, plan));
  drives::DriveRfPlan drive_plan =
      must(drives::prepare_drive_plans(drive_phase, bodies::kIslandCount, drive_pool, plan));
  ASSERT_EQ(contact_plan.ranges[island].end - contact_plan.ranges[island].start, 4u);
  ASSERT_EQ(joint_plan.ranges[island].end - joint_plan.ranges[island].start, 1u);
  ASSERT_EQ(drive_plan.ranges[island].end - drive_plan.ranges[island].start, 1u);

  // Every run starts from the same rows and records.
  const std::vector<bodies::SolverVelocityRecord> start = w.pool->lanes;
  const auto contact_rows = contact_phase.rows;
  const auto joint_rows = joint_phase.rows;
  const auto drive_rows = drive_phase.rows;
  const auto fresh = [&] {
    w.pool->lanes = start;
    contact_phase.rows = contact_rows;
    joint_phase.rows = joint_rows;
    drive_phase.rows = drive_rows;
  };
  const auto bytes = [&] {
    const auto* p = reinterpret_cast<const char*>(w.pool->lanes.data());
    return std::string(p, p + w.pool->lanes.size() * sizeof(bodies::SolverVelocityRecord));
  };
  constexpr uint32_t kPasses = 4;

  fresh();
  contacts::ContactSerialPlanBinding contact_binding{&contact_plan, &plan, w.pool->lanes};
  joints::JointSerialPlanBinding joint_binding{&joint_plan, &plan, w.pool->lanes};
  drives::DriveSerialPlanBinding drive_binding{&drive_plan, &plan, w.pool->lanes};
  contacts::run_island_iterations(contacts::contact_serial_plan_hook(contact_binding),
                                  joints::joint_serial_plan_hook(joint_binding),
                                  drives::drive_serial_plan_hook(drive_binding),
                                  bodies::kIslandCount, kPasses);
  const std::string hooked = bytes();

  fresh();
  for (uint32_t i = 0; i < kPasses; ++i) {
    contacts::run_contact_serial_plan(contact_plan, island, plan, w.pool->lanes);
    joints::run_joint_serial_plan(joint_plan, island, plan, w.pool->lanes);
    drives::run_drive_serial_plan(drive_plan, island, plan, w.pool->lanes);
  }
  EXPECT_EQ(hooked, bytes());
  EXPECT_NE(hooked, std::string(hooked.size(), '\0'));

  fresh();
  for (uint32_t i = 0; i < kPasses; ++i) {
    drives::run_drive_serial_plan(drive_plan, island, plan, w.pool->lanes);
    joints::run_joint_serial_plan(joint_plan, island, plan, w.pool->lanes);
    contacts::run_contact_serial_plan(contact_plan, island, plan, w.pool->lanes);
  }
  EXPECT_NE(hooked, bytes());
}

// Every kind at once in one world for 600 frames: a box resting on the
// static body, a stack of five boxes, a pendulum of joints, a driven limb,
// and two boxes that are pushed together (one island) and apart again (two).
// A box is added and later removed while the scene runs. Each frame checks
// that nothing is NaN, that the frame's islands gave every Active body one
// island and jointed bodies the same one, that the pool's rings hold after
// every insert and remove, and that Frozen bodies do not move.
TEST(SolverScenes, AllKindsTogether) {
  testing::ContactWorld w(64);
  bodies::set_rigid_body_pool_gravity(*w.pool, {0, -9.8f, 0});
  joints::SimulationJointPool joint_pool = must(joints::new_simulation_joint_pool(16));
  drives::SimulationDrivePool drive_pool = must(drives::new_drive_pool(16, *w.pool));
  const auto join = [&](const Handle& b, const Handle& a, const joints::JointFrames& frames,
                        const joints::JointLimits& limits) {
    must(joints::insert_joint(joint_pool, b, a, std::make_shared<const joints::JointFrames>(frames),
                              std::make_shared<const joints::JointLimits>(limits)));
    if (!(b == w.ground)) w.links.push_back(testing::link_of(b, a));
  };

  const Handle resting = w.add_box({0, 10.1f, 0}, 10);
  std::vector<Handle> stack;
  for (int i = 0; i < 5; ++i) {
    stack.push_back(w.add_box({200, 10.1f + 20.2f * static_cast<float>(i), 0}, 10));
  }
  const Handle left = w.add_box({-200, 10, 0}, 10);
  const Handle right = w.add_box({-178, 10, 0}, 10);
  must(bodies::set_rigid_body_linear_velocity(*w.pool, left, {60, 0, 0}));

  // Pendulum: four unit links hanging from (0, 300, 400), laid out along +x.
  std::vector<Handle> pendulum;
  for (int i = 0; i < 4; ++i) {
    pendulum.push_back(w.add_body({0.5f + static_cast<float>(i), 300, 400}, 1, 12));
  }
  join(w.ground, pendulum[0],
       {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0, 300, 400, 0}, {0, 0, 0, 1}}, ball());
  for (int i = 1; i < 4; ++i) {
    join(pendulum[i - 1], pendulum[i],
         {kXToZ, {-0.5f, 0, 0, 0}, kXToZ, {0.5f, 0, 0, 0}, {0, 0, 0, 1}}, hinge());
  }
  // Limb: upper arm from a shoulder at (0, 300, -400) and a forearm, driven a
  // quarter and a further eighth turn down about z.
  const Handle upper = w.add_body({0.5f, 300, -400}, 1, 12);
  const Handle fore = w.add_body({1.5f, 300, -400}, 1, 12);
  join(w.ground, upper,
       {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0, 300, -400, 0}, {0, 0, 0, 1}}, ball());
  join(upper, fore, {{0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0, 0, 1}, {0.5f, 0, 0, 0}, {0, 0, 0, 1}},
       ball());
  const drives::DriveSettings angular{0,     0,   0,    drives::kDriveModeSpring,
                                      20000, 400, 1e6f, drives::kDriveModeSpring};
  for (const auto& [parent, child, target] :
       {std::tuple{w.ground, upper, Quaternion{0, 0, -0.707106769f, 0.707106769f}},
        std::tuple{upper, fore, Quaternion{0, 0, -0.382683426f, 0.923879504f}}}) {
    must(drives::add_drive(drive_pool, *w.pool, parent, child,
                           drives::make_drive_frames({{{0, 0, 0, 1}, {0, 0, 0, 0}},
                                                      {target, {0, 0, 0, 0}}}),
                           drives::make_drive_dynamics(drives::encode_drive_dynamics(angular))));
  }
  ASSERT_TRUE(bodies::validate_rigid_body_pool(*w.pool));

  // The joint and drive phases and plans of the frame live here until the
  // frame's iterations are over.
  std::optional<joints::PreparedJointPhase> joint_phase;
  std::optional<drives::PreparedDrivePhase> drive_phase;
  std::optional<joints::JointRfPlan> joint_plan;
  std::optional<drives::DriveRfPlan> drive_plan;
  joints::JointSerialPlanBinding joint_binding{};
  drives::DriveSerialPlanBinding drive_binding{};
  w.constraints = [&](const bodies::DynamicUpdatePlan& plan, const bodies::IslandLabels& labels) {
    const auto normalized = drives::normalize_drive_frames(drive_pool);
    EXPECT_EQ(normalized.kind, drives::DriveNormalizationOutcome::Kind::kCompleted);
    joint_phase = must(joints::run_joint_island_phase(joint_pool, plan, labels));
    drive_phase = must(drives::run_drive_island_phase(drive_pool, plan, labels));
    EXPECT_TRUE(joint_phase->guards.empty());
    EXPECT_TRUE(drive_phase->guards.empty());
    joint_plan = must(joints::prepare_joint_plans(*joint_phase, bodies::kIslandCount, plan));
    drive_plan =
        must(drives::prepare_drive_plans(*drive_phase, bodies::kIslandCount, drive_pool, plan));
    joint_binding = {&*joint_plan, &plan, w.pool->lanes};
    drive_binding = {&*drive_plan, &plan, w.pool->lanes};
    return testing::ContactWorld::ConstraintHooks{
        joints::joint_serial_plan_hook(joint_binding),
        drives::drive_serial_plan_hook(drive_binding)};
  };

  const auto placement_of = [&](const bodies::RigidBodySlot& s) {
    std::string bytes(reinterpret_cast<const char*>(&s.position), sizeof s.position);
    bytes.append(reinterpret_cast<const char*>(&s.orientation), sizeof s.orientation);
    return bytes;
  };
  // FNV-1a over every body's state word, placement and velocities.
  const auto hash = [&] {
    std::string bytes;
    for (const bodies::RigidBodySlot& s : w.pool->slots) {
      bytes.append(reinterpret_cast<const char*>(&s.state), sizeof s.state);
      bytes += placement_of(s);
      bytes.append(reinterpret_cast<const char*>(&s.linear_velocity), sizeof s.linear_velocity);
      bytes.append(reinterpret_cast<const char*>(&s.angular_velocity), sizeof s.angular_velocity);
    }
    return base::fnv1a_64(bytes);
  };

  std::map<uint32_t, std::string> frozen;  // placements of the bodies Frozen after the last frame
  std::array<uint64_t, 3> hashes{};
  bool merged = false;
  bool split = false;
  std::optional<Handle> visitor;
  for (int frame = 1; frame <= 600; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 100) {
      visitor = w.add_box({-400, 40, 0}, 10);
      ASSERT_TRUE(bodies::validate_rigid_body_pool(*w.pool));
    }
    if (frame == 200) {
      for (const Handle& h : {left, right}) {
        if (!w.active(h)) must(bodies::wake_rigid_body(*w.pool, h));
      }
      must(bodies::set_rigid_body_linear_velocity(*w.pool, left, {-90, 0, 0}));
    }
    if (frame == 300) {
      must(bodies::remove_rigid_body(*w.pool, *visitor));
      w.boxes.pop_back();
      w.half_sizes.pop_back();
      frozen.erase(visitor->id);
      ASSERT_TRUE(bodies::validate_rigid_body_pool(*w.pool));
    }
    std::vector<uint32_t> active_before;
    for (uint32_t i = 0; i < w.pool->slots.size(); ++i) {
      if ((w.pool->slots[i].state & bodies::kStateMask) == bodies::kStateActive) {
        active_before.push_back(i);
      }
    }
    const testing::FrameReport report = w.step();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bodies::validate_rigid_body_pool(*w.pool));
    EXPECT_EQ(report.skipped_rows, 0u);
    EXPECT_EQ(report.rejected_updates, 0u);
    EXPECT_EQ(joint_plan->rejected_updates, 0u);
    EXPECT_EQ(drive_plan->rejected_updates, 0u);
    for (uint32_t id : active_before) {
      EXPECT_LT(w.last_labels.at(id).label, bodies::kIslandCount) << "slot " << id;
    }
    for (const bodies::IslandLink& link : w.links) {
      EXPECT_EQ(w.last_labels.at(link.a.bodies[0].id).label,
                w.last_labels.at(link.b.bodies[0].id).label);
    }
    std::map<uint32_t, std::string> now;
    for (uint32_t i = 0; i < w.pool->slots.size(); ++i) {
      const bodies::RigidBodySlot& s = w.pool->slots[i];
      const float fields[] = {s.position.x,        s.position.y,         s.position.z,
                              s.orientation.x,     s.orientation.y,      s.orientation.z,
                              s.orientation.w,     s.linear_velocity.x,  s.linear_velocity.y,
                              s.linear_velocity.z, s.angular_velocity.x, s.angular_velocity.y,
                              s.angular_velocity.z};
      for (float f : fields) ASSERT_TRUE(std::isfinite(f)) << "slot " << i;
      if ((s.state & bodies::kStateMask) != bodies::kStateFrozen) continue;
      if (frozen.count(i) != 0) {
        EXPECT_EQ(frozen[i], placement_of(s)) << "slot " << i;
      }
      now[i] = placement_of(s);
    }
    frozen = now;
    if (frame == 40) merged = w.label_of(left) == w.label_of(right);
    if (frame == 260) split = w.label_of(left) != w.label_of(right);
    if (frame == 1) hashes[0] = hash();
    if (frame == 60) hashes[1] = hash();
    if (frame == 600) hashes[2] = hash();
  }
  EXPECT_TRUE(merged);
  EXPECT_TRUE(split);
  EXPECT_NEAR(w.pool->slots[resting.id].position.y, 10.0f, 0.25f);
  EXPECT_NEAR(w.pool->slots[upper.id].rotation[0].y, -1, 0.01f);
  EXPECT_NEAR(w.pool->slots[fore.id].rotation[0].x, -0.707106769f, 0.01f);
  EXPECT_NEAR(w.pool->slots[fore.id].rotation[0].y, -0.707106769f, 0.01f);
  EXPECT_EQ(hashes, (std::array<uint64_t, 3>{0xcfc2d6e56f7132eeull, 0x39dc71b55f3efdf4ull,
                                             0xc708b0fb9e03e7eaull}))
      << std::hex << hashes[0] << " " << hashes[1] << " " << hashes[2];
}

}  // namespace
}  // namespace tarvo2::core::physics::solver
