#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace tarvo2::core::physics::solver::bodies {
namespace {

using math::Matrix4;
using math::Vec3;
using Handle = SimulationRigidBodyObservation;
using K = RigidBodyPoolErrorKind;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

Matrix4 at(float x, float y, float z) {
  return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}};
}

// A quarter turn about z (x to y) at (1, 2, 3).
Matrix4 quarter_turn() {
  return {{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}};
}

std::shared_ptr<const SimulationInertia> inertia(float inverse_mass = 0.5f) {
  return std::make_shared<const SimulationInertia>(
      SimulationInertia{{1, 2, 3}, inverse_mass, 0, 0, 0, 0, 0});
}

RigidBodyPool pool_of(uint64_t capacity) {
  auto pool = new_rigid_body_pool(capacity);
  if (!pool) throw std::runtime_error(pool.error().message());
  return std::move(pool).value();
}

Handle insert(RigidBodyPool& pool, uint32_t kind,
              std::shared_ptr<const SimulationInertia> i = inertia(),
              const Matrix4& transform = at(0, 0, 0)) {
  auto h = insert_rigid_body(pool, transform, std::move(i), kind);
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

K failure(const PoolResult<void>& r) {
  return r ? K{255} : r.error().kind;
}

TEST(RigidBodyPool, CreationLimits) {
  RigidBodyPool empty = pool_of(0);
  EXPECT_TRUE(validate_rigid_body_pool(empty));
  auto none = insert_rigid_body(empty, at(0, 0, 0), inertia(), 4);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto huge = new_rigid_body_pool(uint64_t{1} << 32);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), (RigidBodyPoolError{K::kCapacityExceedsU32, uint64_t{1} << 32, 0, 0}));
  EXPECT_EQ(huge.error().message(), "rigid-body capacity 4294967296 exceeds u32");

  // Each pool has its own identity.
  EXPECT_NE(rigid_body_pool_identity(pool_of(1)), rigid_body_pool_identity(pool_of(1)));
}

TEST(RigidBodyPool, InsertionByKind) {
  RigidBodyPool pool = pool_of(4);
  pool.gravity = {0, -600, 0};
  const Handle active = insert(pool, 7);
  const Handle frozen = insert(pool, kInsertFrozen);
  const Handle fixed = insert(pool, kInsertStatic);
  EXPECT_EQ(pool.counts, (std::array<uint32_t, 4>{1, 1, 1, 1}));
  struct Row {
    Handle h;
    uint32_t state, quiet;
    float gravity_y, acceleration_w, inverse_mass;
    bool has_inertia;
  };
  const float max = std::numeric_limits<float>::max();
  for (const Row& row :
       {Row{active, 4, 0, -600, max, 0.5f, true}, Row{frozen, 2, 30, -600, max, 0.5f, true},
        Row{fixed, 1, 30, 0, 0, 0, false}}) {
    SCOPED_TRACE(row.state);
    auto state = read_rigid_body_state(pool, row.h);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state, row.state);
    EXPECT_EQ(state->quiet_frames, row.quiet);
    EXPECT_EQ(bits(state->acceleration.y), bits(row.gravity_y));
    EXPECT_EQ(bits(state->acceleration_w), bits(row.acceleration_w));
    EXPECT_EQ(bits(*rigid_body_inverse_mass(pool, row.h)), bits(row.inverse_mass));
    EXPECT_EQ(rigid_body_links(pool, row.h)->has_inertia, row.has_inertia);
  }
  EXPECT_EQ(active.occurrence, 1u);
  EXPECT_EQ(fixed.occurrence, 3u);
}

