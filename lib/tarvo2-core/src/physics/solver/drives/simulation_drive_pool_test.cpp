#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvo2::core::physics::solver::drives {
namespace {

using K = DrivePoolErrorKind;
using BodyKind = bodies::RigidBodyPoolErrorKind;
using Body = SimulationRigidBodyObservation;
using Handle = SimulationDriveIdentity;

const math::Matrix4 kIdentity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};

struct World {
  RigidBodyPool bodies;
  SimulationDrivePool drives;
  Body parent;
  Body child;
  std::shared_ptr<DriveFrames> frames = make_drive_frames({});
  std::shared_ptr<DriveDynamics> dynamics = make_drive_dynamics({});
};

Body insert_body(RigidBodyPool& pool) {
  auto h = bodies::insert_rigid_body(pool, kIdentity, nullptr, 4);
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

World world(uint64_t drive_slots) {
  auto b = bodies::new_rigid_body_pool(4);
  if (!b) throw std::runtime_error(b.error().message());
  RigidBodyPool body_pool = std::move(b).value();
  auto d = new_drive_pool(drive_slots, body_pool);
  if (!d) throw std::runtime_error(d.error().message());
  World w{std::move(body_pool), std::move(d).value(), {}, {}};
  w.parent = insert_body(w.bodies);
  w.child = insert_body(w.bodies);
  return w;
}

Handle add(World& w) {
  auto h = add_drive(w.drives, w.bodies, w.parent, w.child, w.frames, w.dynamics);
  if (!h || !*h) throw std::runtime_error("add failed");
  return **h;
}

K failure(const DriveResult<void>& r) {
  return r ? K{255} : r.error().kind;
}

TEST(DrivePool, AddRemoveAndReuse) {
  World w = world(3);
  const Handle a = add(w);
  const Handle b = add(w);
  EXPECT_EQ(w.drives.slots[a.id].plan_present, 1u);
  EXPECT_EQ(w.drives.slots[a.id].parent, w.parent);
  ASSERT_TRUE(remove_drive(w.drives, a));
  EXPECT_EQ(failure(remove_drive(w.drives, a)), K::kDriveIsFree);
  EXPECT_EQ(add(w).id, 2u);
  EXPECT_EQ(add(w).id, 0u);
  EXPECT_EQ(failure(remove_drive(w.drives, a)), K::kStaleHandle);
  auto full = add_drive(w.drives, w.bodies, w.parent, w.child, w.frames, w.dynamics);
  ASSERT_TRUE(full);
  EXPECT_FALSE(*full);
  EXPECT_TRUE(drive_lists_cover_pool(w.drives));
  EXPECT_EQ(b.occurrence, 2u);

  World empty = world(0);
  auto none = add_drive(empty.drives, empty.bodies, empty.parent, empty.child, empty.frames,
                        empty.dynamics);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(validate_drive_pool(empty.drives));
}

TEST(DrivePool, AddChecksBodiesFirst) {
  World w = world(2);
  World other = world(2);
  auto mismatch = add_drive(w.drives, other.bodies, w.parent, w.child, w.frames, w.dynamics);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, K::kBodyPoolMismatch);

  Body stale = w.child;
  stale.occurrence += 5;
  auto bad_child = add_drive(w.drives, w.bodies, w.parent, stale, w.frames, w.dynamics);
  ASSERT_FALSE(bad_child);
  EXPECT_EQ(bad_child.error().kind, K::kBodyAccess);
  EXPECT_EQ(bad_child.error().endpoint, DriveEndpoint::kChild);
  EXPECT_EQ(bad_child.error().source.kind, BodyKind::kStaleHandle);
  EXPECT_EQ(bad_child.error().message(), "invalid Child body handle: rigid-body slot 1 is stale");
  EXPECT_EQ(w.drives.counts[kDriveFreeList], 2u);

  w.drives.next_occurrence = 0;
  auto exhausted = add_drive(w.drives, w.bodies, w.parent, w.child, w.frames, w.dynamics);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, K::kOccurrenceExhausted);

  Handle foreign = add(other);
  foreign.id = 40;
  EXPECT_EQ(failure(remove_drive(w.drives, foreign)), K::kForeignHandle);
}

TEST(DrivePool, VerifyBinding) {
  World w = world(2);
  const Handle h = add(w);
  const auto verify = [&](const Handle& d, const Body& parent, const Body& child,
                          const std::shared_ptr<DriveFrames>& frames) {
    return verify_drive_binding(w.drives, w.bodies, d, parent, child, frames, w.dynamics);
  };
  EXPECT_EQ(verify(h, w.parent, w.child, w.frames).value(), true);
  EXPECT_EQ(verify(Handle{}, w.parent, w.child, w.frames).value(), false);
  EXPECT_EQ(verify(h, w.child, w.child, w.frames).error().kind, K::kEndpointMismatch);
  auto swapped = verify(h, w.parent, w.parent, w.frames);
  EXPECT_EQ(swapped.error().message(), "Drive slot 0 has a different Child endpoint");
  // Equal values in another record are another owner.
  EXPECT_EQ(verify(h, w.parent, w.child, make_drive_frames({})).error().kind,
            K::kFramesOwnerMismatch);
  const Body removed = insert_body(w.bodies);
  ASSERT_TRUE(bodies::remove_rigid_body(w.bodies, removed));
  auto access = verify(h, removed, w.child, w.frames);
  EXPECT_EQ(access.error().message(),
            "Drive slot 0 has invalid Parent body access: rigid-body slot 2 is free");
}

TEST(DrivePool, CachedStructureCheck) {
  World w = world(3);
  const Handle h = add(w);
  ASSERT_TRUE(validate_drive_pool(w.drives));
  // A change the cache does not see goes unnoticed until the rings change.
  w.drives.slots[h.id].frames = nullptr;
  EXPECT_TRUE(validate_drive_pool(w.drives));
  EXPECT_TRUE(drive_lists_cover_pool(w.drives));  // contents are not its business
  auto refused = add_drive(w.drives, w.bodies, w.parent, w.child, w.frames, w.dynamics);
  ASSERT_TRUE(refused);  // still cached
  EXPECT_EQ(failure(remove_drive(w.drives, **refused)), K::kCorruptStructure);

  World x = world(2);
  add(x);
  x.drives.counts[kDriveActiveList] = 2;
  x.drives.verified = false;
  EXPECT_FALSE(drive_lists_cover_pool(x.drives));
  EXPECT_EQ(failure(validate_drive_pool(x.drives)), K::kCorruptStructure);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::drives
