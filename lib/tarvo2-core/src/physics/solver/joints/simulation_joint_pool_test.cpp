#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_pool.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tarvo2::core::physics::solver::joints {
namespace {

using K = JointPoolErrorKind;
using Handle = SimulationJointIdentity;

const SimulationRigidBodyObservation kBodyA{7, 1, 11};
const SimulationRigidBodyObservation kBodyB{7, 2, 12};

std::shared_ptr<const JointFrames> frames() {
  return std::make_shared<const JointFrames>();
}
std::shared_ptr<const JointLimits> limits() {
  return std::make_shared<const JointLimits>();
}

SimulationJointPool pool_of(uint64_t capacity) {
  auto pool = new_simulation_joint_pool(capacity);
  if (!pool) throw std::runtime_error(pool.error().message());
  return std::move(pool).value();
}

Handle insert(SimulationJointPool& pool) {
  auto h = insert_joint(pool, kBodyB, kBodyA, frames(), limits());
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

K failure(const JointResult<void>& r) {
  return r ? K{255} : r.error().kind;
}

TEST(JointPool, InsertAndRemove) {
  SimulationJointPool pool = pool_of(3);
  const Handle a = insert(pool);
  const Handle b = insert(pool);
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.occurrence, 2u);
  EXPECT_EQ(pool.slots[a.id].body_b, kBodyB);
  EXPECT_EQ(pool.slots[a.id].body_a, kBodyA);
  EXPECT_EQ(joint_list_count(pool, kJointActiveList), 2u);

  // Release appends to the Free tail: the next joint takes slot 2 first.
  ASSERT_TRUE(remove_joint(pool, a));
  EXPECT_EQ(failure(remove_joint(pool, a)), K::kJointIsFree);
  const Handle c = insert(pool);
  EXPECT_EQ(c.id, 2u);
  const Handle d = insert(pool);
  EXPECT_EQ(d.id, 0u);
  EXPECT_EQ(failure(remove_joint(pool, a)), K::kStaleHandle);

  // Full: none, pool unchanged.
  auto full = insert_joint(pool, kBodyB, kBodyA, frames(), limits());
  ASSERT_TRUE(full);
  EXPECT_FALSE(*full);
  EXPECT_EQ(pool.next_occurrence, 5u);
  EXPECT_TRUE(validate_joint_pool(pool));

  // The Active ring keeps insertion order: b, c, d.
  std::vector<uint32_t> order;
  for (JointLink l = pool.anchors[kJointActiveList].head; l.names_slot();
       l = pool.slots[l.slot_index()].next) {
    order.push_back(l.slot_index());
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(JointPool, HandleChecksAndLimits) {
  SimulationJointPool pool = pool_of(2);
  SimulationJointPool other = pool_of(2);
  const Handle h = insert(pool);
  Handle foreign = insert(other);
  foreign.id = 50;
  EXPECT_EQ(failure(remove_joint(pool, foreign)), K::kForeignHandle);
  Handle out = h;
  out.id = 2;
  EXPECT_EQ(failure(remove_joint(pool, out)), K::kSlotOutOfRange);

  auto capacity = new_simulation_joint_pool(uint64_t{1} << 32);
  ASSERT_FALSE(capacity);
  EXPECT_EQ(capacity.error().message(), "joint capacity 4294967296 exceeds u32");

  pool.next_occurrence = 0;
  auto exhausted = insert_joint(pool, kBodyB, kBodyA, frames(), limits());
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, K::kOccurrenceExhausted);
}

TEST(JointPool, MutableLimits) {
  SimulationJointPool pool = pool_of(3);
  SimulationJointPool other = pool_of(1);
  auto record = make_mutable_joint_limits({});
  auto m = insert_joint_with_mutable_limits(pool, kBodyB, kBodyA, frames(), record);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*record->lock().value()).owner, pool.authority);
  // Bound to this pool: again here, not elsewhere.
  EXPECT_TRUE(insert_joint_with_mutable_limits(pool, kBodyB, kBodyA, frames(), record));
  auto elsewhere = insert_joint_with_mutable_limits(other, kBodyB, kBodyA, frames(), record);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind, K::kLimitsOwnerPoolMismatch);
  EXPECT_EQ(other.counts[kJointFreeList], 1u);

  JointLimits updated{};
  updated.angular_target = 0.5f;
  ASSERT_TRUE(set_joint_mutable_limits(pool, **m, record, updated));
  EXPECT_EQ((*record->lock().value()).limits.angular_target, 0.5f);
  EXPECT_EQ(failure(set_joint_mutable_limits(pool, **m, make_mutable_joint_limits({}), updated)),
            K::kLimitsOwnerMismatch);
  const Handle fixed = insert(pool);
  EXPECT_EQ(failure(set_joint_mutable_limits(pool, fixed, record, updated)), K::kImmutableLimits);
  EXPECT_EQ(JointPoolError({K::kImmutableLimits, 0, 2}).message(),
            "joint slot 2 has no mutable limits owner");

  try {
    auto guard = record->lock().value();
    throw std::runtime_error("owner failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(failure(set_joint_mutable_limits(pool, **m, record, updated)), K::kLimitsLockPoisoned);
}

TEST(JointPool, StructureCheck) {
  using Corrupt = std::function<void(SimulationJointPool&)>;
  const std::vector<std::pair<const char*, Corrupt>> rows{
      {"missing frames", [](SimulationJointPool& p) { p.slots[0].frames = nullptr; }},
      {"missing limits",
       [](SimulationJointPool& p) { p.slots[0].limits_kind = JointLimitsKind::kNone; }},
      {"no body", [](SimulationJointPool& p) { p.slots[1].body_a.occurrence = 0; }},
      {"count", [](SimulationJointPool& p) { p.counts[kJointFreeList] += 1; }},
      {"list number", [](SimulationJointPool& p) { p.slots[2].list = kJointActiveList; }},
  };
  for (const auto& [name, corrupt] : rows) {
    SCOPED_TRACE(name);
    SimulationJointPool pool = pool_of(3);
    const Handle h = insert(pool);
    insert(pool);
    corrupt(pool);
    EXPECT_EQ(failure(validate_joint_pool(pool)), K::kCorruptStructure);
    EXPECT_EQ(failure(remove_joint(pool, h)), K::kCorruptStructure);
    auto refused = insert_joint(pool, kBodyB, kBodyA, frames(), limits());
    if (pool.counts[kJointFreeList] != 0) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, K::kCorruptStructure);
    }
  }
  // Scratch of the wrong length, or not zero-filled.
  SimulationJointPool pool = pool_of(2);
  std::vector<uint8_t> short_scratch(1, 0);
  EXPECT_EQ(failure(validate_joint_pool(pool, short_scratch)), K::kCorruptStructure);
  std::vector<uint8_t> dirty{0, 1};
  EXPECT_EQ(failure(validate_joint_pool(pool, dirty)), K::kCorruptStructure);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::joints