TEST(RigidBodyPool, PlacementAndWorldInertia) {
  RigidBodyPool pool = pool_of(1);
  const Handle h = insert(pool, 4, inertia(), quarter_turn());
  auto transform = read_rigid_body_transform(pool, h);
  ASSERT_TRUE(transform);
  EXPECT_EQ(bits(transform->rows[0].y), bits(1.0f));
  EXPECT_EQ(bits(transform->rows[1].x), bits(-1.0f));
  EXPECT_EQ(bits(transform->rows[3].z), bits(3.0f));
  EXPECT_EQ(bits(transform->rows[3].w), bits(1.0f));
  auto snapshot = read_rigid_body_snapshot(pool, h);
  ASSERT_TRUE(snapshot);
  // The unit quaternion of a quarter turn about z.
  EXPECT_EQ(bits(snapshot->orientation.x), 0u);
  EXPECT_EQ(bits(snapshot->orientation.z), bits(0.707106769f));
  EXPECT_EQ(bits(snapshot->orientation.w), bits(0.707106769f));
  // The body-space diagonal (1, 2, 3) turned: x and y swap.
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.xx), bits(2.0f));
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.yy), bits(1.0f));
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.zz), bits(3.0f));
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.scalar), bits(0.5f));

  // Writing a transform recomputes the tensor; velocities stay.
  ASSERT_TRUE(write_rigid_body_transform(pool, h, at(5, 6, 7)));
  snapshot = read_rigid_body_snapshot(pool, h);
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.xx), bits(1.0f));
  EXPECT_EQ(bits(snapshot->position.x), bits(5.0f));
}

TEST(RigidBodyPool, DegenerateTransformsAreRefused) {
  // One unusable row is rebuilt from the other two; these leave no usable
  // pair, and orthonormalising them divides by a zero length.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Matrix4 parallel = at(0, 0, 0);
  parallel.rows[1] = parallel.rows[0];
  parallel.rows[2] = parallel.rows[0];
  Matrix4 two_unusable = at(0, 0, 0);
  two_unusable.rows[0] = {nan, 0, 0, 0};
  two_unusable.rows[1] = {0, 0, 0, 0};
  for (const Matrix4& m : {Matrix4{}, parallel, two_unusable}) {
    RigidBodyPool pool = pool_of(2);
    auto refused = insert_rigid_body(pool, m, inertia(), 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (RigidBodyPoolError{K::kDegenerateTransform, 0, 0, 0}));
    EXPECT_EQ(pool.counts[kFreeList], 2u);
    EXPECT_EQ(pool.next_occurrence, 1u);
    const Handle h = insert(pool, 4);
    EXPECT_EQ(h.id, 0u);
    EXPECT_EQ(failure(write_rigid_body_transform(pool, h, m)), K::kDegenerateTransform);
    EXPECT_EQ(bits(rigid_body_position(pool, h)->x), 0u);
    EXPECT_EQ(bits(read_rigid_body_snapshot(pool, h)->orientation.w), bits(1.0f));
  }
}

TEST(RigidBodyPool, HandleChecks) {
  RigidBodyPool pool = pool_of(2);
  RigidBodyPool other = pool_of(2);
  const Handle a = insert(pool, 4);
  const Handle b = insert(pool, 4);
  const Handle foreign = insert(other, 4);

  EXPECT_EQ(failure(check_rigid_body_handle(pool, foreign)), K::kForeignHandle);
  Handle far = foreign;
  far.id = 99;
  EXPECT_EQ(failure(check_rigid_body_handle(pool, far)), K::kForeignHandle);
  Handle out = a;
  out.id = 2;
  EXPECT_EQ(failure(check_rigid_body_handle(pool, out)), K::kSlotOutOfRange);

  ASSERT_TRUE(remove_rigid_body(pool, a));
  EXPECT_EQ(failure(check_rigid_body_handle(pool, a)), K::kBodyIsFree);
  EXPECT_EQ(failure(remove_rigid_body(pool, a)), K::kBodyIsFree);
  EXPECT_EQ(pool.counts, (std::array<uint32_t, 4>{1, 0, 0, 1}));
  // The freed slot is reused under a new occurrence.
  const Handle c = insert(pool, 4);
  EXPECT_EQ(c.id, a.id);
  EXPECT_EQ(c.occurrence, 3u);
  EXPECT_EQ(failure(check_rigid_body_handle(pool, a)), K::kStaleHandle);
  EXPECT_EQ(resolve_rigid_body_handle(pool, b).value(), b);

  // Full: none, not an error. Exhausted occurrences: an error.
  auto full = insert_rigid_body(pool, at(0, 0, 0), inertia(), 4);
  ASSERT_TRUE(full);
  EXPECT_FALSE(*full);
  ASSERT_TRUE(remove_rigid_body(pool, b));
  pool.next_occurrence = 0;
  auto exhausted = insert_rigid_body(pool, at(0, 0, 0), inertia(), 4);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, K::kOccurrenceExhausted);
}

TEST(RigidBodyPool, FreedSlotsAreReusedInOrderFreed) {
  RigidBodyPool pool = pool_of(3);
  const Handle h0 = insert(pool, 4);
  const Handle h1 = insert(pool, 4);
  const Handle h2 = insert(pool, 4);
  ASSERT_TRUE(remove_rigid_body(pool, h2));
  ASSERT_TRUE(remove_rigid_body(pool, h0));
  ASSERT_TRUE(remove_rigid_body(pool, h1));
  EXPECT_EQ(insert(pool, 4).id, 2u);
  EXPECT_EQ(insert(pool, 4).id, 0u);
  EXPECT_EQ(insert(pool, 4).id, 1u);
}

TEST(RigidBodyPool, StructureCheckFindsCorruption) {
  using Corrupt = std::function<void(RigidBodyPool&)>;
  const std::vector<std::pair<const char*, Corrupt>> rows{
      {"count", [](RigidBodyPool& p) { p.counts[kActiveList] += 1; }},
      {"state word", [](RigidBodyPool& p) { p.slots[0].state = kStateFrozen; }},
      {"list number", [](RigidBodyPool& p) { p.slots[0].list = kStaticList; }},
      {"authority", [](RigidBodyPool& p) { p.slots[2].authority += 1; }},
      {"own number", [](RigidBodyPool& p) { p.slots[2].id = 1; }},
      {"back link", [](RigidBodyPool& p) { p.slots[1].previous = RigidBodyLink::slot(2); }},
      {"lanes", [](RigidBodyPool& p) { p.lanes.pop_back(); }},
      {"unreached slot",
       [](RigidBodyPool& p) {
         // Slot 2 (free) is cut out of the Free ring and the count follows.
         p.anchors[kFreeList] = {RigidBodyLink::anchor(kFreeList),
                                 RigidBodyLink::anchor(kFreeList)};
         p.counts[kFreeList] = 0;
       }},
      {"cycle", [](RigidBodyPool& p) { p.slots[1].next = RigidBodyLink::slot(0); }},
  };
  for (const auto& [name, corrupt] : rows) {
    SCOPED_TRACE(name);
    RigidBodyPool pool = pool_of(3);
    const Handle a = insert(pool, 4);
    insert(pool, 4);
    ASSERT_TRUE(validate_rigid_body_pool(pool));
    corrupt(pool);
    pool.verified = false;
    EXPECT_EQ(failure(validate_rigid_body_pool(pool)), K::kCorruptStructure);
    EXPECT_EQ(failure(check_rigid_body_handle(pool, a)), K::kCorruptStructure);
    // The handle tests come first.
    Handle stale = a;
    stale.occurrence += 10;
    EXPECT_EQ(failure(check_rigid_body_handle(pool, stale)), K::kStaleHandle);
  }
}

TEST(RigidBodyPool, StagedUpdatesWinOnRead) {
  RigidBodyPool pool = pool_of(1);
  const Handle h = insert(pool, 4);
  DynamicUpdate staged{};
  staged.handle = h;
  staged.transform = quarter_turn();
  staged.linear_velocity = {7, 0, 0};
  staged.angular_velocity = {0, 8, 0};
  staged.inverse_inertia_world.scalar = 9;
  pool.staged_updates.push_back(staged);
  EXPECT_EQ(bits(rigid_body_position(pool, h)->y), bits(2.0f));
  EXPECT_EQ(bits(read_rigid_body_transform(pool, h)->rows[1].x), bits(-1.0f));
  EXPECT_EQ(bits(rigid_body_linear_velocity(pool, h)->x), bits(7.0f));
  EXPECT_EQ(bits(read_rigid_body_state(pool, h)->angular_velocity.y), bits(8.0f));
  auto snapshot = read_rigid_body_snapshot(pool, h);
  EXPECT_EQ(bits(snapshot->inverse_inertia_world.scalar), bits(9.0f));
  EXPECT_EQ(snapshot->state, kStateActive);                        // always the slot's
  EXPECT_EQ(bits(*rigid_body_inverse_mass(pool, h)), bits(0.5f));  // the slot's
  // A staged entry for another occurrence of the slot does not count.
  pool.staged_updates.front().handle.occurrence += 1;
  EXPECT_EQ(bits(rigid_body_position(pool, h)->y), 0u);
}

TEST(RigidBodyPool, GravityChangeKeepsBodies) {
  RigidBodyPool pool = pool_of(2);
  const Handle before = insert(pool, 4);
  set_rigid_body_pool_gravity(pool, {0, -10, 0});
  const Handle after = insert(pool, 4);
  EXPECT_EQ(bits(read_rigid_body_state(pool, before)->acceleration.y), bits(-600.0f));
  EXPECT_EQ(bits(read_rigid_body_state(pool, after)->acceleration.y), bits(-10.0f));
}

TEST(RigidBodyPool, MutableInertia) {
  RigidBodyPool pool = pool_of(3);
  const Handle h = insert(pool, 4);
  const Handle shared = insert(pool, 4);
  const SimulationInertia replacement{{4, 4, 4}, 0.25f, 0, 0, 0, 0, 0};
  auto record = make_mutable_inertia({pool.authority, std::nullopt, *inertia()});
  ASSERT_TRUE(retain_rigid_body_mutable_inertia(pool, h, record));

  EXPECT_EQ(failure(set_rigid_body_mutable_inertia(pool, shared, record, replacement, {})),
            K::kImmutableInertia);
  auto stranger = make_mutable_inertia({pool.authority, std::nullopt, *inertia()});
  EXPECT_EQ(failure(set_rigid_body_mutable_inertia(pool, h, stranger, replacement, {})),
            K::kInertiaOwnerMismatch);
  EXPECT_EQ(failure(set_rigid_body_mutable_inertia(pool, h, record, replacement, 1.0f)),
            K::kPackedInertiaUnavailable);
  ASSERT_TRUE(set_rigid_body_mutable_inertia(pool, h, record, replacement, {}));
  EXPECT_EQ(bits((*record->lock().value()).inertia.inverse_mass), bits(0.25f));
  (*record->lock().value()).fourth_lane = 0.0f;
  ASSERT_TRUE(set_rigid_body_mutable_inertia(pool, h, record, replacement, 2.0f));
  EXPECT_EQ(bits(*(*record->lock().value()).fourth_lane), bits(2.0f));

  (*record->lock().value()).owner = pool.authority + 1000;
  EXPECT_EQ(failure(set_rigid_body_mutable_inertia(pool, h, record, replacement, {})),
            K::kInertiaOwnerPoolMismatch);

  // A poisoned record fails the transform write, which reads the mass data.
  try {
    auto guard = record->lock().value();
    throw std::runtime_error("owner failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(failure(set_rigid_body_mutable_inertia(pool, h, record, replacement, {})),
            K::kInertiaLockPoisoned);
  EXPECT_EQ(failure(write_rigid_body_transform(pool, h, at(1, 1, 1))), K::kInertiaLockPoisoned);
}

TEST(RigidBodyPoolError, Texts) {
  const std::vector<std::pair<RigidBodyPoolError, const char*>> rows{
      {{K::kBodyNotFrozen, 0, 3, 12}, "rigid-body slot 3 is not Frozen (state 0xc)"},
      {{K::kStaleHandle, 0, 859, 0}, "rigid-body slot 859 is stale"},
      {{K::kDynamicUpdatePlanAllocationFailed, 5, 0, 0},
       "could not allocate DynamicUpdate plan for 5 Active bodies"},
      {{K::kPackedInertiaUnavailable, 0, 1, 0},
       "rigid-body slot 1 has no explicitly retained fourth inertia lane"},
      {{K::kCorruptStructure, 0, 0, 0}, "rigid-body pool structure is corrupt"},
  };
  for (const auto& [e, text] : rows) EXPECT_EQ(e.message(), text);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
